// Keeping files aside: the store, the journal and the backup history all move
// an unusable file aside through one routine, which never replaces a file or
// a link and never moves a link (which would keep nothing of what it names).
#include "backup/history.h"
#include "store/clock.h"
#include "store/diary_handle.h"
#include "store/file_ops.h"
#include "store/journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace store;

namespace {

const Moment kMoment { QDate(2024, 11, 18), 10, 30, 0, 0 };
const QString kStamp = u"20241118-103000"_qs;

void putFile(const QString &path, const QByteArray &bytes, int mode = 0644)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

int modeOf(const QString &path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestFileSafety : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_home.reset(new QTemporaryDir);
        QVERIFY(m_home->isValid());
    }

    // A file is kept aside under "<name>.<tag>-<stamp>", or the first of
    // "-2", "-3", ... that no file and no link (dangling ones included) holds.
    // Whatever holds a name stays as it was; the moved file is the account's
    // alone.
    void movesAsideUnderTheFirstFreeName_data()
    {
        QTest::addColumn<QStringList>("taken"); // suffixes after "<name>.unreadable-<stamp>"
        QTest::addColumn<bool>("takenAsLinks");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList {} << false << QString();
        QTest::newRow("taken by a file") << QStringList { QString() } << false << u"-2"_qs;
        QTest::newRow("taken by a dangling link") << QStringList { QString() } << true << u"-2"_qs;
        QTest::newRow("two taken by links") << QStringList { QString(), u"-2"_qs } << true << u"-3"_qs;
    }
    void movesAsideUnderTheFirstFreeName()
    {
        QFETCH(QStringList, taken);
        QFETCH(bool, takenAsLinks);
        QFETCH(QString, expected);
        const QString path = m_home->filePath(u"日记数据_dict.txt"_qs);
        const QString base = path + u".unreadable-"_qs + kStamp;
        QCOMPARE(keptAsideName(path, u"unreadable"_qs), base);
        putFile(path, "not a diary", 0644);
        for (const QString &suffix : taken) {
            if (takenAsLinks)
                QVERIFY(QFile::link(m_home->filePath(u"nowhere"_qs), base + suffix));
            else
                putFile(base + suffix, "kept before");
        }

        const MovedAside moved = moveAside(path, u"unreadable"_qs);
        QVERIFY2(moved.done(), qPrintable(moved.reason));
        QCOMPARE(moved.keptAt, base + expected);
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(fileBytes(moved.keptAt), QByteArray("not a diary"));
        QCOMPARE(modeOf(moved.keptAt), 0600);
        for (const QString &suffix : taken) {
            if (takenAsLinks) {
                QVERIFY(QFileInfo(base + suffix).isSymLink());
                QVERIFY(!QFileInfo::exists(m_home->filePath(u"nowhere"_qs)));
            } else {
                QCOMPARE(fileBytes(base + suffix), QByteArray("kept before"));
            }
        }
    }

    // A link where a file is kept aside is refused and left alone, by each
    // part that keeps files aside: the link still names what it named, that
    // file is unchanged (content and mode), and no kept-aside name appears.
    void linksAreNeverMovedAside_data()
    {
        QTest::addColumn<QString>("part");
        QTest::addColumn<bool>("dangling");
        QTest::newRow("file safety, link to a file") << u"layer"_qs << false;
        QTest::newRow("file safety, dangling link") << u"layer"_qs << true;
        QTest::newRow("journal, link to a file") << u"journal"_qs << false;
        QTest::newRow("journal, dangling link") << u"journal"_qs << true;
        QTest::newRow("backup history, link to a file") << u"history"_qs << false;
    }
    void linksAreNeverMovedAside()
    {
        QFETCH(QString, part);
        QFETCH(bool, dangling);
        const QString folder = m_home->filePath(u"data"_qs);
        QVERIFY(QDir().mkpath(folder));
        const QString elsewhere = m_home->filePath(u"elsewhere.txt"_qs);
        if (!dangling)
            putFile(elsewhere, "not a history, not a journal", 0644);

        DiaryHandle diary;
        QString link;
        if (part == u"journal")
            link = journalPath(folder);
        else if (part == u"history") {
            diary.setFolders(folder, folder);
            link = backup::historyFilePath(diary);
        } else
            link = QDir(folder).filePath(u"日记数据_dict.txt"_qs);
        QCOMPARE(QFileInfo(link).absolutePath(), QFileInfo(folder).absoluteFilePath());
        QVERIFY(QFile::link(elsewhere, link));
        const QStringList before = entries(folder);

        QString error;
        if (part == u"journal") {
            Journal journal(diary, folder, QDir(folder).filePath(u"日记数据_dict.txt"_qs));
            QString keptAt;
            QVERIFY(!journal.moveAside(&keptAt, &error));
            QVERIFY(keptAt.isEmpty());
        } else if (part == u"history") {
            QString keptAt;
            QVERIFY(!backup::清空备份(diary, &error, &keptAt));
            QVERIFY(keptAt.isEmpty());
        } else {
            const MovedAside moved = moveAside(link, u"unreadable"_qs);
            QVERIFY(!moved.done());
            QVERIFY(moved.keptAt.isEmpty());
            error = moved.reason;
        }
        QVERIFY2(error.contains(link), qPrintable(error));

        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), elsewhere);
        QCOMPARE(entries(folder), before);
        if (dangling) {
            QVERIFY(!QFileInfo::exists(elsewhere));
        } else {
            QCOMPARE(fileBytes(elsewhere), QByteArray("not a history, not a journal"));
            QCOMPARE(modeOf(elsewhere), 0644);
        }
    }

private:
    std::unique_ptr<QTemporaryDir> m_home;
    FixedClock m_clock { kMoment };
    const ClockScope m_usingClock { m_clock }; // for the whole run
};

QTEST_GUILESS_MAIN(TestFileSafety)
#include "tst_file_safety.moc"
