// A diary made into a book: which entries, in which order, and each format
// read back as a reader would (the PDF through poppler's tools, the HTML
// through an XML reader), with cancelled and failed exports leaving nothing.

#include "export_fixture.h"
#include "files.h"

#include "export/book.h"
#include "export/own_files.h"
#include "export/pdf_book.h"
#include "store/clock.h"
#include "store/dates.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <unistd.h>

using namespace exportfixture;

namespace {

// The keys in the book's own order, so one comparison with an expected list checks both which
// entries were chosen and how they were sorted.
QStringList keysOf(const book::Book &b)
{
    QStringList keys;
    for (const book::Entry &e : b.entries)
        keys << e.key;
    return keys;
}

// Positions of the texts in `haystack`, which must all be there.
QList<qsizetype> positions(const QString &haystack, const QStringList &needles)
{
    // A text that is missing gives -1 here instead of failing. It is ascending() that turns the -1
    // into a failure, so the two belong together. Only the first occurrence of a text counts, so a
    // needle that also stands earlier in the haystack, such as a date on the title page, would
    // give a misleading position.
    QList<qsizetype> at;
    for (const QString &n : needles)
        at << haystack.indexOf(n);
    return at;
}

// True when each position is present and strictly greater than the one before. {5, 9, 20} passes;
// {5, 9, 9} fails because two texts cannot start at the same place, and {-1, 4} fails because the
// first text was not found. An empty list passes.
bool ascending(const QList<qsizetype> &at)
{
    for (qsizetype i = 0; i < at.size(); ++i) {
        if (at[i] < 0 || (i > 0 && at[i] <= at[i - 1]))
            return false;
    }
    return true;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase first; a slot
// named like a test plus "_data" fills the table of rows for that test. The members below are
// shared by all tests, so a test that wants a different diary works on a copy or builds its own,
// and exports go to a temporary folder that each test makes for itself.
class ExportTest : public QObject {
    Q_OBJECT

private:
    // Shared by the tests, which must leave it as it is: the expected orders, the count of 5
    // entries and the span of days are all written out against it.
    store::Diary m_diary = diary();
    // The base folder of the pictures, filled in initTestCase and handed to each book by
    // everything().
    QTemporaryDir m_data;
    // Must stay declared before m_usingClock, because members are initialised in the order of
    // declaration and the scope is built from this clock. With the day fixed at 18 November 2024,
    // the entry of 2099-01-01 lies in the future whenever the tests are run.
    store::FixedClock m_clock { store::Moment { QDate(2024, 11, 18), 10, 0, 0, 0 } };
    const store::ClockScope m_usingClock { m_clock }; // for the whole run
    // A home whose data folder was moved out of the default one.
    QTemporaryDir m_home;
    // The default folder keeps the backup, the journal and the pointer file, while the store and
    // the pictures lie in movedDataFolder(). Both must be refused as export targets, which is why
    // ownFilesRefused() passes both.
    QString defaultFolder() const { return m_home.filePath(QStringLiteral("Orvo_fold/日记_Voranel_data")); }
    QString movedDataFolder() const { return m_home.filePath(QStringLiteral("数据")); }

    // A book of the whole diary of kOwner. No first or last day is set, so the to-do of 2099 is in
    // it as well: 5 entries in all.
    book::Book everything(book::Order order = book::Order::ByDate, bool pictures = true)
    {
        book::Options o;
        o.owner = kOwner;
        o.order = order;
        o.pictures = pictures;
        o.pictureBase = m_data.path();
        return book::selectEntries(m_diary, o);
    }

    // Writes the book and returns the target's path (in a fresh folder).
    QString write(QTemporaryDir &out, const book::Book &b, book::Format format, const QString &name,
        book::Result *result = nullptr)
    {
        const QString target = out.filePath(name);
        // A failed export only prints a warning here, and the path comes back all the same. A test
        // that must tell success from failure passes `result`; the others notice when they read
        // the output. Tests that expect a failure call book::writeBook directly and so print no
        // warning.
        const book::Result r = book::writeBook(b, format, target);
        if (result)
            *result = r;
        if (!r.ok)
            qWarning("export failed: %s", qPrintable(r.error));
        return target;
    }

private slots:
    // Runs once before the other tests. When a check fails here, Qt Test does not go on to them,
    // so they can rely on these folders, files and links being there.
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        QVERIFY(writePictures(m_data.path()));

        QVERIFY(m_home.isValid());
        // The home is laid out like one whose data was moved: the store and the pictures in the
        // moved folder, the other files in the default folder, and back_path.txt there holding the
        // moved folder's path as UTF-8.
        const QString store = movedDataFolder() + QStringLiteral("/日记数据_dict.txt");
        QVERIFY(files::write(store, "{}"));
        QVERIFY(writePictures(movedDataFolder()));
        for (const QString &name :
            { QStringLiteral("日记数据_dict(备份).txt"), QStringLiteral("日记数据_dict.journal") })
            QVERIFY(files::write(defaultFolder() + QLatin1Char('/') + name, "{}"));
        QVERIFY(files::write(defaultFolder() + QStringLiteral("/back_path.txt"), movedDataFolder().toUtf8()));
        // The folder for the links has to exist first, since making a link does not create its
        // parent.
        QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("别处"))));
        // Four ways to reach the data folder under another name: a link to the folder, a link to
        // the store, a link whose target does not exist yet, and a hard link.
        QVERIFY(QFile::link(movedDataFolder(), m_home.filePath(QStringLiteral("别处/数据的链接"))));
        QVERIFY(QFile::link(store, m_home.filePath(QStringLiteral("别处/日记的链接.txt"))));
        // The target does not exist, so the link dangles. Writing through it would still create a
        // new file inside the data folder, so a check that only looks at existing files would miss
        // it.
        QVERIFY(QFile::link(m_home.filePath(QStringLiteral("数据/还没有.txt")),
            m_home.filePath(QStringLiteral("别处/悬空的链接.txt"))));
        // QFile::link makes symbolic links on Unix, so the hard link needs the system call, which
        // returns 0 on success. A hard link has no target path to follow: only the identity of the
        // file itself shows that it is the store.
        QVERIFY(::link(QFile::encodeName(store).constData(),
                    QFile::encodeName(m_home.filePath(QStringLiteral("别处/硬链接.txt"))).constData())
            == 0);
    }

    // ---- Which entries, in which order ----

    void selection_data()
    {
        // An empty `from` or `to` means no bound on that side. The bounds are given as text, so
        // the rows also test store::readDateText.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("all, by date: the to-do last") << QString() << QString() << false << kDateOrder;
        QTest::newRow("all, as stored") << QString() << QString() << true << kStoredOrder;
        // Both ends cut something off: 2023-12-31 lies one day before the range and 2099-01-01
        // long after it.
        QTest::newRow("a year leaves out the to-do")
            << QStringLiteral("2024-01-01") << QStringLiteral("2024-12-31") << false
            << QStringList { "2024-01-05", "2024-02-01", "2024-03-10" };
        // The bounds are themselves days with entries, so both must be in the result. The second
        // is written with full-width digits and slashes and still has to be read as 2024-02-01.
        QTest::newRow("from-to, both days included, any spelling")
            << QStringLiteral("2024年1月5日") << QStringLiteral("２０２４/２/１") << false
            << QStringList { "2024-01-05", "2024-02-01" };
        QTest::newRow("from only reaches the to-do")
            << QStringLiteral("2024.3.1") << QString() << false << QStringList { "2024-03-10", "2099-01-01" };
        // By date 2023-12-31 would come first; here 2024-01-05 does, which shows that a range only
        // drops entries and does not sort them.
        QTest::newRow("to only, as stored")
            << QString() << QStringLiteral("2024-1-31") << true << QStringList { "2024-01-05", "2023-12-31" };
        // A range without entries gives an empty book, not a failure.
        QTest::newRow("an empty range")
            << QStringLiteral("2020-1-1") << QStringLiteral("2020-12-31") << false << QStringList();
    }

    void selection()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, stored);
        QFETCH(QStringList, keys);
        book::Options o;
        o.owner = kOwner;
        // The option is set only when the row gives a text, so an empty one leaves it at its
        // default, the open end.
        if (!from.isEmpty())
            o.from = store::readDateText(from);
        if (!to.isEmpty())
            o.to = store::readDateText(to);
        o.order = stored ? book::Order::AsStored : book::Order::ByDate;
        QCOMPARE(keysOf(book::selectEntries(m_diary, o)), keys);
    }

    // Keys that name no day come after the dated ones and only without a range.
    void keysThatNameNoDay()
    {
        // A copy, since the entry added below would upset the other tests.
        store::Diary d = m_diary;
        store::Entry e;
        e[store::标题] = QStringLiteral("无日期");
        d[kOwner][QStringLiteral("随便")] = e;
        book::Options o;
        o.owner = kOwner;
        const book::Book all = book::selectEntries(d, o);
        QCOMPARE(keysOf(all), kDateOrder + QStringList { QStringLiteral("随便") });
        // With no day to write out, the heading is the key itself.
        QCOMPARE(book::entryHeading(all.entries.back()), QStringLiteral("随便"));
        // This bound lies before every dated entry, the earliest being 2023-12-31, so the only
        // thing it can remove is the key that names no day.
        o.from = QDate(2000, 1, 1);
        QVERIFY(!keysOf(book::selectEntries(d, o)).contains(QStringLiteral("随便")));
    }

    void headings()
    {
        // Month and day carry no leading zero: 2024-01-05 becomes 1月5日. Sunday is written 星期日,
        // which the next check pins down.
        QCOMPARE(book::dateHeading(QDate(2024, 1, 5)), QStringLiteral("2024年1月5日 星期五"));
        QCOMPARE(book::dateHeading(QDate(2024, 11, 17)), QStringLiteral("2024年11月17日 星期日"));
        const book::Book b = everything();
        // No range was asked for, so the span runs from the first entry's day to the last one's,
        // here with the to-do of 2099 at its end.
        QCOMPARE(book::rangeText(b), QStringLiteral("2023年12月31日 至 2099年1月1日"));
        QCOMPARE(book::countText(b), QStringLiteral("共 5 篇日记"));
    }

    void formatsByName()
    {
        // The ending is matched whatever its case, and a path without one gives no format rather
        // than a default. formatOfName, in contrast, takes the bare name of a format.
        QCOMPARE(book::formatOfPath(QStringLiteral("/a/b.PDF")), book::Format::Pdf);
        QCOMPARE(book::formatOfPath(QStringLiteral("b.htm")), book::Format::Html);
        QCOMPARE(book::formatOfPath(QStringLiteral("b.txt")), book::Format::Text);
        QCOMPARE(book::formatOfPath(QStringLiteral("b.md")), book::Format::Markdown);
        QCOMPARE(book::formatOfPath(QStringLiteral("b")), std::nullopt);
        QCOMPARE(book::formatOfName(QStringLiteral("html")), book::Format::Html);
        QCOMPARE(book::formatOfName(QStringLiteral("doc")), std::nullopt);
    }

    // ---- Never onto the diary's own files ----

    void ownFilesRefused_data()
    {
        // The rows up to the hard link must be refused, the ones after the gap allowed. The format
        // matters because an HTML export takes the target as a folder and the other formats take
        // it as a file.
        QTest::addColumn<QString>("target"); // in the home, unless absolute
        QTest::addColumn<book::Format>("format");
        QTest::addColumn<bool>("refused");
        const auto txt = book::Format::Text;
        QTest::newRow("the store") << QStringLiteral("数据/日记数据_dict.txt") << txt << true;
        QTest::newRow("the backup history")
            << QStringLiteral("Orvo_fold/日记_Voranel_data/日记数据_dict(备份).txt") << txt << true;
        QTest::newRow("the journal") << QStringLiteral("Orvo_fold/日记_Voranel_data/日记数据_dict.journal")
                                     << book::Format::Markdown << true;
        QTest::newRow("the pointer file")
            << QStringLiteral("Orvo_fold/日记_Voranel_data/back_path.txt") << txt << true;
        QTest::newRow("a picture") << QStringLiteral("数据/张三/2024年2月1日/海.png") << book::Format::Pdf
                                   << true;
        // This file and the next do not exist yet. They are refused for where they would lie, not
        // for what they would overwrite.
        QTest::newRow("a new file in an owner's folder")
            << QStringLiteral("数据/张三/新的.pdf") << book::Format::Pdf << true;
        QTest::newRow("a new file in the default folder")
            << QStringLiteral("Orvo_fold/日记_Voranel_data/书.pdf") << book::Format::Pdf << true;
        QTest::newRow("the data folder as a text") << QStringLiteral("数据") << txt << true;
        QTest::newRow("the data folder as a page") << QStringLiteral("数据") << book::Format::Html << true;
        QTest::newRow("a page inside the data folder")
            << QStringLiteral("数据/网页") << book::Format::Html << true;
        // The target is not inside a protected folder but contains one: Orvo_fold holds the
        // default folder, and a page exported there would take the place of everything below it.
        QTest::newRow("a page over the folder that holds the data folder")
            << QStringLiteral("Orvo_fold") << book::Format::Html << true;
        QTest::newRow("through a link to the data folder")
            << QStringLiteral("别处/数据的链接/日记数据_dict.txt") << txt << true;
        QTest::newRow("a link to the store") << QStringLiteral("别处/日记的链接.txt") << txt << true;
        QTest::newRow("a link to a new name in the data folder")
            << QStringLiteral("别处/悬空的链接.txt") << txt << true;
        // The path goes out of one folder and in and out of another before it reaches the store,
        // so comparing it as text with the data folder would not find the match.
        QTest::newRow("..") << QStringLiteral("别处/../数据/张三/../日记数据_dict.txt") << txt << true;
        // Here the ".." follows a folder reached through a link, so both the link and the ".."
        // have to be resolved to arrive at the store.
        QTest::newRow(".. after a link")
            << QStringLiteral("别处/数据的链接/张三/../日记数据_dict.txt") << txt << true;
        QTest::newRow("a hard link to the store") << QStringLiteral("别处/硬链接.txt") << txt << true;

        // This name and 数据2 below begin with the same characters as the data folder, 数据. Comparing
        // paths by their beginning without regard to the separator would refuse them wrongly.
        QTest::newRow("beside the data folder") << QStringLiteral("数据旁边.txt") << txt << false;
        QTest::newRow("a folder beside the data folder")
            << QStringLiteral("数据2") << book::Format::Html << false;
        QTest::newRow("in the home") << QStringLiteral("日记.pdf") << book::Format::Pdf << false;
        QTest::newRow("beside the default folder")
            << QStringLiteral("Orvo_fold/书.md") << book::Format::Markdown << false;
        QTest::newRow("in /tmp") << QStringLiteral("/tmp/张三的日记.txt") << txt << false;
    }

    void ownFilesRefused()
    {
        QFETCH(QString, target);
        QFETCH(book::Format, format);
        QFETCH(bool, refused);
        // QTemporaryDir::filePath does not accept absolute paths and returns an empty string for
        // them, so the /tmp row has to go round it.
        const QString path = target.startsWith(QLatin1Char('/')) ? target : m_home.filePath(target);
        // This only asks; nothing is written, so the rows share one home without disturbing each
        // other.
        const QString refusal = book::ownFilesRefusal(path, format, { movedDataFolder(), defaultFolder() });
        // An empty answer means the target may be written. A refusal has to name the path as it
        // was given, links and ".." included, so that the person recognises it.
        QCOMPARE(!refusal.isEmpty(), refused);
        if (refused)
            QVERIFY2(refusal.contains(QStringLiteral("日记")) && refusal.contains(path), qPrintable(refusal));
    }

    // ---- Line breaks ----

    // A line break is a line break in every format, however the text wrote it.
    void lineBreaks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        // The lines expected in the output, whatever breaks the entry used. A break at the very
        // end of the text closes the last line and does not add an empty one, so the rows with and
        // without it expect the same three.
        const QStringList three { "第一行", "第二行", "第三行" };
        QTest::newRow("CR LF") << QStringLiteral("第一行\r\n第二行\r\n第三行\r\n") << three;
        QTest::newRow("CR") << QStringLiteral("第一行\r第二行\r第三行") << three;
        QTest::newRow("LF") << QStringLiteral("第一行\n第二行\n第三行\n") << three;
        // CR LF has to count as one break. Taken as two, the first pair would already leave an
        // empty line of its own, and the result would have three empty lines where one is
        // expected.
        QTest::newRow("mixed, with an empty line") << QStringLiteral("第一行\r\n\r\n第二行\r第三行\n")
                                                   << QStringList { "第一行", "", "第二行", "第三行" };
    }

    void lineBreaks()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        store::Diary d;
        // The owner and the day come into being through operator[], so the diary holds just this
        // one entry.
        d[QStringLiteral("王五")][QStringLiteral("2024-05-01")][store::标题] = QStringLiteral("标题");
        d[QStringLiteral("王五")][QStringLiteral("2024-05-01")][store::内容] = text;
        book::Options o;
        o.owner = QStringLiteral("王五");
        const book::Book b = book::selectEntries(d, o);
        QTemporaryDir out;
        const QString joined = lines.join(QLatin1Char('\n'));

        const QString plain = files::readText(write(out, b, book::Format::Text, QStringLiteral("a.txt")));
        // The text follows the heading after an empty line and ends with a line break, also in the
        // CR row, where the entry itself has none at its end.
        QVERIFY2(plain.contains(QStringLiteral("\n\n") + joined + QStringLiteral("\n")), qPrintable(plain));
        QVERIFY(!plain.contains(QLatin1Char('\r')));

        // Markdown ends a line that another follows with a backslash.
        const QString md = files::readText(write(out, b, book::Format::Markdown, QStringLiteral("a.md")));
        QVERIFY(!md.contains(QLatin1Char('\r')));
        // A line that is only a backslash would mean that an empty line was given the mark for a
        // break.
        QVERIFY2(!md.split(QLatin1Char('\n')).contains(QStringLiteral("\\")), qPrintable(md));
        QVERIFY2(QString(md).replace(QStringLiteral("\\\n"), QStringLiteral("\n")).contains(joined + "\n"),
            qPrintable(md));

        // An HTML export's target is a folder, and the page is index.html inside it.
        const QString page = files::readText(
            write(out, b, book::Format::Html, QStringLiteral("a")) + QStringLiteral("/index.html"));
        // The text must touch both tags. A break kept before the closing tag would show up as a
        // difference here.
        QVERIFY2(page.contains(QStringLiteral("<div class=\"text\">") + joined + QStringLiteral("</div>")),
            qPrintable(page));
        // U+FFFD in the output would mean that some character was lost on the way.
        QVERIFY(!page.contains(QChar(QChar::ReplacementCharacter)));
        QVERIFY(!page.contains(QLatin1Char('\r')));

        // Only the PDF part depends on poppler. A QSKIP would mark the whole row as skipped
        // although the three other formats have been checked.
        if (havePoppler()) {
            bool ok = false;
            const QString pdf = QString::fromUtf8(poppler(QStringLiteral("pdftotext"),
                { QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                    write(out, b, book::Format::Pdf, QStringLiteral("a.pdf")), QStringLiteral("-") },
                &ok));
            QVERIFY(ok);
            // Each line of the entry a line of the page, after the title (an
            // empty line is room on the page, which pdftotext may or may not keep).
            const QStringList pdfLines = pdf.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // The pattern needs at least one character, so this drops the empty lines, just as
            // SkipEmptyParts does for the PDF's text. The mixed row then compares 3 lines, not 4.
            const QStringList written = lines.filter(QRegularExpression(QStringLiteral(".")));
            // The search is for a line that equals the title, so the entry's text is taken from
            // right below it and the title page plays no part.
            QCOMPARE(pdfLines.mid(pdfLines.indexOf(QStringLiteral("标题")) + 1, written.size()), written);
            QVERIFY(!pdf.contains(QChar(QChar::ReplacementCharacter)));
        }
    }

    // ---- Plain text and Markdown ----

    void plainText()
    {
        QTemporaryDir out;
        book::Result r;
        const QString path = write(out, everything(), book::Format::Text, QStringLiteral("日记.txt"), &r);
        QVERIFY(r.ok);
        const QString text = files::readText(path);
        // The head of the file: the owner, the span of days and the number of entries, each on its
        // own line. Further down, the entry of 5 January has no title, so its text follows the
        // date directly after an empty line, and the pictures of 1 February are listed by name.
        QVERIFY(text.startsWith(QStringLiteral("张三的日记\n2023年12月31日 至 2099年1月1日\n共 5 篇日记\n")));
        // The entries in date order, each text exactly as written.
        QVERIFY(ascending(positions(text,
            { QStringLiteral("2023年12月31日 星期日\n") + kRadicalTitle + "\n\n" + kRadicalText,
                QStringLiteral("2024年1月5日 星期五\n\n") + kSpecialText,
                QStringLiteral("2024年2月1日 星期四\n有图\n\n图片：海.png、竖着的.jpg\n"),
                QStringLiteral("2024年3月10日 星期日\n春雨\n\n") + kRainText,
                QStringLiteral("2099年1月1日 星期四\n待办\n\n") + kFutureText })));
        QVERIFY(!text.contains(QStringLiteral("不该出现")));
        // Readable and writable by the owner alone. Qt reports the rights of the current user
        // beside the owner's, hence four flags for two bits; a right for the group or others would
        // make the comparison fail.
        QVERIFY(QFile::permissions(path)
            == (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                | QFileDevice::WriteUser));
    }

    void markdown()
    {
        QTemporaryDir out;
        book::Result r;
        const QString path = write(out, everything(), book::Format::Markdown, QStringLiteral("日记.md"), &r);
        QVERIFY(r.ok);
        const QString md = files::readText(path);
        QVERIFY(md.startsWith(QStringLiteral("# 张三的日记\n")));
        // The day is a second-level heading and the title, if there is one, a third-level one; the
        // entry of 5 January has none and goes straight to its text. In the rain entry the first
        // line ends with a backslash because another follows, while the line before the empty one
        // does not.
        QVERIFY(ascending(positions(md,
            { QStringLiteral("## 2023年12月31日 星期日\n\n### ") + kRadicalTitle,
                QStringLiteral("## 2024年1月5日 星期五\n\n\\<script\\>"),
                QStringLiteral("## 2024年2月1日 星期四\n\n### 有图\n"),
                QStringLiteral("## 2024年3月10日 星期日\n\n### 春雨\n\n三月十日，下雨了。\\\n"
                               "一月的雪已经化了，马和鸟在风里，长门见龙。\n\n日日是好日\n"),
                QStringLiteral("## 2099年1月1日 星期四") })));
        // Markup in the text is escaped; the rest is kept as written.
        QVERIFY(md.contains(
            QStringLiteral("\\<script\\>alert\\(1\\)\\</script\\> \\& 朋友 \U0001F600\u2028第二行 "
                           "a\\<b \\& c\\>d\n")));
        // The pictures are linked where they lie.
        QVERIFY(md.contains(QStringLiteral("![竖着的](<file://")));
        // The folder is encoded the way Qt encodes a file URL, so the comparison also holds where
        // the temporary path contains characters that a URL has to escape.
        QVERIFY(md.contains(QString::fromLatin1(QUrl::fromLocalFile(m_data.path()).toEncoded())));
    }

    // ---- HTML ----

    void html()
    {
        QTemporaryDir out;
        book::Result r;
        const QString folder = write(out, everything(), book::Format::Html, QStringLiteral("日记网页"), &r);
        QVERIFY(r.ok);
        QFile page(folder + QStringLiteral("/index.html"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QByteArray bytes = page.readAll();
        // The page has to work as HTML and be well-formed XML at once, since the reader below
        // accepts neither an unclosed tag nor a bare ampersand.
        QVERIFY(bytes.startsWith("<!DOCTYPE html>\n<html lang=\"zh-CN\">"));

        // Well-formed; no element came from the diary's text.
        QXmlStreamReader xml(bytes);
        QStringList elements;
        QStringList articles; // the text of each article
        QStringList images;
        QStringList tocMonths;
        QString current;
        // How deep the reader is inside an article: 0 outside, 1 in the article itself, one more
        // for each element nested in it. For an article with a heading it goes 1, 2, 1, 0, and the
        // collected text is stored on reaching 0.
        int depthInArticle = 0;
        QStringList open; // the elements we are in
        while (!xml.atEnd()) {
            xml.readNext();
            // The stack is brought up to date before anything else, so that for a text its last
            // item is the element that holds the text directly.
            if (xml.isStartElement())
                open.append(xml.name().toString());
            else if (xml.isEndElement())
                open.removeLast();
            if (xml.isStartElement()) {
                elements << xml.name().toString();
                if (xml.name() == QLatin1String("article")) {
                    depthInArticle = 1;
                    current.clear();
                } else if (depthInArticle) {
                    ++depthInArticle;
                }
                if (xml.name() == QLatin1String("img"))
                    images << xml.attributes().value(QLatin1String("src")).toString();
                if (xml.name() == QLatin1String("html"))
                    QCOMPARE(xml.attributes().value(QLatin1String("lang")), QLatin1String("zh-CN"));
            } else if (xml.isEndElement() && depthInArticle) {
                if (--depthInArticle == 0)
                    articles << current;
            } else if (xml.isCharacters() && !xml.isWhitespace()) {
                // Texts made only of white space were passed over above, so a day's heading and
                // the title after it join up without a gap, as the checks below expect. Outside
                // the articles, only text lying directly in a list item of the navigation counts
                // as a month; text in an element nested in that item is ignored.
                if (depthInArticle)
                    current += xml.text();
                else if (open.contains(QStringLiteral("nav")) && open.last() == QStringLiteral("li"))
                    tocMonths << xml.text().toString().trimmed();
            }
        }
        // On malformed input the loop simply ends early, so the lists may be incomplete. This
        // check comes first so that the failure names the real cause.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // The diary holds a text with <script> in it. Had it reached the page unescaped, the
        // reader would have reported it as an element.
        QCOMPARE(elements.count(QStringLiteral("script")), 0);
        QCOMPARE(articles.size(), 5);
        QVERIFY(articles[0].startsWith(QStringLiteral("2023年12月31日 星期日") + kRadicalTitle));
        // The last character is left off because a line break at the end of an entry is not
        // carried over to the page.
        QVERIFY(articles[1].contains(kSpecialText.chopped(1))); // <script>, &, emoji, U+2028 as text
        QVERIFY(articles[3].contains(kRainText.chopped(1)));
        QVERIFY(articles[4].startsWith(QStringLiteral("2099年1月1日 星期四待办")));
        // The table of contents by month, in order.
        QCOMPARE(
            tocMonths, (QStringList { "2023年12月", "2024年1月", "2024年2月", "2024年3月", "2099年1月" }));
        // The pictures lie beside the page.
        QCOMPARE(images.size(), 2);
        // The addresses are percent-encoded and relative to the page, so they are decoded before
        // the file is looked for in the folder.
        for (const QString &src : images) {
            QVERIFY2(QFileInfo::exists(folder + QLatin1Char('/') + QUrl::fromPercentEncoding(src.toUtf8())),
                qPrintable(src));
        }
        // The picture is there once, with no second copy of it left in the folder.
        QCOMPARE(files::treeOf(folder).filter(QStringLiteral(".jpg")).size(), 1);
        // Masking leaves only the read rights of the group and of others, and both must be off.
        // The owner's rights are not looked at here.
        QCOMPARE(QFile::permissions(folder) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
            QFileDevice::Permissions());
    }

    void htmlWithoutPictures()
    {
        QTemporaryDir out;
        const QString folder
            = write(out, everything(book::Order::ByDate, false), book::Format::Html, QStringLiteral("网页"));
        QCOMPARE(files::treeOf(folder), QStringList { QStringLiteral("index.html") });
        QVERIFY(!files::readText(folder + QStringLiteral("/index.html")).contains(QStringLiteral("<img")));
    }

    // A folder of the person's own is never replaced; an earlier export is.
    void htmlReplacesOnlyAnEarlierExport()
    {
        QTemporaryDir out;
        const QString folder = out.filePath(QStringLiteral("照片"));
        // An ordinary folder with a file in it, with nothing to mark it as an export.
        QVERIFY(files::write(folder + QStringLiteral("/我的.jpg"), "mine"));
        book::Result r = book::writeBook(everything(), book::Format::Html, folder);
        QVERIFY(!r.ok);
        QVERIFY(!r.error.isEmpty());
        // The refusal must leave the folder's content alone and put nothing beside it, such as a
        // half-made page.
        QCOMPARE(files::treeOf(folder), QStringList { QStringLiteral("我的.jpg") });
        QCOMPARE(files::treeOf(out.path()),
            (QStringList { QStringLiteral("照片"), QStringLiteral("照片/我的.jpg") }));

        // The first export has pictures and the second has none. Only index.html may remain, which
        // shows that the folder is replaced as a whole and not written into, where old pictures
        // would stay behind.
        const QString earlier = write(out, everything(), book::Format::Html, QStringLiteral("网页"));
        r = book::writeBook(everything(book::Order::ByDate, false), book::Format::Html, earlier);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(files::treeOf(earlier), QStringList { QStringLiteral("index.html") });
        // Hidden names are listed too, so a leftover working folder whose name starts with a dot
        // would be noticed.
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList { QStringLiteral("照片"), QStringLiteral("网页") }));
    }

    // ---- PDF ----

    void pdf()
    {
        if (!havePoppler())
            QSKIP("poppler-utils is not installed (scripts/setup.sh installs it)");
        QTemporaryDir out;
        book::Result r;
        const QString path = write(out, everything(), book::Format::Pdf, QStringLiteral("日记.pdf"), &r);
        QVERIFY(r.ok);

        bool ok = false;
        // The final "-" makes pdftotext write to standard output instead of to a file beside the
        // PDF.
        const QString text = QString::fromUtf8(poppler(QStringLiteral("pdftotext"),
            { QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-") }, &ok));
        QVERIFY(ok);
        // Exactly the characters written: 月 stays 月 (not ⽉ U+2F49), 马 stays
        // 马 (not ⻢ U+2EE2), and the ⽉ written on purpose stays ⽉.
        const QStringList rainLines = kRainText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The rain text is looked for line by line, as the lines on the page need not be separated
        // in the way the entry separates them.
        QVERIFY2(ascending(positions(text,
                     { QStringLiteral("张三的日记"), QStringLiteral("共 5 篇日记"),
                         QStringLiteral("2023年12月31日 星期日"), kRadicalTitle, kRadicalText.chopped(1),
                         QStringLiteral("2024年1月5日 星期五"),
                         QStringLiteral("<script>alert(1)</script> & 朋友 \U0001F600"),
                         QStringLiteral("第二行 a<b & c>d"), QStringLiteral("2024年2月1日 星期四"),
                         QStringLiteral("有图"), QStringLiteral("竖着的"),
                         QStringLiteral("2024年3月10日 星期日"), rainLines[0], rainLines[1], rainLines[2],
                         QStringLiteral("2099年1月1日 星期四"), kFutureText.chopped(1) })),
            qPrintable(text));
        QCOMPARE(text.count(QChar(0x2F49)), 2); // the title and the text that hold it
        // The range 2E80 to 2FDF covers the two blocks of CJK radicals. A font can use one glyph
        // for a radical and for the ordinary character that looks the same, and a PDF may then
        // give back the wrong one when its text is searched or copied. Only U+2F49, which the
        // diary really contains, is let through.
        for (char32_t radical = 0x2E80; radical < 0x2FE0; ++radical) {
            if (radical != 0x2F49)
                QVERIFY2(
                    !text.contains(QString::fromUcs4(&radical, 1)), qPrintable(QString::number(radical, 16)));
        }
        QVERIFY(!text.contains(QStringLiteral("不该出现")));

        // Pages: the title page and the entries, each numbered.
        const QString info = QString::fromUtf8(poppler(QStringLiteral("pdfinfo"), { path }));
        const QRegularExpression pagesLine(QStringLiteral("Pages:\\s+(\\d+)"));
        // Without a match the captured text is empty and the number 0, which the next check
        // rejects.
        const int pages = pagesLine.match(info).captured(1).toInt();
        QVERIFY(pages >= 2);
        // The number of pages reported by the writer has to agree with what poppler finds in the
        // file.
        QCOMPARE(pages, r.pages);
        QVERIFY(info.contains(QStringLiteral("A4")));
        // Setting the first and the last page to the same number takes the text of that page
        // alone. Its last text must be its own number.
        const QString lastPage = QString::fromUtf8(poppler(QStringLiteral("pdftotext"),
            { QStringLiteral("-f"), QString::number(pages), QStringLiteral("-l"), QString::number(pages),
                QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-") }));
        QVERIFY2(lastPage.trimmed().endsWith(QString::number(pages)), qPrintable(lastPage));

        // Every font embedded.
        const QStringList fonts = QString::fromUtf8(poppler(QStringLiteral("pdffonts"), { path }))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                      .mid(2);
        // The two lines of the table's head were cut off by mid(2), so an empty list means that no
        // font was listed at all and the loop below would check nothing.
        QVERIFY(!fonts.isEmpty());
        for (const QString &font : fonts) {
            // The columns are counted from the end because a font's type can contain a space. In
            // "Name CID TrueType Identity-H yes yes yes 12 0" there are 9 fields, and 9 - 5 = 4 is
            // the first "yes", the embedded column; after it come subset, unicode and the two
            // numbers of the object.
            const QStringList fields = font.simplified().split(QLatin1Char(' '));
            QVERIFY2(fields.value(fields.size() - 5) == QStringLiteral("yes"), qPrintable(font)); // emb
        }

        // Two pictures; the one turned by EXIF stands tall.
        const QStringList images
            = QString::fromUtf8(poppler(QStringLiteral("pdfimages"), { QStringLiteral("-list"), path }))
                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                  .mid(2);
        // pdfimages lists a transparency mask as a row of its own, so exactly 2 also means that
        // neither picture carries one.
        QCOMPARE(images.size(), 2);
        QList<QSize> sizes;
        for (const QString &line : images) {
            // The columns begin with page, number, type, width and height, so fields 3 and 4 are
            // the size in pixels.
            const QStringList f = line.simplified().split(QLatin1Char(' '));
            sizes << QSize(f.value(3).toInt(), f.value(4).toInt());
        }
        // Had the turn been ignored, this picture would be listed as 400 by 200.
        QVERIFY2(sizes.contains(QSize(200, 400)), qPrintable(images.join(QLatin1Char('\n'))));
        QVERIFY(sizes.contains(QSize(300, 150)));
    }

    // 年度回顾: a page before the first entry of each year that has a review,
    // in the PDF and in the HTML page, with the year's numbers.
    void yearReviewsBeforeEachYear_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("pdf") << int(book::Format::Pdf);
        QTest::newRow("html") << int(book::Format::Html);
    }
    void yearReviewsBeforeEachYear()
    {
        QFETCH(int, format);
        if (format == int(book::Format::Pdf) && !havePoppler())
            QSKIP("poppler-utils is not installed (scripts/setup.sh installs it)");
        // The reviews are filled in by hand, so the test covers how they are laid out and not how
        // the numbers are worked out. The figures differ between the two years, because
        // positions() finds only the first occurrence and equal ones could not be told apart.
        book::Book b = everything();
        book::YearReview y2023;
        y2023.year = 2023;
        y2023.entries = 1;
        y2023.characters = 6;
        y2023.longestRun = 1;
        book::YearReview y2024;
        y2024.year = 2024;
        y2024.entries = 3;
        // Large enough to show the grouping of digits: it must appear as 12,345.
        y2024.characters = 12345;
        y2024.longestRun = 2;
        y2024.topWords = { { QStringLiteral("下雨"), 7 }, { QStringLiteral("朋友"), 3 } };
        // Keyed by year. 2099 has an entry but no review, so its entry has to follow without a
        // page before it.
        b.reviews = { { 2023, y2023 }, { 2024, y2024 } }; // none for 2099
        QTemporaryDir out;
        book::Result r;
        QString text;
        if (format == int(book::Format::Pdf)) {
            const QString path = write(out, b, book::Format::Pdf, QStringLiteral("回顾.pdf"), &r);
            QVERIFY(r.ok);
            bool ok = false;
            text = QString::fromUtf8(poppler(QStringLiteral("pdftotext"),
                { QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-") }, &ok));
            QVERIFY(ok);
        } else {
            const QString folder = write(out, b, book::Format::Html, QStringLiteral("回顾"), &r);
            QVERIFY(r.ok);
            text = QString::fromUtf8(files::read(folder + QStringLiteral("/index.html")));
            // The closing bracket of the tag is left out of the search, so the section may have
            // further attributes.
            QCOMPARE(text.count(QStringLiteral("<section class=\"review\"")), 2);
        }
        // Each review has to stand after the previous year's entries and before the first entry of
        // its own year. For HTML the search runs over the page's source, so a label and its number
        // must stand together there without a tag between them.
        QVERIFY2(ascending(positions(text,
                     { QStringLiteral("2023年 年度回顾"), QStringLiteral("日记：1篇"), QStringLiteral("字数：6"),
                         QStringLiteral("2023年12月31日 星期日"), QStringLiteral("2024年 年度回顾"),
                         QStringLiteral("日记：3篇"), QStringLiteral("字数：12,345"), QStringLiteral("最长连续：2天"),
                         QStringLiteral("最常用的词：下雨（7）、朋友（3）"), QStringLiteral("2024年1月5日 星期五"),
                         QStringLiteral("2099年1月1日 星期四") })),
            qPrintable(text));
        // Two in the whole text, so there is no review for 2099 and no further mention of one
        // elsewhere.
        QCOMPARE(text.count(QStringLiteral("年度回顾")), 2);
    }

    void pdfWithoutPicturesAndAsStored()
    {
        if (!havePoppler())
            QSKIP("poppler-utils is not installed (scripts/setup.sh installs it)");
        QTemporaryDir out;
        const QString path = write(
            out, everything(book::Order::AsStored, false), book::Format::Pdf, QStringLiteral("b.pdf"));
        QString text = QString::fromUtf8(poppler(QStringLiteral("pdftotext"),
            { QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-") }));
        // The title page names 2023年12月31日 and 2099年1月1日 before any entry. Searched from the
        // start, those would be found there and the order would seem wrong.
        text = text.mid(text.indexOf(QStringLiteral("共 5 篇日记"))); // after the title page's span
        QVERIFY(ascending(positions(text,
            { QStringLiteral("2024年3月10日"), QStringLiteral("2024年1月5日"), QStringLiteral("2099年1月1日"),
                QStringLiteral("2024年2月1日"), QStringLiteral("2023年12月31日 星期日") })));
        // With the pictures left out, their captions must be gone too.
        QVERIFY(!text.contains(QStringLiteral("竖着的")));
        QCOMPARE(QString::fromUtf8(poppler(QStringLiteral("pdfimages"), { QStringLiteral("-list"), path }))
                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                     .size(),
            2); // the header only
    }

    // A picture that cannot be read is named, not drawn; the book goes on.
    void pdfWithAnUnreadablePicture()
    {
        if (!havePoppler())
            QSKIP("poppler-utils is not installed (scripts/setup.sh installs it)");
        QTemporaryDir data;
        QTemporaryDir out;
        store::Diary d;
        // The entry has neither title nor text, so the pictures are all there is to show for that
        // day.
        d[QStringLiteral("王五")][QStringLiteral("2024-05-01")] = store::emptyEntry();
        // The folder is named after the owner and the day written out, 2024年5月1日, though the
        // diary's key is 2024-05-01.
        const QString day = data.filePath(QStringLiteral("王五/2024年5月1日/"));
        // Written before the good picture because QImage::save does not create missing folders,
        // and this call leaves the day's folder in place for it.
        QVERIFY(files::write(day + QStringLiteral("坏.jpg"), "not a picture"));
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(day + QStringLiteral("好.png")));
        book::Options o;
        o.owner = QStringLiteral("王五");
        o.pictureBase = data.path();
        book::Result r;
        const QString path
            = write(out, book::selectEntries(d, o), book::Format::Pdf, QStringLiteral("w.pdf"), &r);
        // One bad picture does not make the export a failure.
        QVERIFY(r.ok);
        const QString text
            = QString::fromUtf8(poppler(QStringLiteral("pdftotext"), { path, QStringLiteral("-") }));
        QVERIFY2(text.contains(QStringLiteral("好")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("坏（无法读取的图片）")), qPrintable(text));
        QCOMPARE(QString::fromUtf8(poppler(QStringLiteral("pdfimages"), { QStringLiteral("-list"), path }))
                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                     .size(),
            3); // the header of two lines and the one picture
    }

    // ---- Nothing partial at the target ----

    void cancelledExportLeavesNothing_data()
    {
        QTest::addColumn<book::Format>("format");
        QTest::addColumn<QString>("name");
        QTest::newRow("pdf") << book::Format::Pdf << QStringLiteral("日记.pdf");
        QTest::newRow("html") << book::Format::Html << QStringLiteral("日记");
        QTest::newRow("txt") << book::Format::Text << QStringLiteral("日记.txt");
        QTest::newRow("md") << book::Format::Markdown << QStringLiteral("日记.md");
    }

    void cancelledExportLeavesNothing()
    {
        QFETCH(book::Format, format);
        QFETCH(QString, name);
        QTemporaryDir out;
        int calls = 0;
        // The callback returns true to go on and false to stop. The first call is let through and
        // the second stops the export. Should the total not be 5, the first call would already
        // return false and `calls` would be 1, so the count below checks the total as well.
        const book::Result r
            = book::writeBook(everything(), format, out.filePath(name), [&](qsizetype done, qsizetype total) {
                  ++calls;
                  return done < 2 && total == 5;
              });
        QVERIFY(!r.ok);
        QVERIFY(r.cancelled);
        // Cancelling is not an error: the result is not ok, but it has no message to show.
        QCOMPARE(r.error, QString());
        // Once the callback has said stop, it must not be called again.
        QCOMPARE(calls, 2);
        QCOMPARE(files::treeOf(out.path()), QStringList());

        // An earlier file at the target stays as it was.
        if (format != book::Format::Html) {
            // Only for the formats that write a single file. This export is stopped at the first
            // call, and the old content must survive byte for byte, so the target may not be
            // emptied or replaced before the new book is complete.
            QVERIFY(files::write(out.filePath(name), "earlier"));
            QVERIFY(book::writeBook(everything(), format, out.filePath(name), [](qsizetype, qsizetype) {
                return false;
            }).cancelled);
            QCOMPARE(files::treeOf(out.path()), QStringList { name });
            QFile f(out.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("earlier"));
        }
    }

    void unwritableTargetFails_data()
    {
        QTest::addColumn<book::Format>("format");
        QTest::newRow("pdf") << book::Format::Pdf;
        QTest::newRow("html") << book::Format::Html;
        QTest::newRow("txt") << book::Format::Text;
    }

    void unwritableTargetFails()
    {
        QFETCH(book::Format, format);
        QTemporaryDir out;
        // The parent folders do not exist. The export has to fail with a message and not create
        // them; the check at the end of the test sees that nothing appeared.
        const book::Result missing
            = book::writeBook(everything(), format, out.filePath(QStringLiteral("no/such/x")));
        QVERIFY(!missing.ok);
        QVERIFY(!missing.cancelled);
        QVERIFY(!missing.error.isEmpty());

        // Root may write regardless of the permission bits, so for it the locked folder would not
        // be locked and the export would succeed.
        if (::geteuid() != 0) {
            // The folder can still be entered and listed, but nothing can be created in it.
            QVERIFY(QFile::setPermissions(out.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            const book::Result locked
                = book::writeBook(everything(), format, out.filePath(QStringLiteral("x")));
            // The rights are given back before the checks, because a failing QVERIFY leaves the
            // function at once and the temporary folder could then not be cleaned up as usual.
            QFile::setPermissions(
                out.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QVERIFY(!locked.ok);
            QVERIFY(!locked.error.isEmpty());
        }
        QCOMPARE(files::treeOf(out.path()), QStringList());
    }

    // The title page's lines and the page numbers stand in the middle of the
    // page, as a reader sees them (the words' boxes as poppler reads them).
    void pdfCentresTitlePageAndPageNumbers()
    {
        if (!havePoppler())
            QSKIP("poppler-utils is not installed (scripts/setup.sh installs it)");
        QTemporaryDir out;
        book::Result r;
        const QString path = write(out, everything(), book::Format::Pdf, QStringLiteral("日记.pdf"), &r);
        QVERIFY(r.ok);
        bool ok = false;
        // With -bbox, pdftotext writes an XML page that gives the size of each page and the box of
        // each word, in points.
        const QByteArray boxes = poppler(QStringLiteral("pdftotext"),
            { QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), path,
                QStringLiteral("-") },
            &ok);
        QVERIFY(ok);

        // The edges of a word on its page. `top` is measured from the upper edge, so a larger
        // value lies further down.
        struct Word {
            qreal left, top, right;
            QString text;
        };
        QList<QList<Word>> pages;
        qreal pageWidth = 0;
        QXmlStreamReader xml(boxes);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            // Taken before the word's text is read, because readElementText moves the reader on
            // and its attributes with it.
            const QXmlStreamAttributes a = xml.attributes();
            if (xml.name() == QLatin1String("page")) {
                // One width serves for all pages, which assumes that they are the same size.
                pageWidth = a.value(QLatin1String("width")).toDouble();
                // A page is added even if no word follows, so that the index in the list stays one
                // less than the page number.
                pages.append(QList<Word>());
            } else if (xml.name() == QLatin1String("word") && !pages.isEmpty()) {
                const Word w { a.value(QLatin1String("xMin")).toDouble(),
                    a.value(QLatin1String("yMin")).toDouble(), a.value(QLatin1String("xMax")).toDouble(),
                    xml.readElementText() };
                pages.last().append(w);
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // The title page and at least two more, so the loop over the page numbers has something to
        // compare.
        QVERIFY(pages.size() >= 3);
        QVERIFY(pageWidth > 0);
        // The middle between the leftmost and the rightmost edge, so the words may come in any
        // order: 100 to 180 and 190 to 300 give 200. The line must hold at least one word.
        const auto centreOf = [](const QList<Word> &line) {
            qreal left = line.first().left, right = line.first().right;
            for (const Word &w : line) {
                left = qMin(left, w.left);
                right = qMax(right, w.right);
            }
            return (left + right) / 2;
        };

        // The title page: every line (words that share a top) centred.
        QMap<int, QList<Word>> lines;
        // Tops are rounded to whole points so that tiny differences between the words of one line
        // do not split it.
        for (const Word &w : pages.first())
            lines[qRound(w.top)].append(w);
        QCOMPARE(lines.size(), 3); // the title, the span of days, the count
        // std::as_const keeps the loop from detaching the map, which Qt's containers may do when
        // looped over while not const.
        for (const QList<Word> &line : std::as_const(lines)) {
            QString text;
            for (const Word &w : line)
                text += w.text;
            // Two points either way are allowed. On a page 595 wide the middle is 297.5, so a
            // centre between 295.5 and 299.5 passes. The joined text serves only to name the line
            // when it fails.
            QVERIFY2(qAbs(centreOf(line) - pageWidth / 2) < 2, qPrintable(text));
        }

        // The page number: the lowest word of every page after the first.
        for (int n = 1; n < pages.size(); ++n) {
            // Found by position and not by order, since poppler need not list the number last. It
            // stays null on a page without words, which the check after the loop reports.
            const Word *lowest = nullptr;
            for (const Word &w : pages[n]) {
                if (!lowest || w.top > lowest->top)
                    lowest = &w;
            }
            QVERIFY(lowest);
            // The list counts from 0 and the title page counts as page 1, so pages[1] has to show
            // 2.
            QCOMPARE(lowest->text, QString::number(n + 1));
            QVERIFY2(qAbs(centreOf({ *lowest }) - pageWidth / 2) < 2, qPrintable(lowest->text));
        }
    }
};

// Supplies main() with the application object that drawing text and pictures needs. The moc output
// is included after it because a class with Q_OBJECT that is defined in a .cpp file has no header
// for moc to work from.
QTEST_MAIN(ExportTest)
#include "tst_export.moc"
