// The main view's guarded undo and redo, by command and by keyboard, and
// the highlight of a selection.

#include "fixture.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QToolTip>

using namespace fixture;

namespace {

// Chooses a command of the menu bar with the keyboard, as a person does: Alt
// (the first command lights up), the arrow keys to the command, Return. Each
// key goes to the widget that has the focus then.
bool chooseByKeyboard(主界面 *v, const QString &label)
{
    const QList<QAction *> actions = v->mainmenubar->actions();
    qsizetype index = -1;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (actions[i]->text() == label)
            index = i;
    }
    if (index < 0)
        return false;
    input::key(Qt::Key_Alt, Qt::AltModifier);
    if (input::focused() != v->mainmenubar)
        return false;
    for (qsizetype i = 0; i < index; ++i)
        input::key(Qt::Key_Right);
    if (v->mainmenubar->activeAction() != actions[index])
        return false;
    input::key(Qt::Key_Return);
    return true;
}

void select(view::TextArea *area, int from, int to)
{
    QTextCursor c = area->textCursor();
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    area->setTextCursor(c);
}

// What the content area shows: its text, its selection and its one mark.
struct Shown {
    QString text;
    QString selected;
    QString marked;
    QColor markForeground;
    QColor markBackground;
    bool operator==(const Shown &) const = default;
};

Shown shown(const 主界面 *v)
{
    Shown s { v->日记内容->toPlainText(), v->日记内容->textCursor().selectedText(), {}, {}, {} };
    const auto marks = v->日记内容->extraSelections();
    if (!marks.isEmpty()) {
        s.marked = marks[0].cursor.selectedText();
        s.markForeground = marks[0].format.foreground().color();
        s.markBackground = marks[0].format.background().color();
    }
    return s;
}

char *toString(const Shown &s)
{
    return QTest::toString(
        QStringLiteral("text \"%1\", selected \"%2\", marked \"%3\" %4 on %5")
            .arg(s.text, s.selected, s.marked, s.markForeground.name(), s.markBackground.name()));
}

} // namespace

class ViewUndoTest : public FixtureTest {
    Q_OBJECT

public:
    ViewUndoTest()
        : FixtureTest({ .defaultPicture = true })
    {
    }

private slots:
    void undoIsGuarded()
    {
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024-11-17"), "old", "previous entry\n");
        主界面 *v = fx.build();
        v->show_diary(QStringLiteral("2024-11-17"));
        QVERIFY(focus(v->日记内容));
        QTest::keyClicks(v->日记内容, QStringLiteral("q"));

        v->show_diary(kTodayKey);
        QVERIFY(focus(v->日记标题_Entry));
        QVERIFY(focus(v->日记内容));
        // Right after entering: nothing to undo.
        v->undo();
        QCOMPARE(v->日记内容->toPlainText(), QString());
        QTest::keyClicks(v->日记内容, QStringLiteral("a"));
        QTest::keyClicks(v->日记内容, QStringLiteral("b"));
        QTest::keyClick(v->日记内容, Qt::Key_Shift); // a modifier release adds no step
        v->undo();
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("a"));
        v->undo();
        QCOMPARE(v->日记内容->toPlainText(), QString());
        // Never past the text as loaded: the previous entry's text stays away.
        v->undo();
        v->undo();
        QCOMPARE(v->日记内容->toPlainText(), QString());
        QVERIFY(!v->日记内容->toPlainText().contains(QStringLiteral("previous")));
        v->redo();
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("a"));
        v->redo();
        v->redo();
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("ab"));
        // Undo does not store; the next key release does.
        v->undo();
        QCOMPARE(fx.storedField("张三", kTodayKey, store::内容), QStringLiteral("ab\n"));
        QTest::keyClick(v->日记内容, Qt::Key_Shift);
        QCOMPARE(fx.storedField("张三", kTodayKey, store::内容), QStringLiteral("a\n"));
    }

    void undoBeforeAnyReloadDoesNothing()
    {
        fx.addEntry(QStringLiteral("张三"), kTodayKey, "t", "text\n");
        主界面 *v = fx.build();
        QVERIFY(v->sig.isEmpty());
        v->undo();
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("text\n"));
    }

    void undoKeepsAtMostFiftySteps()
    {
        fx.diary.ensureOwner(QStringLiteral("张三"));
        主界面 *v = fx.build();
        QVERIFY(focus(v->日记内容));
        for (int i = 0; i < 60; ++i)
            QTest::keyClick(v->日记内容, Qt::Key_A);
        for (int i = 0; i < 70; ++i)
            v->undo();
        QCOMPARE(v->日记内容->toPlainText(), QString(10, QLatin1Char('a')));
    }

    void keyboardUndoAndRedoRunTheGuardedCommands_data()
    {
        QTest::addColumn<int>("redoKey");
        QTest::addColumn<int>("redoModifiers");
        QTest::newRow("Ctrl+Y") << int(Qt::Key_Y) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+Shift+Z") << int(Qt::Key_Z) << int(Qt::ControlModifier | Qt::ShiftModifier);
    }

    void keyboardUndoAndRedoRunTheGuardedCommands()
    {
        QFETCH(int, redoKey);
        QFETCH(int, redoModifiers);
        fx.addEntry(QStringLiteral("张三"), kTodayKey, "t", "loaded\n");
        主界面 *v = fx.build();
        QVERIFY(focus(v->日记内容));
        v->日记内容->moveCursor(QTextCursor::End);
        QTest::keyClick(v->日记内容, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("loaded\n"));
        QTest::keyClicks(v->日记内容, QStringLiteral("x"));
        QTest::keyClick(v->日记内容, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("loaded\n"));
        QTest::keyClick(v->日记内容, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("loaded\n"));
        QTest::keyClick(v->日记内容, Qt::Key(redoKey), Qt::KeyboardModifiers(redoModifiers));
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("loaded\nx"));
        QCOMPARE(fx.storedField("张三", kTodayKey, store::内容), QStringLiteral("loaded\nx\n"));
    }

    // ---- The edit commands from the keyboard ----

    // Chosen from the menu bar with the keyboard, the edit commands work on
    // the text as it was: the focus comes back to the content area without a
    // reload, so the undo steps, the selection and the mark stay.
    void menuBarByKeyboardKeepsTheTextAsItWas()
    {
        fx.addEntry(QStringLiteral("张三"), kTodayKey, "t", "hello\n");
        主界面 *v = fx.build();
        QVERIFY(focus(v->日记内容));
        v->日记内容->moveCursor(QTextCursor::End);
        input::keys(QStringLiteral("ab"));
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("hello\nab"));

        QVERIFY(chooseByKeyboard(v, QStringLiteral("撤销")));
        QCOMPARE(input::focused(), v->日记内容);
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("hello\na"));
        QVERIFY(chooseByKeyboard(v, QStringLiteral("撤销")));
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("hello\n"));
        QVERIFY(chooseByKeyboard(v, QStringLiteral("恢复")));
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("hello\na"));

        select(v->日记内容, 0, 5);
        QVERIFY(chooseByKeyboard(v, QStringLiteral("标红")));
        QCOMPARE(input::focused(), v->日记内容);
        Shown now = shown(v);
        QCOMPARE(now.selected, QStringLiteral("hello"));
        QCOMPARE(now.marked, QStringLiteral("hello"));
        QCOMPARE(now.markBackground, QColor(Qt::red));
        select(v->日记内容, 6, 7);
        QVERIFY(chooseByKeyboard(v, QStringLiteral("取消标红")));
        now = shown(v);
        QCOMPARE(now.selected, QStringLiteral("a"));
        QCOMPARE(now.marked, QStringLiteral("a"));
        QCOMPARE(now.markBackground, QColor(QStringLiteral("wheat")));

        // Alt and Escape: back without a command, nothing lost either.
        input::key(Qt::Key_Alt, Qt::AltModifier);
        QCOMPARE(input::focused(), v->mainmenubar);
        input::key(Qt::Key_Escape);
        QCOMPARE(input::focused(), v->日记内容);
        QCOMPARE(shown(v), now);
        QVERIFY(chooseByKeyboard(v, QStringLiteral("撤销")));
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("hello\n"));
        input::key(Qt::Key_Shift);
        QCOMPARE(fx.storedField("张三", kTodayKey, store::内容), QStringLiteral("hello\n\n"));

        // A command that puts other text there (关于) keeps it on screen
        // when the focus comes back; a typed key brings the entry back.
        QVERIFY(chooseByKeyboard(v, QStringLiteral("关于")));
        QCOMPARE(input::focused(), v->日记内容);
        QVERIFY(v->日记内容->toPlainText().contains(QStringLiteral("软件名称")));
        input::keys(QStringLiteral("x"));
        QVERIFY(!v->日记内容->toPlainText().contains(QStringLiteral("软件名称")));
        QCOMPARE(fx.storedField("张三", kTodayKey, store::内容), v->contentText());
    }

    // A popup (a context menu) takes the focus and gives it back as the menu
    // bar does: no reload. A box or another program in between makes the
    // return an arrival again, which reloads.
    void focusBackFromAPopupKeepsTheTextAsItWas()
    {
        fx.addEntry(QStringLiteral("张三"), kTodayKey, "t", "hello\n");
        主界面 *v = fx.build();
        QVERIFY(focus(v->日记内容));
        v->日记内容->moveCursor(QTextCursor::End);
        input::keys(QStringLiteral("ab"));
        select(v->日记内容, 0, 5);
        v->font_red();
        const Shown before = shown(v);

        QMenu popup(v->日记内容);
        popup.addAction(QStringLiteral("x"));
        popup.popup(v->日记内容->mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        popup.close();
        QTRY_COMPARE(input::focused(), v->日记内容);
        QCOMPARE(shown(v), before);
        v->undo();
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("hello\na"));

        // Alt, then the window goes inactive (a box opens) before the focus
        // comes back: the return reloads, taking the mark and the steps.
        select(v->日记内容, 0, 5);
        v->font_red();
        input::key(Qt::Key_Alt, Qt::AltModifier);
        QCOMPARE(input::focused(), v->mainmenubar);
        QWidget box;
        box.show();
        box.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&box));
        box.close();
        QVERIFY(focus(v->日记内容));
        QVERIFY(v->日记内容->extraSelections().isEmpty());
        // The stored text, its final line feed shown; no step to undo.
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("hello\na\n"));
        v->undo();
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("hello\na\n"));
    }

    // Each edit command's keys, pressed in the content area, do what the
    // command chosen from the menu does on the same text, selection and
    // steps.
    void editKeysDoWhatTheirCommandsDo_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("marked");
        QTest::addColumn<QColor>("background");
        const int ctrl = Qt::ControlModifier;
        const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
        // Before each: "hello" loaded, "a" and "b" typed and undone once,
        // "hello" selected.
        QTest::newRow("Ctrl+Z 撤销") << QStringLiteral("撤销") << int(Qt::Key_Z) << ctrl
                                     << QStringLiteral("hello\n") << QString() << QColor();
        QTest::newRow("Ctrl+Y 恢复") << QStringLiteral("恢复") << int(Qt::Key_Y) << ctrl
                                     << QStringLiteral("hello\nab") << QString() << QColor();
        QTest::newRow("Ctrl+Shift+Z 恢复") << QStringLiteral("恢复") << int(Qt::Key_Z) << ctrlShift
                                           << QStringLiteral("hello\nab") << QString() << QColor();
        QTest::newRow("Ctrl+R 标红") << QStringLiteral("标红") << int(Qt::Key_R) << ctrl
                                     << QStringLiteral("hello\na") << QStringLiteral("hello")
                                     << QColor(Qt::red);
        QTest::newRow("Ctrl+Shift+R 取消标红")
            << QStringLiteral("取消标红") << int(Qt::Key_R) << ctrlShift << QStringLiteral("hello\na")
            << QStringLiteral("hello") << QColor(QStringLiteral("wheat"));
    }
    void editKeysDoWhatTheirCommandsDo()
    {
        QFETCH(QString, command);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(QString, marked);
        QFETCH(QColor, background);
        fx.addEntry(QStringLiteral("张三"), kTodayKey, "t", "hello\n");
        主界面 *v = fx.build();
        QAction *action = v->mainmenubar->findChild<QAction *>(command);
        QVERIFY(action);
        const auto prepare = [&] {
            fx.diary.setField(
                QStringLiteral("张三"), kTodayKey, store::内容, QStringLiteral("hello\n"));
            v->show_diary(kTodayKey);
            QVERIFY(focus(v->日记标题_Entry));
            QVERIFY(focus(v->日记内容));
            v->日记内容->moveCursor(QTextCursor::End);
            input::keys(QStringLiteral("ab"));
            v->undo();
            select(v->日记内容, 0, 5);
        };

        prepare();
        action->trigger();
        const Shown byMenu = shown(v);
        QCOMPARE(byMenu.text, text);
        QCOMPARE(byMenu.marked, marked);
        if (background.isValid())
            QCOMPARE(byMenu.markBackground, background);

        prepare();
        input::key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(input::focused(), v->日记内容);
        QCOMPARE(shown(v), byMenu);
        // The text the key's release left stored is the text shown, and
        // nothing of the key itself.
        QCOMPARE(fx.storedField("张三", kTodayKey, store::内容), text + QLatin1Char('\n'));
    }

    // The keys work wherever the command does: from another input of the
    // window, Ctrl+R marks the content area's selection; in the title box,
    // Ctrl+Z stays that box's own undo of its text.
    void editKeysFromOtherInputs()
    {
        fx.addEntry(QStringLiteral("张三"), kTodayKey, "t", "hello\n");
        主界面 *v = fx.build();
        QVERIFY(focus(v->日记内容));
        select(v->日记内容, 0, 5);
        QVERIFY(focus(v->查找内容));
        input::key(Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(shown(v).marked, QStringLiteral("hello"));
        QCOMPARE(input::focused(), v->查找内容);

        QVERIFY(focus(v->日记标题_Entry));
        v->日记标题_Entry->end(false);
        input::keys(QStringLiteral("x"));
        QCOMPARE(fx.storedField("张三", kTodayKey, store::标题), QStringLiteral("tx"));
        input::key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(v->日记标题V(), QStringLiteral("t"));
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("hello\n"));
    }

    // The menu bar draws no keys beside its commands: the edit commands keep
    // their labels and name their keys in their tooltip (shown over the menu
    // bar), status tip and description.
    void editCommandsNameTheirKeys_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("撤销") << QStringLiteral("撤销") << QStringList { QStringLiteral("Ctrl+Z") };
        QTest::newRow("恢复") << QStringLiteral("恢复")
                              << QStringList { QStringLiteral("Ctrl+Y"), QStringLiteral("Ctrl+Shift+Z") };
        QTest::newRow("标红") << QStringLiteral("标红") << QStringList { QStringLiteral("Ctrl+R") };
        QTest::newRow("取消标红") << QStringLiteral("取消标红")
                                  << QStringList { QStringLiteral("Ctrl+Shift+R") };
    }
    void editCommandsNameTheirKeys()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, keys);
        主界面 *v = fx.build();
        QAction *action = v->mainmenubar->findChild<QAction *>(command);
        QVERIFY(action);
        QCOMPARE(action->text(), command);
        QStringList bound;
        for (const QKeySequence &k : action->shortcuts())
            bound << k.toString(QKeySequence::PortableText);
        QCOMPARE(bound, keys);
        for (const QString &k : keys) {
            QVERIFY2(action->toolTip().contains(k), qPrintable(action->toolTip()));
            QVERIFY(action->statusTip().contains(k));
            QVERIFY(action->whatsThis().contains(k));
        }
        QVERIFY(action->toolTip().startsWith(command));
        // A screen reader reads the command's label and its first key.
        QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(v->mainmenubar);
        QVERIFY(bar);
        const int index = int(v->mainmenubar->actions().indexOf(action));
        QAccessibleInterface *item = bar->child(index);
        QVERIFY(item);
        QCOMPARE(item->text(QAccessible::Name), command);
        QCOMPARE(item->text(QAccessible::Accelerator), QKeySequence(keys.first()).toString());

        const QRect place = v->mainmenubar->actionGeometry(action);
        QHelpEvent hover(QEvent::ToolTip, place.center(), v->mainmenubar->mapToGlobal(place.center()));
        QCoreApplication::sendEvent(v->mainmenubar, &hover);
        QTRY_COMPARE(QToolTip::text(), action->toolTip());
        QToolTip::hideText();
    }

    void highlightMarksTheSelectionOnScreenOnly()
    {
        fx.addEntry(QStringLiteral("张三"), kTodayKey, "t", "hello world\n");
        主界面 *v = fx.build();
        QVERIFY(focus(v->日记内容));
        QTextCursor c = v->日记内容->textCursor();
        c.setPosition(0);
        c.setPosition(5, QTextCursor::KeepAnchor);
        v->日记内容->setTextCursor(c);
        v->font_red();
        auto marks = v->日记内容->extraSelections();
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks[0].cursor.selectedText(), QStringLiteral("hello"));
        QCOMPARE(marks[0].format.foreground().color(), QColor(Qt::yellow));
        QCOMPARE(marks[0].format.background().color(), QColor(Qt::red));

        c.setPosition(6);
        c.setPosition(11, QTextCursor::KeepAnchor);
        v->日记内容->setTextCursor(c);
        v->font_black();
        marks = v->日记内容->extraSelections();
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks[0].cursor.selectedText(), QStringLiteral("world"));
        QCOMPARE(marks[0].format.foreground().color(), QColor(Qt::black));
        QCOMPARE(marks[0].format.background().color(), QColor(QStringLiteral("wheat")));

        // Without a selection the mark goes and none comes.
        c.clearSelection();
        v->日记内容->setTextCursor(c);
        v->font_red();
        QVERIFY(v->日记内容->extraSelections().isEmpty());
        QCOMPARE(fx.storedField("张三", kTodayKey, store::内容), QStringLiteral("hello world\n"));

        // A reload takes a mark away.
        v->日记内容->selectAll();
        v->font_red();
        QVERIFY(focus(v->日记标题_Entry));
        QVERIFY(v->日记内容->extraSelections().isEmpty());
    }
};

QTEST_MAIN(ViewUndoTest)
#include "tst_view_undo.moc"
