#include "fixture.h"

namespace fixture {

store::Moment at(int hour, int minute, int second, int micro)
{
    return store::Moment { kToday, hour, minute, second, micro };
}

QString storedField(const QString &owner, const QString &key, const QString &field)
{
    const auto o = store::日记_dict.find(owner);
    if (o == store::日记_dict.end())
        return QStringLiteral("<no owner>");
    const auto e = o->second.find(key);
    if (e == o->second.end())
        return QStringLiteral("<no entry>");
    return store::fieldText(e->second, field);
}

void addEntry(const QString &owner, const QString &key, const QString &title, const QString &text)
{
    store::theDiary().ensureEntry(owner, key);
    store::theDiary().setField(owner, key, store::标题, title);
    store::theDiary().setField(owner, key, store::内容, text);
}

bool hasEntry(const QString &owner, const QString &key)
{
    const auto o = store::日记_dict.find(owner);
    return o != store::日记_dict.end() && o->second.find(key) != o->second.end();
}

QStringList keysOf(const QString &owner)
{
    QStringList keys;
    const auto o = store::日记_dict.find(owner);
    if (o != store::日记_dict.end())
        for (const auto &[key, entry] : o->second)
            keys << key;
    return keys;
}

store::Diary diary(const char *json)
{
    store::DiaryReadResult r = store::readDiary(QByteArray(json));
    if (r.status != store::ReadStatus::Ok)
        qWarning("fixture diary is not a diary: %s", qPrintable(r.detail));
    return std::move(r.diary);
}

QByteArray text(const store::Diary &d)
{
    return store::writeDiary(d);
}

QByteArray current()
{
    return text(store::日记_dict);
}

bool writeImage(const QString &path, const QColor &colour, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && image.save(path);
}

QStringList writePictures(const QString &folder, int count)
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

QImage shownPicture(const 主界面 *v)
{
    return v->pic_text->document()
        ->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("diary-picture:shown")))
        .value<QImage>();
}

QColor shownCentre(const 主界面 *v)
{
    const QImage shown = shownPicture(v);
    return shown.isNull() ? QColor() : shown.pixelColor(shown.width() / 2, shown.height() / 2);
}

void click(QWidget *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

bool pickValue(QComboBox *box, int row)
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

void Fixture::initTestCase()
{
    view::applyLooks(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    设置背景色();
    store::setClock(&clock);
    view::setDialogs(&dialogs);
    startFolder = QDir::currentPath();
}

bool Fixture::init()
{
    home = std::make_unique<QTemporaryDir>();
    work = std::make_unique<QTemporaryDir>();
    if (!home->isValid() || !work->isValid())
        return false;
    if (m_setup.defaultPicture
        && !QFile::copy(
            QStringLiteral(DIARY_ASSETS "/Solvena.png"), work->filePath(QStringLiteral("Solvena.png"))))
        return false;
    if (!QDir::setCurrent(work->path()))
        return false;
    dialogs = ScriptedDialogs();
    clock.set(at(10));
    store::loadAtStartup(store::theDiary(), home->path());
    return QFileInfo(store::back_path).isDir();
}

主界面 *Fixture::build(const store::LoadReport *report)
{
    主界面 *v = view::buildMainWindowAndView(report);
    if (v)
        v->master->activateWindow();
    if (m_setup.forgetStartupBoxes)
        dialogs.boxes.clear();
    return v;
}

void Fixture::cleanup()
{
    delete returnwindow.data();
    delete configure_mainWindow.data();
    delete mainWindow.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDir::setCurrent(startFolder);
    store::theDiary().reset();
}

void Fixture::cleanupTestCase()
{
    view::setDialogs(nullptr);
    store::setClock(nullptr);
}

QString Fixture::dataFolder(const QString &relative) const
{
    return store::back_path + QLatin1Char('/') + relative;
}

} // namespace fixture
