// The main view's guarded undo and redo, by command and by keyboard, and
// the highlight of a selection.

#include "fixture.h"

using namespace fixture;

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
        addEntry(QStringLiteral("张三"), QStringLiteral("2024-11-17"), "old", "previous entry\n");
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
        QCOMPARE(storedField("张三", kTodayKey, store::内容), QStringLiteral("ab\n"));
        QTest::keyClick(v->日记内容, Qt::Key_Shift);
        QCOMPARE(storedField("张三", kTodayKey, store::内容), QStringLiteral("a\n"));
    }

    void undoBeforeAnyReloadDoesNothing()
    {
        addEntry(QStringLiteral("张三"), kTodayKey, "t", "text\n");
        主界面 *v = fx.build();
        QVERIFY(v->sig.isEmpty());
        v->undo();
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("text\n"));
    }

    void undoKeepsAtMostFiftySteps()
    {
        store::theDiary().ensureOwner(QStringLiteral("张三"));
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
        addEntry(QStringLiteral("张三"), kTodayKey, "t", "loaded\n");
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
        QCOMPARE(storedField("张三", kTodayKey, store::内容), QStringLiteral("loaded\nx\n"));
    }

    void highlightMarksTheSelectionOnScreenOnly()
    {
        addEntry(QStringLiteral("张三"), kTodayKey, "t", "hello world\n");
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
        QCOMPARE(storedField("张三", kTodayKey, store::内容), QStringLiteral("hello world\n"));

        // A reload takes a mark away.
        v->日记内容->selectAll();
        v->font_red();
        QVERIFY(focus(v->日记标题_Entry));
        QVERIFY(v->日记内容->extraSelections().isEmpty());
    }
};

QTEST_MAIN(ViewUndoTest)
#include "tst_view_undo.moc"
