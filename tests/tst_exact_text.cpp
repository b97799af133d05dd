// What a person wrote comes back exactly: characters of a stored title and
// text that the person did not touch (carriage returns, no-break spaces, line
// and paragraph separators, tabs, ideographic spaces, characters above U+FFFF,
// other control characters) survive display, typing, pasting, cutting and
// undo, and reach the store file unchanged. Keys go to the focus widget after
// a real focus change, as the window system sends them.

#include "fixture.h"

#include "store/json_reader.h"
#include "window_kit/exact_text.h"

#include <QClipboard>
#include <QMimeData>
#include <QTextCursor>
#include <QWindow>

using namespace fixture;

namespace {

const QString kOwner = QStringLiteral("张三");

// Every UTF-16 unit, so that a failure shows what differs.
QString units(const QString &s)
{
    QStringList out;
    for (QChar c : s)
        out << (c.unicode() >= 0x20 && c.unicode() < 0x7f
                ? QString(c)
                : QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')));
    return out.join(u' ');
}

#define COMPARE_EXACTLY(actual, expected)                                                                    \
    do {                                                                                                     \
        const QString a_ = (actual);                                                                         \
        const QString e_ = (expected);                                                                       \
        QVERIFY2(a_ == e_,                                                                                   \
            qPrintable(QStringLiteral("\n   actual: %1\n expected: %2").arg(units(a_), units(e_))));         \
    } while (false)

// How many presses of the Right key take the cursor over `text` in a text
// area: what the document (not the program) counts as its cursor steps.
int rightPressesOver(const QString &text)
{
    QTextDocument document;
    document.setPlainText(text);
    QTextCursor cursor(&document);
    int presses = 0;
    while (cursor.movePosition(QTextCursor::NextCharacter))
        ++presses;
    return presses;
}

void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int times = 1)
{
    for (int i = 0; i < times; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
}

void type(const QString &text)
{
    QTest::keyClicks(QApplication::focusWidget(), text);
}

// Text committed by an input method, as Chinese is typed.
void commit(const QString &text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(QApplication::focusWidget(), &event);
}

// The special characters and mixes of them, as stored texts may hold them.
void specialCharacterRows()
{
    QTest::addColumn<QString>("special");
    QTest::newRow("CR") << QStringLiteral("\r");
    QTest::newRow("CR LF") << QStringLiteral("\r\n");
    QTest::newRow("LF CR") << QStringLiteral("\n\r");
    QTest::newRow("no-break space") << QStringLiteral("\u00a0");
    QTest::newRow("line separator") << QStringLiteral("\u2028");
    QTest::newRow("paragraph separator") << QStringLiteral("\u2029");
    QTest::newRow("tab") << QStringLiteral("\t");
    QTest::newRow("ideographic space") << QStringLiteral("\u3000");
    QTest::newRow("above U+FFFF") << QStringLiteral("\U0001F600\U00020000");
    QTest::newRow("control characters")
        << QString(QChar(0x01)) + QChar(0x0b) + QChar(0x0c) + QChar(0x1f) + QChar(0x7f) + QChar(0x85);
    QTest::newRow("NUL") << QString(QChar(0));
    QTest::newRow("frame marks") << QStringLiteral("\ufdd0\ufdd1");
    QTest::newRow("byte-order mark, object mark") << QStringLiteral("\ufeff\ufffc");
    QTest::newRow("what the issue saw") << QStringLiteral("第一行\r\n第二行\u00a0空格\u2028分行\u2029段落");
    QTest::newRow("all at once") << QStringLiteral("\r\n\u00a0\r\u2028\u2029\t\u3000\U0001F600\ufdd0")
            + QChar(0x0b) + QStringLiteral("\n\r\n");
}

} // namespace

class ExactTextTest : public FixtureTest {
    Q_OBJECT

public:
    ExactTextTest()
        : FixtureTest(kViewSetup)
    {
    }

private:
    // The stored entry of today as the store file on disk holds it.
    QString onDisk(const QString &field)
    {
        const store::DiaryReadResult read = store::readDiary(files::read(fx.diary.data_path()));
        if (read.status != store::ReadStatus::Ok)
            return QStringLiteral("<unreadable>");
        const auto owner = read.diary.find(kOwner);
        if (owner == read.diary.end())
            return QStringLiteral("<no owner>");
        const auto entry = owner->second.find(kTodayKey);
        return entry == owner->second.end() ? QStringLiteral("<no entry>")
                                            : store::fieldText(entry->second, field);
    }

private slots:

    // The area relies on how a text document holds a plain text; Qt's own
    // document is the judge.
    void documentHoldsTheFormTheAreaExpects_data() { specialCharacterRows(); }
    void documentHoldsTheFormTheAreaExpects()
    {
        QFETCH(QString, special);
        const QString text = QStringLiteral("a") + special + QStringLiteral("b") + special;
        QTextDocument document;
        document.setPlainText(text);
        QCOMPARE(document.toRawText(), view::documentForm(text));
        // Inserted into the middle of a document, too.
        document.setPlainText(QStringLiteral("xy"));
        QTextCursor(&document).insertText(QString());
        QTextCursor cursor(&document);
        cursor.setPosition(1);
        cursor.insertText(text);
        QCOMPARE(document.toRawText(), view::documentForm(QStringLiteral("x") + text + QStringLiteral("y")));
    }

    // Shown, typed into, pasted into, cut from, undone, closed: the store file
    // holds exactly what the person did to the stored title and text.
    void untouchedCharactersSurviveEditing_data() { specialCharacterRows(); }
    void untouchedCharactersSurviveEditing()
    {
        QFETCH(QString, special);
        const QString title = QStringLiteral("题") + special + QStringLiteral("目");
        const QString head = QStringLiteral("开头") + special;
        const QString text = head + QStringLiteral("中间") + special + QStringLiteral("结尾\r\n");
        fx.addEntry(kOwner, kTodayKey, title, text);
        主界面 *v = fx.build();
        QVERIFY(v);
        QCOMPARE(v->日记标题V(), title);

        // Into the content area: the entry as stored, nothing stored anew.
        QVERIFY(focus(v->日记内容));
        QCOMPARE(QApplication::focusWidget(), v->日记内容);
        COMPARE_EXACTLY(fx.storedField(kOwner, kTodayKey, store::内容), text);

        // Typed at the end: the area's text and one line feed (the stored
        // text's own CR LF stays in front of it).
        press(Qt::Key_End, Qt::ControlModifier);
        type(QStringLiteral("x"));
        QString expected = text + QStringLiteral("x");
        COMPARE_EXACTLY(fx.storedField(kOwner, kTodayKey, store::内容), expected + QStringLiteral("\n"));

        // Typed right after the first special characters, Chinese through the
        // input method, then a new line with Return and one with Shift+Return.
        press(Qt::Key_Home, Qt::ControlModifier);
        press(Qt::Key_Right, Qt::NoModifier, rightPressesOver(head));
        type(QStringLiteral("y"));
        commit(QStringLiteral("写"));
        press(Qt::Key_Return);
        press(Qt::Key_Return, Qt::ShiftModifier);
        const QString typed = QStringLiteral("y写\n\n");
        expected.insert(head.size(), typed);
        COMPARE_EXACTLY(fx.storedField(kOwner, kTodayKey, store::内容), expected + QStringLiteral("\n"));

        // A paste brings its own special characters in as they were.
        const QString pasted = special + QStringLiteral("贴\r\n") + special;
        QApplication::clipboard()->setText(pasted);
        press(Qt::Key_V, Qt::ControlModifier);
        const QString beforePaste = expected;
        expected.insert(head.size() + typed.size(), pasted);
        COMPARE_EXACTLY(fx.storedField(kOwner, kTodayKey, store::内容), expected + QStringLiteral("\n"));

        // Undo takes the paste back; the next key stores what is then shown.
        press(Qt::Key_Z, Qt::ControlModifier);
        COMPARE_EXACTLY(v->contentText(), beforePaste + QStringLiteral("\n"));
        type(QStringLiteral("z"));
        expected = beforePaste;
        expected.insert(head.size() + typed.size(), QStringLiteral("z"));
        COMPARE_EXACTLY(fx.storedField(kOwner, kTodayKey, store::内容), expected + QStringLiteral("\n"));

        // Cut the first special characters and paste them at the end: the
        // clipboard carries them exactly, and they arrive unchanged.
        press(Qt::Key_Home, Qt::ControlModifier);
        press(Qt::Key_Right, Qt::NoModifier, rightPressesOver(QStringLiteral("开头")));
        press(Qt::Key_Right, Qt::ShiftModifier,
            rightPressesOver(head) - rightPressesOver(QStringLiteral("开头")));
        press(Qt::Key_X, Qt::ControlModifier);
        COMPARE_EXACTLY(QApplication::clipboard()->text(), special);
        expected.remove(QStringLiteral("开头").size(), special.size());
        COMPARE_EXACTLY(fx.storedField(kOwner, kTodayKey, store::内容), expected + QStringLiteral("\n"));
        press(Qt::Key_End, Qt::ControlModifier);
        press(Qt::Key_V, Qt::ControlModifier);
        expected += special;
        COMPARE_EXACTLY(fx.storedField(kOwner, kTodayKey, store::内容), expected + QStringLiteral("\n"));

        // The title box: typed at its end, a paste, the box's own undo.
        QVERIFY(focus(v->日记标题_Entry));
        QCOMPARE(QApplication::focusWidget(), v->日记标题_Entry);
        press(Qt::Key_End);
        type(QStringLiteral("t"));
        QApplication::clipboard()->setText(pasted);
        press(Qt::Key_V, Qt::ControlModifier);
        COMPARE_EXACTLY(fx.storedField(kOwner, kTodayKey, store::标题), title + QStringLiteral("t") + pasted);
        press(Qt::Key_Z, Qt::ControlModifier);
        COMPARE_EXACTLY(fx.storedField(kOwner, kTodayKey, store::标题), title + QStringLiteral("t"));

        // Coming back reloads the stored text as it is, its final line feed
        // included (shown as a last empty line).
        QVERIFY(focus(v->日记内容));
        COMPARE_EXACTLY(v->contentText(), expected + QStringLiteral("\n\n"));
        COMPARE_EXACTLY(fx.storedField(kOwner, kTodayKey, store::内容), expected + QStringLiteral("\n"));

        // The close box writes the store: character for character.
        QPointer<QMainWindow> w = fx.mainWindow();
        w->windowHandle()->close();
        QTRY_VERIFY(w.isNull());
        COMPARE_EXACTLY(onDisk(store::标题), title + QStringLiteral("t"));
        COMPARE_EXACTLY(onDisk(store::内容), expected + QStringLiteral("\n"));
    }

    // A copy out of the area carries the stored characters, not the
    // document's form of them; pasted elsewhere in the area they stay.
    void copyAndPasteWithinTheAreaKeepEverything()
    {
        const QString text = QStringLiteral("甲\r\n乙\u00a0丙\u2028丁\r戊\U0001F600\n");
        fx.addEntry(kOwner, kTodayKey, QStringLiteral("t"), text);
        主界面 *v = fx.build();
        QVERIFY(focus(v->日记内容));
        press(Qt::Key_A, Qt::ControlModifier);
        press(Qt::Key_C, Qt::ControlModifier);
        COMPARE_EXACTLY(QApplication::clipboard()->text(), text);
        press(Qt::Key_End, Qt::ControlModifier);
        press(Qt::Key_V, Qt::ControlModifier);
        COMPARE_EXACTLY(fx.storedField(kOwner, kTodayKey, store::内容), text + text + QStringLiteral("\n"));
        // Dragged text arrives the same way as pasted text.
        QMimeData dropped;
        dropped.setText(QStringLiteral("\r\n\u2029\r"));
        press(Qt::Key_Home, Qt::ControlModifier);
        const QPoint start = v->日记内容->cursorRect().center();
        QDragEnterEvent enter(start, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(v->日记内容->viewport(), &enter);
        QDropEvent drop(start, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(v->日记内容->viewport(), &drop);
        COMPARE_EXACTLY(
            fx.storedField(kOwner, kTodayKey, store::内容), dropped.text() + text + text + QStringLiteral("\n"));
    }

    // Undo and redo move between the exact texts, and never past the text as
    // it was loaded.
    void undoAndRedoKeepTheStoredCharacters()
    {
        const QString text = QStringLiteral("a\r\nb\u00a0c\r");
        fx.addEntry(kOwner, kTodayKey, QStringLiteral("t"), text);
        主界面 *v = fx.build();
        QVERIFY(focus(v->日记内容));
        press(Qt::Key_End, Qt::ControlModifier);
        type(QStringLiteral("1"));
        type(QStringLiteral("2"));
        press(Qt::Key_Z, Qt::ControlModifier);
        COMPARE_EXACTLY(v->contentText(), text + QStringLiteral("1\n"));
        press(Qt::Key_Z, Qt::ControlModifier);
        press(Qt::Key_Z, Qt::ControlModifier);
        COMPARE_EXACTLY(v->contentText(), text + QStringLiteral("\n"));
        QCOMPARE(v->sig, 主界面::get_sig(text + QStringLiteral("\n")));
        press(Qt::Key_Y, Qt::ControlModifier);
        press(Qt::Key_Y, Qt::ControlModifier);
        COMPARE_EXACTLY(v->contentText(), text + QStringLiteral("12\n"));
        type(QStringLiteral("3"));
        COMPARE_EXACTLY(fx.storedField(kOwner, kTodayKey, store::内容), text + QStringLiteral("123\n"));
    }

    // Deleting what stands between a lone CR and a lone LF leaves the two
    // line breaks the area shows, and later keys land where the person sees
    // the cursor; the stored text holds exactly the characters left.
    void breaksThatComeTogetherStayApart()
    {
        fx.addEntry(kOwner, kTodayKey, QStringLiteral("t"), QStringLiteral("a\rb\nc"));
        主界面 *v = fx.build();
        QVERIFY(focus(v->日记内容));
        press(Qt::Key_Home, Qt::ControlModifier);
        press(Qt::Key_Right, Qt::NoModifier, 3);
        press(Qt::Key_Backspace);
        COMPARE_EXACTLY(fx.storedField(kOwner, kTodayKey, store::内容), QStringLiteral("a\r\nc\n"));
        QCOMPARE(v->日记内容->document()->blockCount(), 3);
        // The cursor stands on the empty line between the two breaks.
        type(QStringLiteral("y"));
        COMPARE_EXACTLY(fx.storedField(kOwner, kTodayKey, store::内容), QStringLiteral("a\ry\nc\n"));
        press(Qt::Key_End, Qt::ControlModifier);
        type(QStringLiteral("z"));
        press(Qt::Key_Home, Qt::ControlModifier);
        press(Qt::Key_Right, Qt::NoModifier, 2);
        type(QStringLiteral("x"));
        COMPARE_EXACTLY(fx.storedField(kOwner, kTodayKey, store::内容), QStringLiteral("a\rxy\ncz\n"));
    }

    // Return typed next to a lone CR of an old file: the lines the person
    // sees are the lines stored, and the next display shows them again (with
    // the one empty line the content text's final line feed adds).
    void typedBreaksNextToALoneCrShowAgain_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("rightPresses"); // from the start, to where the keys go
        QTest::addColumn<QString>("keys"); // '\n' is Return
        QTest::addColumn<QString>("expected"); // the stored text afterwards
        QTest::newRow("lone CR, Return after it")
            << QStringLiteral("甲\r乙") << 2 << QStringLiteral("\n") << QStringLiteral("甲\r\r\n乙\n");
        QTest::newRow("lone CR, Return before it")
            << QStringLiteral("甲\r乙") << 1 << QStringLiteral("\n") << QStringLiteral("甲\n\r乙\n");
        QTest::newRow("CR LF, Return after it")
            << QStringLiteral("甲\r\n乙") << 2 << QStringLiteral("\n") << QStringLiteral("甲\r\n\n乙\n");
        QTest::newRow("CR at end, Return at the end")
            << QStringLiteral("甲\r") << 2 << QStringLiteral("\n") << QStringLiteral("甲\r\r\n\n");
        QTest::newRow("CR then two Returns and text")
            << QStringLiteral("甲\r乙") << 2 << QStringLiteral("\n\nx") << QStringLiteral("甲\r\r\n\nx乙\n");
    }
    void typedBreaksNextToALoneCrShowAgain()
    {
        QFETCH(QString, stored);
        QFETCH(int, rightPresses);
        QFETCH(QString, keys);
        QFETCH(QString, expected);
        fx.addEntry(kOwner, kTodayKey, QStringLiteral("t"), stored);
        主界面 *v = fx.build();
        QVERIFY(focus(v->日记内容));
        press(Qt::Key_Home, Qt::ControlModifier);
        press(Qt::Key_Right, Qt::NoModifier, rightPresses);
        for (QChar c : keys) {
            if (c == u'\n')
                press(Qt::Key_Return);
            else
                type(QString(c));
        }
        const QString seen = v->日记内容->document()->toRawText();
        COMPARE_EXACTLY(fx.storedField(kOwner, kTodayKey, store::内容), expected);
        COMPARE_EXACTLY(view::documentForm(expected), seen + QChar(0x2029));

        // Shown again as the person comes back into the area, and after the close.
        QVERIFY(focus(v->日记标题_Entry));
        QVERIFY(focus(v->日记内容));
        COMPARE_EXACTLY(v->日记内容->document()->toRawText(), seen + QChar(0x2029));
        QPointer<QMainWindow> w = fx.mainWindow();
        w->windowHandle()->close();
        QTRY_VERIFY(w.isNull());
        COMPARE_EXACTLY(onDisk(store::内容), expected);
    }

    // A title longer than a line edit holds by default is kept whole.
    void longTitleIsKeptWhole()
    {
        const QString title = QString(40000, QLatin1Char('x')) + QStringLiteral("\r\n");
        fx.addEntry(kOwner, kTodayKey, title, QStringLiteral("t\n"));
        主界面 *v = fx.build();
        QVERIFY(focus(v->日记标题_Entry));
        press(Qt::Key_End);
        type(QStringLiteral("y"));
        COMPARE_EXACTLY(fx.storedField(kOwner, kTodayKey, store::标题), title + QStringLiteral("y"));
    }

    // The picture title box shows the file's name as it is; renamed after the
    // counter was taken away, the file keeps every character the person left.
    void pictureTitleKeepsTheFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("tab") << QStringLiteral("湖\t边");
        QTest::newRow("CR LF") << QStringLiteral("湖\r\n边");
        QTest::newRow("no-break space") << QStringLiteral("湖\u00a0边");
        QTest::newRow("line separator") << QStringLiteral("湖\u2028边");
        QTest::newRow("ideographic space") << QStringLiteral("湖\u3000边");
        QTest::newRow("above U+FFFF") << QStringLiteral("湖\U0001F600边");
        QTest::newRow("backslash") << QStringLiteral("湖\\边");
        QTest::newRow("control character") << QStringLiteral("湖") + QChar(0x01) + QStringLiteral("边");
    }
    void pictureTitleKeepsTheFileName()
    {
        QFETCH(QString, name);
        fx.addEntry(kOwner, kTodayKey, QStringLiteral("t"), QStringLiteral("x\n"));
        const QString folder = fx.dataFolder(kOwner + QStringLiteral("/2024年11月18日"));
        QVERIFY(writeImage(folder + QLatin1Char('/') + name + QStringLiteral(".png"), Qt::red));
        主界面 *v = fx.build();
        COMPARE_EXACTLY(v->图片标题V(), name + QStringLiteral("(1-1)"));

        QVERIFY(focus(v->图片标题_Entry));
        QCOMPARE(QApplication::focusWidget(), v->图片标题_Entry);
        press(Qt::Key_End);
        press(Qt::Key_Backspace, Qt::NoModifier, 5);
        type(QStringLiteral("x"));
        press(Qt::Key_Return);
        QCOMPARE(files::namesIn(folder), QStringList { name + QStringLiteral("x.png") });
        COMPARE_EXACTLY(v->pic_list.value(0), QDir(folder).absoluteFilePath(name + QStringLiteral("x.png")));
    }
};

QTEST_MAIN(ExactTextTest)
#include "tst_exact_text.moc"
