#pragma once

// A main window on the offscreen platform for the tests of the view's
// commands: a temporary home (the data folder lies in it) and working folder
// (with the default picture), a fixed clock (18 November 2024) and scripted
// dialogs. Each test class calls these from its own slots.

#include "input.h"
#include "scripted_dialogs.h"

#include "store/clock.h"
#include "store/dates.h"
#include "store/diary.h"
#include "store/diary_handle.h"
#include "store/store_file.h"
#include "view/app.h"
#include "view/looks.h"
#include "view/main_view.h"
#include "view/widgets.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <memory>

namespace fixture {

inline const QDate kToday(2024, 11, 18);
inline const QString kTodayKey = QStringLiteral("2024-11-18");
inline const QString kWelcomeTitle = QStringLiteral(" 欢迎使用《Voranel日记软件》 ");

inline QString storedField(const QString &owner, const QString &key, const QString &field)
{
    const auto o = store::日记_dict.find(owner);
    if (o == store::日记_dict.end())
        return QStringLiteral("<no owner>");
    const auto e = o->second.find(key);
    if (e == o->second.end())
        return QStringLiteral("<no entry>");
    return store::fieldText(e->second, field);
}

inline void addEntry(const QString &owner, const QString &key, const QString &title, const QString &text)
{
    store::theDiary().ensureEntry(owner, key);
    store::theDiary().setField(owner, key, store::标题, title);
    store::theDiary().setField(owner, key, store::内容, text);
}

inline bool hasEntry(const QString &owner, const QString &key)
{
    const auto o = store::日记_dict.find(owner);
    return o != store::日记_dict.end() && o->second.find(key) != o->second.end();
}

// The owner's keys in stored order.
inline QStringList keysOf(const QString &owner)
{
    QStringList keys;
    const auto o = store::日记_dict.find(owner);
    if (o != store::日记_dict.end())
        for (const auto &[key, entry] : o->second)
            keys << key;
    return keys;
}

inline bool writeImage(const QString &path, const QColor &colour, QSize size = QSize(64, 48))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && image.save(path);
}

inline bool writeText(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The names of the entries of a folder (hidden ones included), sorted.
inline QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Every path below a folder, relative to it, sorted: a picture of what is on disk.
inline QStringList treeOf(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

inline QImage shownPicture(const 主界面 *v)
{
    return v->pic_text->document()
        ->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("diary-picture:shown")))
        .value<QImage>();
}

inline QColor shownCentre(const 主界面 *v)
{
    const QImage shown = shownPicture(v);
    return shown.isNull() ? QColor() : shown.pixelColor(shown.width() / 2, shown.height() / 2);
}

inline QStringList fileNames(const QStringList &paths)
{
    QStringList names;
    for (const QString &p : paths)
        names << QFileInfo(p).fileName();
    return names;
}

using input::focus;
using input::typeInto;

inline void click(QWidget *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

// Picks a value of a combo box from its drop-down list, as with the mouse.
inline bool pickValue(QComboBox *box, int row)
{
    box->showPopup();
    QAbstractItemView *list = box->view();
    if (!list || !QTest::qWaitForWindowExposed(list->window()))
        return false;
    const QModelIndex index = list->model()->index(row, box->modelColumn());
    const QRect cell = list->visualRect(index);
    if (cell.isEmpty())
        return false;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    return !list->isVisible();
}

class ViewFixture {
public:
    ScriptedDialogs dialogs;
    store::FixedClock clock { store::Moment { kToday, 10, 0, 0, 0 } };
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QTemporaryDir> work;
    QString startFolder;

    void initTestCase()
    {
        view::applyLooks(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        设置背景色();
        store::setClock(&clock);
        view::setDialogs(&dialogs);
        startFolder = QDir::currentPath();
    }

    // A fresh home, working folder and diary; the data folder is store::back_path.
    bool init()
    {
        home = std::make_unique<QTemporaryDir>();
        work = std::make_unique<QTemporaryDir>();
        if (!home->isValid() || !work->isValid())
            return false;
        if (!QFile::copy(
                QStringLiteral(DIARY_ASSETS "/Solvena.png"), work->filePath(QStringLiteral("Solvena.png"))))
            return false;
        if (!QDir::setCurrent(work->path()))
            return false;
        dialogs = ScriptedDialogs();
        store::启动加载(store::theDiary(), home->path());
        return QFileInfo(store::back_path).isDir();
    }

    // Builds the main window and view on the diary as it stands; the start-up
    // reminders it shows are forgotten.
    主界面 *build()
    {
        主界面 *v = view::buildMainWindowAndView(nullptr);
        if (v)
            v->master->activateWindow();
        dialogs.boxes.clear();
        return v;
    }

    void cleanup()
    {
        delete mainWindow.data();
        QDir::setCurrent(startFolder);
        store::theDiary().reset();
    }

    void cleanupTestCase()
    {
        view::setDialogs(nullptr);
        store::setClock(nullptr);
    }

    // A folder of the data folder.
    QString dataFolder(const QString &relative) const
    {
        return store::back_path + QLatin1Char('/') + relative;
    }
};

} // namespace fixture
