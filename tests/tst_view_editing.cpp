// Editing in the main view: the content area and the title, keys and the
// input method, texts that are not an entry, the focus coming back, an entry
// that went while the person writes in it, the owner asked for before the
// first key, and Return in the combo boxes.

#include "fixture.h"

#include <QClipboard>
#include <QSignalSpy>

using namespace fixture;
using Kind = ScriptedDialogs::Kind;

namespace {

// A key that moves the focus, as the window system delivers it: the press to
// the focus widget, the release to the widget that has the focus then.
void keyAsTheServerSendsIt(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyPress(input::focused(), key, modifiers);
    QTest::keyRelease(input::focused(), key, modifiers);
}

} // namespace

class ViewEditingTest : public FixtureTest {
    Q_OBJECT

public:
    ViewEditingTest()
        : FixtureTest({ .defaultPicture = true })
    {
    }

private slots:
    // ---- Editing ----

    void enteringTheContentAreaCreatesAndReloadsTodaysEntry()
    {
        fx.diary.ensureOwner(QStringLiteral("张三"));
        主界面 *v = fx.build();
        QVERIFY(!fx.hasEntry("张三", kTodayKey));
        QVERIFY(focus(v->日记内容));
        QVERIFY(fx.hasEntry("张三", kTodayKey));
        QCOMPARE(fx.storedField("张三", kTodayKey, store::标题), QString());
        QCOMPARE(v->日记内容->toPlainText(), QString());
        QCOMPARE(v->日记标题V(), QString());
        QCOMPARE(v->sig, 主界面::get_sig(QStringLiteral("\n")));
    }

    void typedTextIsStoredWithOneLineFeed()
    {
        fx.diary.ensureOwner(QStringLiteral("张三"));
        主界面 *v = fx.build();
        QVERIFY(focus(v->日记内容));
        QTest::keyClicks(v->日记内容, QStringLiteral("abc"));
        QCOMPARE(fx.storedField("张三", kTodayKey, store::内容), QStringLiteral("abc\n"));
        // Shown again, the line feed is a trailing empty line; the next key
        // stores it with a second one.
        v->show_diary(kTodayKey);
        QVERIFY(focus(v->日记标题_Entry));
        QVERIFY(focus(v->日记内容));
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("abc\n"));
        QTest::keyClick(v->日记内容, Qt::Key_Shift);
        QCOMPARE(fx.storedField("张三", kTodayKey, store::内容), QStringLiteral("abc\n\n"));
    }

    void titleKeysAreStored()
    {
        fx.diary.ensureOwner(QStringLiteral("张三"));
        主界面 *v = fx.build();
        QVERIFY(focus(v->日记标题_Entry));
        QCOMPARE(v->日记标题V(), QString());
        QTest::keyClicks(v->日记标题_Entry, QStringLiteral("Rain"));
        QCOMPARE(fx.storedField("张三", kTodayKey, store::标题), QStringLiteral("Rain"));
    }

    void dateTextThatIsNotAKeyStoresNothing()
    {
        fx.diary.ensureOwner(QStringLiteral("张三"));
        主界面 *v = fx.build();
        v->setcurrent_dateV(QStringLiteral("2024年1月5日"));
        QVERIFY(focus(v->日记内容));
        QVERIFY(fx.hasEntry("张三", "2024-01-05"));
        QTest::keyClicks(v->日记内容, QStringLiteral("x"));
        QCOMPARE(fx.storedField("张三", "2024-01-05", store::内容), QString());
        QVERIFY(!fx.hasEntry("张三", "2024年1月5日"));
    }

    void keyTypedOverANonEntryTextReloadsFirst_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("placeholders") << "placeholders";
        QTest::newRow("about") << "about";
        QTest::newRow("welcome") << "welcome";
    }

    void keyTypedOverANonEntryTextReloadsFirst()
    {
        QFETCH(QString, what);
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024-11-17"), QString(), QString());
        fx.addEntry(QStringLiteral("张三"), kTodayKey, QString(), QString());
        主界面 *v = fx.build();
        QVERIFY(focus(v->日记内容));
        // Redrawn while the focus stays in the area.
        if (what == QLatin1String("placeholders"))
            v->show_diary(kTodayKey);
        else if (what == QLatin1String("about"))
            v->about();
        else
            v->show_diary(QStringLiteral("2024-11-16"));
        QVERIFY(v->日记内容->hasFocus());
        const QString key = what == QLatin1String("welcome") ? QStringLiteral("2024-11-16") : kTodayKey;
        QVERIFY(v->日记内容->toPlainText() != QString());
        QTest::keyClicks(v->日记内容, QStringLiteral("z"));
        QCOMPARE(fx.storedField("张三", key, store::内容), QStringLiteral("z\n"));
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("z"));

        v->show_diary(key);
        v->show_diary(QStringLiteral("2024-11-17")); // placeholders again
        QVERIFY(v->日记标题_Entry->text() == QStringLiteral("日记标题"));
        QVERIFY(focus(v->日记标题_Entry));
        v->show_diary(QStringLiteral("2024-11-17"));
        QTest::keyClicks(v->日记标题_Entry, QStringLiteral("T"));
        QCOMPARE(fx.storedField("张三", "2024-11-17", store::标题), QStringLiteral("T"));
    }

    void aboutTextShowsAndIsNeverStored()
    {
        fx.addEntry(QStringLiteral("张三"), kTodayKey, "t", "mine\n");
        主界面 *v = fx.build();
        QVERIFY(focus(v->日记内容));
        const QString titleBefore = v->日记标题V();
        v->about();
        const QString about = v->日记内容->toPlainText();
        QVERIFY(about.startsWith(
            QStringLiteral("\n        软件名称：Voranel日记软件\n        简   称：日记_Voranel\n")));
        QVERIFY(about.contains(QStringLiteral("\n        版本号：V2.0\n        完成时间：2024年11月18日\n")));
        QVERIFY(about.endsWith(QStringLiteral("\n        ")));
        QCOMPARE(v->日记标题V(), titleBefore);
        QTest::keyClick(v->日记内容, Qt::Key_Shift); // a release without a change
        QCOMPARE(fx.storedField("张三", kTodayKey, store::内容), QStringLiteral("mine\n"));
        v->undo();
        QCOMPARE(fx.storedField("张三", kTodayKey, store::内容), QStringLiteral("mine\n"));
    }

    void inputMethodCommitIsStoredAndEndsAStep()
    {
        fx.diary.ensureOwner(QStringLiteral("张三"));
        主界面 *v = fx.build();
        QVERIFY(focus(v->日记内容));
        QInputMethodEvent preedit(QStringLiteral("ri"), {});
        QCoreApplication::sendEvent(v->日记内容, &preedit);
        QCOMPARE(fx.storedField("张三", kTodayKey, store::内容), QString());
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("日记"));
        QCoreApplication::sendEvent(v->日记内容, &commit);
        QCOMPARE(fx.storedField("张三", kTodayKey, store::内容), QStringLiteral("日记\n"));
        QInputMethodEvent commit2;
        commit2.setCommitString(QStringLiteral("很好"));
        QCoreApplication::sendEvent(v->日记内容, &commit2);
        QCOMPARE(fx.storedField("张三", kTodayKey, store::内容), QStringLiteral("日记很好\n"));
        v->undo();
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("日记"));

        // The title box stores a commit too.
        QVERIFY(focus(v->日记标题_Entry));
        QInputMethodEvent titleCommit;
        titleCommit.setCommitString(QStringLiteral("晴"));
        QCoreApplication::sendEvent(v->日记标题_Entry, &titleCommit);
        QCOMPARE(fx.storedField("张三", kTodayKey, store::标题), QStringLiteral("晴"));
    }

    void textChangedWithoutAKeyIsStoredAtOnce()
    {
        fx.diary.ensureOwner(QStringLiteral("张三"));
        主界面 *v = fx.build();
        QVERIFY(focus(v->日记内容));
        QTest::keyClicks(v->日记内容, QStringLiteral("ab"));
        QApplication::clipboard()->setText(QStringLiteral("粘贴"));
        v->日记内容->paste(); // as from the context menu or a middle click
        QCOMPARE(fx.storedField("张三", kTodayKey, store::内容), QStringLiteral("ab粘贴\n"));
        QTextCursor pasted = v->日记内容->textCursor();
        pasted.setPosition(2);
        pasted.setPosition(4, QTextCursor::KeepAnchor);
        v->日记内容->setTextCursor(pasted);
        v->日记内容->cut();
        QCOMPARE(fx.storedField("张三", kTodayKey, store::内容), QStringLiteral("ab\n"));
        v->undo(); // the cut was its own step
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("ab粘贴"));
    }

    void focusComingBackReloadsTheEntry()
    {
        fx.addEntry(QStringLiteral("张三"), kTodayKey, "t", "first\n");
        主界面 *v = fx.build();
        QVERIFY(focus(v->日记内容));
        // The entry changes behind the area (e.g. through another window).
        fx.diary.setField(
            QStringLiteral("张三"), kTodayKey, store::内容, QStringLiteral("second\n"));
        QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QCoreApplication::sendEvent(v->日记内容, &back);
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("second\n"));
        QCOMPARE(v->sig, 主界面::get_sig(QStringLiteral("second\n\n")));
    }

    // ---- Leaving the areas by keyboard ----

    // Tab types a tab into the content area; Ctrl+Tab and Ctrl+Shift+Tab
    // leave it, forwards to the picture area and backwards to the control
    // before it (from which Tab comes back), and store nothing but what was
    // typed.
    void ctrlTabLeavesTheContentArea_data()
    {
        QTest::addColumn<bool>("forwards");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Ctrl+Tab") << true << int(Qt::Key_Tab) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+Shift+Tab")
            << false << int(Qt::Key_Backtab) << int(Qt::ControlModifier | Qt::ShiftModifier);
        QTest::newRow("Ctrl+Shift+Tab as Tab")
            << false << int(Qt::Key_Tab) << int(Qt::ControlModifier | Qt::ShiftModifier);
    }
    void ctrlTabLeavesTheContentArea()
    {
        QFETCH(bool, forwards);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        fx.addEntry(QStringLiteral("张三"), kTodayKey, "t", "");
        主界面 *v = fx.build();
        QVERIFY(focus(v->日记内容));
        input::keys(QStringLiteral("ab"));
        input::key(Qt::Key_Tab);
        input::keys(QStringLiteral("c"));
        QCOMPARE(fx.storedField("张三", kTodayKey, store::内容), QStringLiteral("ab\tc\n"));

        keyAsTheServerSendsIt(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QWidget *left = input::focused();
        QVERIFY(left);
        QVERIFY(left != v->日记内容);
        QCOMPARE(left->window(), v->master);
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("ab\tc"));
        QCOMPARE(fx.storedField("张三", kTodayKey, store::内容), QStringLiteral("ab\tc\n"));
        QCOMPARE(fx.storedField("张三", kTodayKey, store::标题), QStringLiteral("t"));
        if (forwards) {
            QCOMPARE(left, v->pic_text);
        } else {
            input::tab();
            QCOMPARE(input::focused(), v->日记内容);
        }
    }

    // The picture area comes after the content area: reached forwards, and
    // left again both ways with Ctrl+Tab and Ctrl+Shift+Tab although its own
    // Tab types into it.
    void pictureAreaIsReachedAndLeftByKeyboard()
    {
        fx.addEntry(QStringLiteral("张三"), kTodayKey, "t", "text\n");
        主界面 *v = fx.build();
        QVERIFY(focus(v->日记内容));
        keyAsTheServerSendsIt(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(input::focused(), v->pic_text);
        keyAsTheServerSendsIt(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(input::focused(), v->日记内容);
        keyAsTheServerSendsIt(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(input::focused(), v->pic_text);
        keyAsTheServerSendsIt(Qt::Key_Tab, Qt::ControlModifier);
        QVERIFY(input::focused() != v->pic_text);
        QVERIFY(input::focused() != v->日记内容);
        QCOMPARE(input::focused()->window(), v->master);
        // Stored is what the area shows (with its one final line feed), no tab.
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("text\n"));
        QCOMPARE(fx.storedField("张三", kTodayKey, store::内容), v->contentText());
    }

    // The entry goes from the diary while the person writes in it (a merge of
    // what another computer did, another window): the next key brings it
    // back with what the title box and the content area show, as the focus
    // reload makes it, instead of storing nothing.
    void keyAfterTheEntryWentBringsItBack_data()
    {
        QTest::addColumn<bool>("inTitle");
        QTest::newRow("content area") << false;
        QTest::newRow("title box") << true;
    }
    void keyAfterTheEntryWentBringsItBack()
    {
        QFETCH(bool, inTitle);
        fx.addEntry(QStringLiteral("张三"), kTodayKey, QStringLiteral("晴"), QStringLiteral("早上\n"));
        主界面 *v = fx.build();
        QVERIFY(focus(inTitle ? static_cast<QWidget *>(v->日记标题_Entry) : v->日记内容));
        QVERIFY(fx.diary.removeEntry(QStringLiteral("张三"), kTodayKey));
        input::key(Qt::Key_End, inTitle ? Qt::NoModifier : Qt::ControlModifier);
        input::keys(QStringLiteral("x"));
        QVERIFY(fx.hasEntry("张三", kTodayKey));
        QCOMPARE(fx.storedField("张三", kTodayKey, store::标题),
            inTitle ? QStringLiteral("晴x") : QStringLiteral("晴"));
        QCOMPARE(fx.storedField("张三", kTodayKey, store::内容),
            inTitle ? QStringLiteral("早上\n") : QStringLiteral("早上\nx\n"));
        QCOMPARE(v->日记标题V(), fx.storedField("张三", kTodayKey, store::标题));
        QCOMPARE(fx.keysOf("张三"), QStringList { kTodayKey });
    }

    // With no owner at all, the name is asked for as the title box or the
    // content area takes the focus, before a key can be typed: every key then
    // lands in the entry under that name, and nothing is asked again.
    void ownerIsAskedForBeforeTheFirstKey_data()
    {
        QTest::addColumn<bool>("inTitle");
        QTest::newRow("content area") << false;
        QTest::newRow("title box") << true;
    }
    void ownerIsAskedForBeforeTheFirstKey()
    {
        QFETCH(bool, inTitle);
        主界面 *v = fx.build();
        QWidget *field = inTitle ? static_cast<QWidget *>(v->日记标题_Entry) : v->日记内容;
        fx.dialogs.promptAnswers = { QStringLiteral(" 王五 ") };
        QVERIFY(focus(field));
        QCOMPARE(fx.dialogs.of(Kind::Prompt).size(), 1);
        QCOMPARE(fx.dialogs.of(Kind::Prompt)[0].title, QStringLiteral("主人姓名"));
        QCOMPARE(v->主人姓名V(), QStringLiteral("王五"));
        QVERIFY(fx.hasEntry("王五", kTodayKey));

        input::keys(QStringLiteral("abc"));
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(fx.storedField("王五", kTodayKey, inTitle ? store::标题 : store::内容),
            inTitle ? QStringLiteral("abc") : QStringLiteral("abc\n"));
        QCOMPARE(fx.dialogs.of(Kind::Prompt).size(), 1);
        QVERIFY(fx.diary.日记_dict().find(QString()) == fx.diary.日记_dict().end());
        QCOMPARE(fx.diary.日记_dict().begin()->first, QStringLiteral("王五"));
    }

    // Declined, the question leaves the focus in the owner box, where a name
    // is given: the keys typed next are there, nothing is stored, and nothing
    // is asked again until the person comes back into the entry.
    void declinedOwnerQuestionLeavesTheKeysInTheOwnerBox()
    {
        主界面 *v = fx.build();
        fx.dialogs.promptAnswers = { std::nullopt };
        v->日记内容->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(v->master));
        v->日记内容->setFocus(Qt::MouseFocusReason);
        QCOMPARE(fx.dialogs.of(Kind::Prompt).size(), 1);
        QVERIFY(input::hasFocus(v->主人姓名));
        QCOMPARE(v->日记标题V(), kWelcomeTitle);
        input::keys(QStringLiteral("ab"));
        QCOMPARE(v->主人姓名V(), QStringLiteral("ab"));
        QCOMPARE(fx.dialogs.of(Kind::Prompt).size(), 1);
        QVERIFY(!fx.hasEntry(QString(), kTodayKey));

        // Return makes the name an owner; into the content area, the keys go
        // to the entry under it without a question.
        input::key(Qt::Key_Return);
        QVERIFY(focus(v->日记内容));
        input::keys(QStringLiteral("c"));
        QCOMPARE(fx.storedField("ab", kTodayKey, store::内容), QStringLiteral("c\n"));
        QCOMPARE(fx.dialogs.of(Kind::Prompt).size(), 1);
    }

    // ---- Combo boxes ----

    void returnInTheBoxesAddsNoValueAndPicksNothing()
    {
        fx.addEntry(QStringLiteral("张三"), kTodayKey, "t", "x\n");
        主界面 *v = fx.build();
        for (QComboBox *box : { v->主人姓名, v->current_date }) {
            QSignalSpy picked(box, &QComboBox::activated);
            QVERIFY(input::typeInto(box, QStringLiteral("Neu")));
            int values = box->count();
            input::key(Qt::Key_Return);
            QCOMPARE(box->count(), values);
            // The keypad's Enter too (Return in the owner box moved the focus on).
            QVERIFY(input::clickInto(box));
            values = box->count();
            input::key(Qt::Key_Enter, Qt::KeypadModifier);
            QCOMPARE(box->count(), values);
            QCOMPARE(picked.count(), 0);
            // Return in the date box shows the day the text names (today here) under its key.
            QCOMPARE(box->currentText(), box == v->current_date ? kTodayKey : QStringLiteral("Neu"));
        }
    }
};

QTEST_MAIN(ViewEditingTest)
#include "tst_view_editing.moc"
