// A child program of the recovery tests.

#include "child_process.h"
#include "recovery_shared.h"

#include "store/clock.h"
#include "store/diary_handle.h"
#include "view/app.h"
#include "window_kit/dialogs.h"
#include "view/main_view.h"
#include "window_kit/widgets.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

using namespace recovery;
using child::say;

// Child: the whole program on `home` with Qt's real boxes, offscreen. Each
// modal box that opens is printed once ("box TITLE|TEXT"). With the action
// "backup" the child types into today's entry once the view runs and then
// takes a backup, whose message box stays open until the program ends.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString home = QFile::decodeName(argv[1]);
    const bool backupAction = argc >= 3 && qstrcmp(argv[2], "backup") == 0;
    view::setDialogs(nullptr);
    store::FixedClock clock { store::Moment { kToday, 9, 0, 0, 0 } };
    const store::ClockScope usingClock(clock);

    QPointer<QWidget> lastBox;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&lastBox] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box == lastBox || !box->isVisible())
            return;
        lastBox = box;
        say(qPrintable(
            QStringLiteral("box ") + QString(box->windowTitle() + u'|' + box->text()).replace(u'\n', u' ')));
    });
    watch.start(10);

    bool acted = false;
    QTimer act;
    QObject::connect(&act, &QTimer::timeout, &app, [&] {
        主界面 *v = runningMainView();
        if (!backupAction || acted || !v || !v->isVisible() || QApplication::activeModalWidget())
            return;
        acted = true;
        if (!giveFocus(v->日记内容)) {
            say("no view");
            return;
        }
        commitText(v->日记内容, QStringLiteral("今天下雨"));
        v->备份数据(); // its message box is open until the program ends
    });
    act.start(10);

    static store::DiaryHandle diary;
    const int code = view::runDiary(app, home, diary);
    say("ended");
    return code;
}
