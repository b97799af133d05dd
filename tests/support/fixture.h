#pragma once

// The main window on the offscreen platform, for the tests of the view, its
// commands and its windows: a temporary home (the data folder lies in it)
// and working folder, a fixed clock (18 November 2024, 10:00, which a test
// may move), scripted dialogs, and the diary's helpers. Each test class holds
// one Fixture and calls it from its own slots.

#include "files.h"
#include "input.h"
#include "scripted_dialogs.h"

#include "backup/restore_window.h"
#include "settings/settings_window.h"
#include "store/clock.h"
#include "store/dates.h"
#include "store/diary.h"
#include "store/diary_handle.h"
#include "store/json_reader.h"
#include "store/json_writer.h"
#include "store/store_file.h"
#include "view/app.h"
#include "window_kit/looks.h"
#include "view/main_view.h"
#include "view/session.h"
#include "window_kit/widgets.h"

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

// A moment of today.
store::Moment at(int hour, int minute = 0, int second = 0, int micro = 0);

// ---- The diary ----

// A diary from its JSON text (the store's shape); an empty diary when the text
// is not one, which the comparisons then show.
store::Diary diary(const char *json);
// The diary in the store's writing form, for comparisons.
QByteArray text(const store::Diary &d);

// ---- Pictures ----

// A picture of one colour, its folder made first.
bool writeImage(const QString &path, const QColor &colour, QSize size = QSize(64, 48));
// `count` small PNG pictures in `folder` (made with its parents); their paths.
QStringList writePictures(const QString &folder, int count);
// The picture the picture area shows, and the colour of its centre.
QImage shownPicture(const 主界面 *v);
QColor shownCentre(const 主界面 *v);

// ---- Input ----

using input::focus;
using input::typeInto;

void click(QWidget *button);
// Picks a value of a combo box from its drop-down list, as with the mouse.
bool pickValue(QComboBox *box, int row);

// ---- The fixture ----

struct FixtureSetup {
    // The default picture (Solvena.png) in the working folder, as a started
    // program finds it.
    bool defaultPicture = false;
    // build() forgets the boxes the start-up showed (the reminders).
    bool forgetStartupBoxes = false;
};

// The main view's tests: the default picture there, the start-up's boxes forgotten.
inline constexpr FixtureSetup kViewSetup { true, true };

class Fixture {
public:
    explicit Fixture(FixtureSetup setup = {})
        : m_setup(setup)
    {
    }

    ScriptedDialogs dialogs;
    store::FixedClock clock { at(10) };
    const store::ClockScope usingClock { clock }; // for the fixture's whole life
    // The diary of the test, its session and the program's windows on it
    // (made by init(), gone after cleanup()).
    store::DiaryHandle diary;
    std::unique_ptr<view::Session> session;
    std::unique_ptr<view::Program> program;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QTemporaryDir> work;
    QString startFolder;

    void initTestCase();
    // A fresh home, working folder, dialogs, clock and diary (the start-up
    // load from the home), a session and the program on it; false when any
    // of it failed. The data folder is diary.back_path().
    bool init();
    // Builds the main window and view on the diary as it stands.
    主界面 *build(const store::LoadReport *report = nullptr);
    // Closes every window of the program and forgets the diary.
    void cleanup();
    void cleanupTestCase();

    // A folder of the data folder.
    QString dataFolder(const QString &relative) const;

    // The program's main window and view (replaced by a rebuild); null when
    // there is none.
    QMainWindow *mainWindow() const;
    主界面 *mainView() const;

    // ---- The diary ----

    // A field of a stored entry; "<no owner>" or "<no entry>" when there is none.
    QString storedField(const QString &owner, const QString &key, const QString &field) const;
    void addEntry(const QString &owner, const QString &key, const QString &title, const QString &text);
    bool hasEntry(const QString &owner, const QString &key) const;
    // The owner's keys in stored order.
    QStringList keysOf(const QString &owner) const;
    // The diary in the store's writing form.
    QByteArray current() const;

private:
    FixtureSetup m_setup;
};

// A test class holding a Fixture `fx`, set up and cleaned around every test
// function.
class FixtureTest : public QObject {
    Q_OBJECT

public:
    explicit FixtureTest(FixtureSetup setup = {})
        : fx(setup)
    {
    }

protected:
    Fixture fx;

private slots:
    void initTestCase() { fx.initTestCase(); }
    void init() { QVERIFY(fx.init()); }
    void cleanup() { fx.cleanup(); }
    void cleanupTestCase() { fx.cleanupTestCase(); }
};

} // namespace fixture
