/*
 * Runs the program's windows on a throwaway diary and lets tests drive and inspect them. Each test
 * goes through init(), which makes the temporary folders, loads the diary and creates the session
 * and the program; build(), which opens the main window; and cleanup(), which takes all this down
 * in reverse. The scripted dialogs and the fixed clock live as long as the fixture and are only
 * reset between tests. The free functions make diaries and pictures, read what the picture area
 * shows and send mouse clicks.
 */
#include "fixture.h"

namespace fixture {

store::Moment at(int hour, int minute, int second, int micro)
{
    return store::Moment { kToday, hour, minute, second, micro };
}

store::Diary diary(const char *json)
{
    store::DiaryReadResult r = store::readDiary(QByteArray(json));
    if (r.status != store::ReadStatus::Ok)
        qWarning("fixture diary is not a diary: %s", qPrintable(r.detail));
    // A member of a local is not moved implicitly on return, so without std::move the diary would
    // be copied.
    return std::move(r.diary);
}

QByteArray text(const store::Diary &d)
{
    return store::writeDiary(d);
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
        // Hues step by 7 degrees, so neighbouring pictures differ: picture 51 has hue 357, picture
        // 52 has 364 % 360 = 4. No hue repeats within 360 pictures.
        image.fill(QColor::fromHsv(i * 7 % 360, 200, 200));
        // Zero padding (7 gives p007.png) keeps name order equal to number order up to 999.
        const QString path = QDir(folder).filePath(QStringLiteral("p%1.png").arg(i, 3, 10, QLatin1Char('0')));
        if (!image.save(path))
            return {};
        paths << path;
    }
    return paths;
}

// Null when the document has no image under that name.
QImage shownPicture(const 主界面 *v)
{
    return v->pic_text->document()
        ->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("diary-picture:shown")))
        .value<QImage>();
}

QColor shownCentre(const 主界面 *v)
{
    const QImage shown = shownPicture(v);
    // A null image has no pixel to read; the invalid colour returned instead equals no real one.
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
    // The list is a window of its own, and a click needs it on the screen first.
    if (!list || !QTest::qWaitForWindowExposed(list->window()))
        return false;
    const QModelIndex index = list->model()->index(row, box->modelColumn());
    const QRect cell = list->visualRect(index);
    // A row that does not exist has an empty rectangle, so there is nothing to click.
    if (cell.isEmpty())
        return false;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    // The list closes when it accepts the click; if it is still open, nothing was picked.
    return !list->isVisible();
}

void Fixture::initTestCase()
{
    view::applyLooks(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    设置背景色();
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
    // Assigned in place, because initTestCase() handed out this object's address.
    dialogs = ScriptedDialogs();
    // Set before the load, since the test before may have moved the clock.
    clock.set(at(10));
    store::loadAtStartup(diary, home->path());
    // The program takes a reference to the session, so the session is made first and cleanup()
    // drops it last.
    session = std::make_unique<view::Session>(diary, dialogs);
    program = std::make_unique<view::Program>(diary, *session, dialogs);
    return QFileInfo(diary.back_path()).isDir();
}

主界面 *Fixture::build(const store::LoadReport *report)
{
    主界面 *v = program->buildMainWindowAndView(report);
    if (v)
        v->master->activateWindow();
    if (m_setup.forgetStartupBoxes)
        dialogs.boxes.clear();
    return v;
}

void Fixture::cleanup()
{
    // These windows may already be gone; deleting null does nothing.
    delete returnwindow.data();
    delete configure_mainWindow.data();
    program.reset(); // and the main window with it
    // Objects waiting on deleteLater() go now, while the session and the diary they may use still
    // exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    session.reset();
    QDir::setCurrent(startFolder);
    diary.reset();
}

void Fixture::cleanupTestCase()
{
    view::setDialogs(nullptr);
}

QString Fixture::dataFolder(const QString &relative) const
{
    return diary.back_path() + QLatin1Char('/') + relative;
}

QMainWindow *Fixture::mainWindow() const
{
    return program ? program->mainWindow() : nullptr;
}

主界面 *Fixture::mainView() const
{
    return program ? program->mainView() : nullptr;
}

QString Fixture::storedField(const QString &owner, const QString &key, const QString &field) const
{
    const auto o = diary.日记_dict().find(owner);
    if (o == diary.日记_dict().end())
        return QStringLiteral("<no owner>");
    const auto e = o->second.find(key);
    if (e == o->second.end())
        return QStringLiteral("<no entry>");
    return store::fieldText(e->second, field);
}

void Fixture::addEntry(const QString &owner, const QString &key, const QString &title, const QString &text)
{
    diary.ensureEntry(owner, key);
    diary.setField(owner, key, store::标题, title);
    diary.setField(owner, key, store::内容, text);
}

bool Fixture::hasEntry(const QString &owner, const QString &key) const
{
    const auto o = diary.日记_dict().find(owner);
    // The entry lookup runs only when the owner was found, as end() must not be dereferenced.
    return o != diary.日记_dict().end() && o->second.find(key) != o->second.end();
}

QStringList Fixture::keysOf(const QString &owner) const
{
    QStringList keys;
    const auto o = diary.日记_dict().find(owner);
    if (o != diary.日记_dict().end())
        for (const auto &[key, entry] : o->second)
            keys << key;
    return keys;
}

QByteArray Fixture::current() const
{
    return text(diary.日记_dict());
}

} // namespace fixture
