/*
 * Builds the diary, edits and input that the recovery tests and their child programs must agree
 * on. The edits of changeForTheClose are laid over the diary of yearsDiary, so their dates and
 * owners depend on each other. For typed input, find the view, give its widget the focus, then
 * send text.
 */
#include "recovery_shared.h"

#include "store/diary_handle.h"
#include "view/main_view.h"

#include <QApplication>
#include <QMainWindow>

#include "store/diary_handle.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QTest>
#include <QWidget>

namespace recovery {

QString field(const store::Diary &d, const QString &owner, const QString &key, const QString &name)
{
    const auto o = d.find(owner);
    // A missing owner or entry gives a marker, not blank text, so a failed comparison shows which
    // level was absent.
    if (o == d.end())
        return QStringLiteral("<no owner>");
    const auto e = o->second.find(key);
    if (e == o->second.end())
        return QStringLiteral("<no entry>");
    return store::fieldText(e->second, name);
}

store::Diary yearsDiary()
{
    store::Diary d;
    store::OwnerEntries &entries = d[kOwner];
    const QDate first(2012, 1, 1);
    // Consecutive days from 2012-01-01 to 2016-05-18 (i = 1599).
    for (int i = 0; i < 1600; ++i)
        entries[first.addDays(i).toString(Qt::ISODate)] = entry(QStringLiteral("第%1天").arg(i),
            QStringLiteral("今天天气很好，写了一些字，记下了发生的事情。").repeated(14)
                + QStringLiteral("\n"));
    d[QStringLiteral("李四")][QStringLiteral("2020-02-02")]
        = entry(QStringLiteral("一"), QStringLiteral("二\n"));
    return d;
}

void changeForTheClose(store::DiaryHandle &diary)
{
    // Rewrites an existing entry: 2013-05-05 is i = 490 in yearsDiary.
    diary.setField(
        kOwner, QStringLiteral("2013-05-05"), store::内容, QStringLiteral("改写的一天\n"));
    // This owner has only 2020-02-02 there, so today's entry is made before its title is set.
    diary.ensureEntry(QStringLiteral("李四"), kTodayKey);
    diary.setField(QStringLiteral("李四"), kTodayKey, store::标题, QStringLiteral("新的一篇"));
}

bool giveFocus(QWidget *w)
{
    w->activateWindow();
    // Focus counts only in the active window, so activation is awaited first.
    if (!QTest::qWaitForWindowActive(w->window()))
        return false;
    w->setFocus(Qt::MouseFocusReason);
    return w->hasFocus();
}

void commitText(QWidget *w, const QString &text)
{
    QInputMethodEvent commit;
    commit.setCommitString(text);
    // Delivered before sendEvent returns, so the event can live on the stack.
    QCoreApplication::sendEvent(w, &commit);
}

// Each row is the whole entry after that step, not the text added by it.
const QList<Typed> kTypedSteps {
    { QStringLiteral("今天下雨\n"), QString() },
    { QStringLiteral("今天下雨，abc\n"), QString() },
    { QStringLiteral("今天下雨，abc\n"), QStringLiteral("雨天") },
};

主界面 *runningMainView()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<QMainWindow *>(w);
        if (window && window->objectName() == QStringLiteral("mainWindow") && window->isVisible())
            if (auto *view = dynamic_cast<主界面 *>(window->centralWidget()))
                return view;
    }
    return nullptr;
}

} // namespace recovery
