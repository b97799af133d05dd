#pragma once

// What the tests of the menu commands, the restore window and the settings
// window share: a temporary home and working folder, a clock the test sets,
// scripted dialogs, and diaries written as JSON text.

#include "input.h"
#include "scripted_dialogs.h"

#include "backup/restore_window.h"
#include "settings/settings_window.h"
#include "store/clock.h"
#include "store/diary.h"
#include "store/diary_handle.h"
#include "store/json_reader.h"
#include "store/json_writer.h"
#include "store/store_file.h"
#include "view/app.h"
#include "view/looks.h"
#include "view/main_view.h"
#include "view/widgets.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace fixture {

inline const QDate kToday(2024, 11, 18);
inline const QString kTodayKey = QStringLiteral("2024-11-18");
inline const QString kWelcomeTitle = QStringLiteral(" 欢迎使用《Voranel日记软件》 ");

// A diary from its JSON text (the store's shape); an empty diary when the text
// is not one, which the comparisons then show.
inline store::Diary diary(const char *json)
{
    store::DiaryReadResult r = store::readDiary(QByteArray(json));
    if (r.status != store::ReadStatus::Ok)
        qWarning("fixture diary is not a diary: %s", qPrintable(r.detail));
    return std::move(r.diary);
}

// The diary in the store's writing form, for comparisons.
inline QByteArray text(const store::Diary &d)
{
    return store::writeDiary(d);
}
inline QByteArray current()
{
    return text(store::日记_dict);
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<unreadable>");
    return f.readAll();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

inline store::Moment at(int hour, int minute = 0, int second = 0, int micro = 0)
{
    return store::Moment { kToday, hour, minute, second, micro };
}

// `count` small PNG pictures in `folder` (made with its parents); their paths.
inline QStringList writePictures(const QString &folder, int count)
{
    QStringList paths;
    if (!QDir().mkpath(folder))
        return paths;
    for (int i = 0; i < count; ++i) {
        QImage image(QSize(16, 12), QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 7 % 360, 200, 200));
        const QString path = QDir(folder).filePath(QStringLiteral("p%1.png").arg(i, 3, 10, QLatin1Char('0')));
        if (!image.save(path))
            return {};
        paths << path;
    }
    return paths;
}

inline QStringList fileNamesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// The temporary folders, the clock and the dialogs of one test function.
class Session {
public:
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QTemporaryDir> work;
    ScriptedDialogs dialogs;
    store::FixedClock clock { at(10) };

    void initTestCase()
    {
        view::applyLooks(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        设置背景色();
        store::setClock(&clock);
        view::setDialogs(&dialogs);
        m_startFolder = QDir::currentPath();
    }

    // A fresh home and working folder and the start-up load from them.
    bool init()
    {
        home = std::make_unique<QTemporaryDir>();
        work = std::make_unique<QTemporaryDir>();
        if (!home->isValid() || !work->isValid() || !QDir::setCurrent(work->path()))
            return false;
        dialogs = ScriptedDialogs();
        clock.set(at(10));
        store::启动加载(store::theDiary(), home->path());
        return true;
    }

    void cleanup()
    {
        delete returnwindow.data();
        delete configure_mainWindow.data();
        delete mainWindow.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QDir::setCurrent(m_startFolder);
        store::theDiary().reset();
    }

    void cleanupTestCase()
    {
        view::setDialogs(nullptr);
        store::setClock(nullptr);
    }

    主界面 *build()
    {
        主界面 *v = view::buildMainWindowAndView();
        if (v)
            v->master->activateWindow();
        return v;
    }

private:
    QString m_startFolder;
};

} // namespace fixture
