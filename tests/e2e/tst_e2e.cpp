// The built program in a real X server (Xvfb): start it on a store with one
// owner, click into the content area, type, close it through its close box as
// a window manager does (a WM_DELETE_WINDOW message), and read the store and
// the backup history from disk; on a fresh home, the owner's name is asked for
// before the first key. Keys and clicks go through the server's XTEST
// extension, as a keyboard's and a mouse's do.

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "x_driver.h"
#include "x_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kOwner = QStringLiteral("Tester");

// Names of the file open as `fd` that are left (0 once it is freed).
nlink_t namesOf(int fd)
{
    struct stat st { };
    return ::fstat(fd, &st) == 0 ? st.st_nlink : nlink_t(-1);
}

} // namespace

class EndToEndTest : public e2e::XTest {
    Q_OBJECT

private:
    QTemporaryDir m_home;

    QString dataFolder() const { return e2e::dataFolderIn(m_home.path()); }
    QString storePath() const { return e2e::storeIn(m_home.path()); }
    QString historyPath() const { return e2e::historyIn(m_home.path()); }
    QString journalPath() const { return e2e::journalIn(m_home.path()); }

    QString storedText() const { return e2e::todaysStoredText(m_home.path(), kOwner); }

protected:
    // Once the X server runs (see e2e::XTest).
    void prepare() override
    {
        QVERIFY(m_home.isValid());

        // One owner without an entry for today.
        QVERIFY(files::write(storePath(), e2e::kOneOldEntry));
    }

private slots:
    void typedEntryIsKeptThroughTheCloseBox()
    {
        ChildProcess program;
        // The first display: the welcome screen, its guide text in the content area.
        const xcb_window_t window = startAndShow(program, m_x.environment(m_home.path()));
        QVERIFY2(window != XCB_WINDOW_NONE, "the main window did not appear or was not drawn");

        // A click into the content area makes today's entry; typing fills it.
        const QSize size = m_x.size(window);
        m_x.click(window, size.width() / 5, size.height() - 30);
        QVERIFY(m_x.type(QStringLiteral("hello e2e")));
        // Each stored change reaches the recovery journal at once.
        QTRY_VERIFY_WITH_TIMEOUT(files::read(journalPath()).contains("hello e2e"), 30000);

        QVERIFY2(closeAndWaitForEnd(program, window), "the program did not end after the close box, or not cleanly");

        QCOMPARE(storedText(), QStringLiteral("hello e2e\n"));
        const QJsonObject history = e2e::readJson(historyPath());
        QCOMPARE(history.size(), 1);
        const QJsonObject snapshot = history.begin().value().toObject();
        QCOMPARE(snapshot.value(kOwner).toObject().size(), 2);
        QVERIFY(!QFile::exists(journalPath()));
    }

    // Characters a stored entry holds and the person never touches (CR LF and
    // a lone CR, a no-break space, line and paragraph separators, a tab, an
    // ideographic space, a character above U+FFFF) reach the store unchanged
    // when the person clicks into the entry, types at its end and closes.
    void storedCharactersSurviveTypingThroughTheCloseBox()
    {
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        const QString title = QStringLiteral("标题\u00a0\t\U0001F600\r\n");
        const QString text
            = QStringLiteral("第一行\r\n第二行\u00a0空格\u2028分行\u2029段落\t\u3000\U0001F600\r");
        const QJsonObject entry { { QStringLiteral("标题"), title }, { QStringLiteral("内容"), text } };
        QFile store(storePath());
        QVERIFY(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
        store.write(QJsonDocument(QJsonObject { { kOwner, QJsonObject { { today, entry } } } })
                        .toJson(QJsonDocument::Compact));
        store.close();

        ChildProcess program;
        const xcb_window_t window = startAndShow(program, m_x.environment(m_home.path()));
        QVERIFY2(window != XCB_WINDOW_NONE, "the main window did not appear or was not drawn");

        const QSize size = m_x.size(window);
        m_x.click(window, size.width() / 5, size.height() - 30);
        QVERIFY(m_x.key(0xff57, true)); // Ctrl+End: after the last line break
        QVERIFY(m_x.type(QStringLiteral("e2e-kept")));
        QTRY_VERIFY_WITH_TIMEOUT(files::read(journalPath()).contains("e2e-kept"), 30000);

        QVERIFY2(closeAndWaitForEnd(program, window), "the program did not end after the close box, or not cleanly");

        const QJsonObject stored
            = e2e::readJson(storePath()).value(kOwner).toObject().value(today).toObject();
        QCOMPARE(stored.value(QStringLiteral("内容")).toString(), text + QStringLiteral("e2e-kept\n"));
        QCOMPARE(stored.value(QStringLiteral("标题")).toString(), title);
    }

    // A full history (51 snapshots) starts afresh at the close; the old file
    // and a second name of an older one, left by a run killed while it freed
    // it, are both gone once the program has ended, and the new history holds
    // the one snapshot.
    void afreshCloseLeavesNoOldHistory()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(files::write(e2e::storeIn(home.path()), e2e::kOneOldEntry));
        QByteArray full = "{";
        for (int i = 0; i < 51; ++i)
            full += (i ? ", " : "")
                + QStringLiteral("\"2024-01-01T08:%1:00\": {}").arg(i, 2, 10, QLatin1Char('0')).toUtf8();
        QVERIFY(files::write(e2e::historyIn(home.path()), full + "}"));
        const QString leftover
            = e2e::dataFolderIn(home.path()) + QStringLiteral("/.日记数据_dict(备份).txt.freeing-1-1");
        QVERIFY(files::write(leftover, full + "}"));
        const int oldHistory = ::open(QFile::encodeName(e2e::historyIn(home.path())).constData(), O_RDONLY);
        const int oldLeftover = ::open(QFile::encodeName(leftover).constData(), O_RDONLY);
        QVERIFY(oldHistory >= 0 && oldLeftover >= 0);

        ChildProcess program;
        const xcb_window_t window = startAndShow(program, m_x.environment(home.path()));
        QVERIFY2(window != XCB_WINDOW_NONE, "the main window did not appear or was not drawn");
        m_x.closeBox(window);
        QVERIFY(m_x.waitForUnmap(window));
        QVERIFY2(program.waitForEnd(60000), "the program did not end after the close box");
        QVERIFY(program.exitedNormally());

        QCOMPARE(namesOf(oldHistory), nlink_t(0));
        QCOMPARE(namesOf(oldLeftover), nlink_t(0));
        ::close(oldHistory);
        ::close(oldLeftover);
        QCOMPARE(e2e::readJson(e2e::historyIn(home.path())).size(), 1);
        const QStringList hidden = QDir(e2e::dataFolderIn(home.path()))
                                       .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
                                       .filter(QStringLiteral(".freeing-"));
        QCOMPARE(hidden, QStringList());
    }

    // A fresh home, no owner yet: the click into the content area brings the
    // question for a name before any key is typed; the keys typed after the
    // answer are all in the entry, under that name.
    void ownerIsAskedForBeforeTheFirstKey()
    {
        QTemporaryDir fresh;
        QVERIFY(fresh.isValid());
        ChildProcess program;
        const xcb_window_t window = startAndShow(program, m_x.environment(fresh.path()));
        QVERIFY2(window != XCB_WINDOW_NONE, "the main window did not appear or was not drawn");

        const QSize size = m_x.size(window);
        m_x.click(window, size.width() / 5, size.height() - 30);
        const xcb_window_t question = m_x.waitForWindow(QStringLiteral("主人姓名"), 20000);
        QVERIFY2(question != XCB_WINDOW_NONE, "no question for the owner's name after the click");
        m_x.focus(question);
        QVERIFY(m_x.waitForDrawing(question));
        QVERIFY(m_x.type(QStringLiteral("Owner")));
        QVERIFY(m_x.key(e2e::keys::kReturn));
        QVERIFY(m_x.waitForUnmap(question));

        m_x.focus(window);
        m_x.click(window, size.width() / 5, size.height() - 30);
        QVERIFY(m_x.type(QStringLiteral("abc")));
        QTRY_VERIFY_WITH_TIMEOUT(files::read(e2e::journalIn(fresh.path())).contains("abc"), 30000);
        QVERIFY(!m_x.windowMappedMeanwhile(QStringLiteral("主人姓名")));

        QVERIFY2(closeAndWaitForEnd(program, window), "the program did not end after the close box, or not cleanly");
        const QJsonObject stored = e2e::readJson(e2e::storeIn(fresh.path()));
        QCOMPARE(stored.keys(), QStringList { QStringLiteral("Owner") });
        QCOMPARE(stored.value(QStringLiteral("Owner"))
                     .toObject()
                     .value(QDate::currentDate().toString(Qt::ISODate))
                     .toObject()
                     .value(QStringLiteral("内容"))
                     .toString(),
            QStringLiteral("abc\n"));
    }
};

QTEST_GUILESS_MAIN(EndToEndTest)
#include "tst_e2e.moc"
