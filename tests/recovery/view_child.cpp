// A child program of the recovery tests.

#include "child_process.h"
#include "recovery_shared.h"

#include "settings/settings_window.h"
#include "store/clock.h"
#include "store/diary_handle.h"
#include "view/app.h"
#include "window_kit/dialogs.h"
#include "view/main_view.h"
#include "window_kit/widgets.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <unistd.h>

using namespace recovery;
using child::say;

// Answers questions from a list given on the command line, prints every box.
class ChildDialogs : public view::Dialogs {
public:
    QList<bool> answers;
    QString folder; // what the folder dialog chooses
    bool question(const QString &title, const QString &text) override
    {
        std::printf("question %s\n", qPrintable(QString(title + u'|' + text).replace(u'\n', u' ')));
        std::fflush(stdout);
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    void information(const QString &title, const QString &text) override
    {
        std::printf("information %s\n", qPrintable(QString(title + u'|' + text).replace(u'\n', u' ')));
        std::fflush(stdout);
    }
    QString openFile(const QString &, const QString &, const QString &) override { return {}; }
    QString chooseFolder(const QString &, const QString &) override { return folder; }
    bool openDocument(const QString &) override { return false; }
    std::optional<QString> prompt(const QString &, const QString &) override { return std::nullopt; }
};

// Today's entry as the child has it, then the step's number; then waits
// until the parent lets it go on (or kills it right there).
void sayState(const store::DiaryHandle &diary, const char *step)
{
    const QByteArray state = "state "
        + field(diary.日记_dict(), kOwner, kTodayKey, store::内容).toUtf8().toHex() + ' '
        + field(diary.日记_dict(), kOwner, kTodayKey, store::标题).toUtf8().toHex();
    say(state.constData());
    say(step);
    char goOn;
    [[maybe_unused]] const ssize_t n = ::read(STDIN_FILENO, &goOn, 1);
}

// Types step 1, then moves the data folder to `folder` through the settings
// window as the person does ("设置", then "新路径"), then types again (step 2).
void typeAndMove(ChildDialogs &dialogs, const QString &folder)
{
    主界面 *v = runningMainView();
    if (!v || !giveFocus(v->日记内容)) {
        say("no view");
        return;
    }
    commitText(v->日记内容, QStringLiteral("今天下雨"));
    sayState(v->diary(), "1");
    v->configure_button();
    auto *settingsView
        = configure_mainWindow ? dynamic_cast<设置窗口界面 *>(configure_mainWindow->centralWidget()) : nullptr;
    if (!settingsView) {
        say("no settings window");
        return;
    }
    dialogs.folder = folder;
    say(settingsView->path_select_button() ? "moved" : "not moved");
    if (!giveFocus(v->日记内容)) {
        say("no view");
        return;
    }
    commitText(v->日记内容, QStringLiteral("，搬了文件夹"));
    sayState(v->diary(), "2");
    say("done");
}

// Child: the whole program (view::runDiary) on `home`, offscreen. Once the
// event loop runs it types into today's entry, printing the step number after
// each step and waiting for the parent, then "done", and goes on running
// until it is ended. With "move <folder>" after the home it types, moves the
// data folder there, and types again (typeAndMove). The remaining arguments
// answer the questions ("yes" or anything else).
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString home = QFile::decodeName(argv[1]);
    int first = 2;
    QString moveTo;
    if (argc > 3 && qstrcmp(argv[2], "move") == 0) {
        moveTo = QFile::decodeName(argv[3]);
        first = 4;
    }
    ChildDialogs dialogs;
    for (int i = first; i < argc; ++i)
        dialogs.answers << (qstrcmp(argv[i], "yes") == 0);
    view::setDialogs(&dialogs);
    store::FixedClock clock { store::Moment { kToday, 9, 0, 0, 0 } };
    const store::ClockScope usingClock(clock);
    static store::DiaryHandle diary;
    if (!moveTo.isEmpty()) {
        QTimer::singleShot(0, &app, [&dialogs, moveTo] { typeAndMove(dialogs, moveTo); });
        const int code = view::runDiary(app, home, diary);
        say("ended");
        return code;
    }
    QTimer::singleShot(0, &app, [] {
        主界面 *v = runningMainView();
        if (!v || !giveFocus(v->日记内容)) {
            say("no view");
            return;
        }
        commitText(v->日记内容, QStringLiteral("今天下雨"));
        sayState(v->diary(), "1");
        commitText(v->日记内容, QStringLiteral("，"));
        QTest::keyClicks(v->日记内容, QStringLiteral("abc"));
        sayState(v->diary(), "2");
        if (!giveFocus(v->日记标题_Entry)) {
            say("no title");
            return;
        }
        commitText(v->日记标题_Entry, QStringLiteral("雨天"));
        sayState(v->diary(), "3");
        say("done");
    });
    const int code = view::runDiary(app, home, diary);
    say("ended");
    return code;
}
