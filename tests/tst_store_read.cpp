// Reading a store file that another program writes at the same moment: a
// copy, a file manager, `rsync --inplace` or a sync program writing over it.
// A file cut shorter under a read never ends the program, and a file caught
// half-written is read again once it is whole instead of being moved aside.

#include "files.h"

#include "store/atomic_file.h"
#include "store/clock.h"
#include "store/diary.h"
#include "store/diary_handle.h"
#include "store/json_reader.h"
#include "store/json_writer.h"
#include "store/store_file.h"
#include "store/store_read.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace store;

namespace {

// The store after `version` writes of another program: 张三's long diary
// (about 2.5 MB, so that even half of it is over a MiB) and one entry of 李四
// per version.
QByteArray storeVersion(int version)
{
    Diary diary;
    OwnerEntries &long_ = diary[u"张三"_qs];
    for (int day = 0; day < 600; ++day) {
        const QString key = QDate(2000, 1, 1).addDays(day).toString(Qt::ISODate);
        long_[key] = Entry { { 标题, u"第%1天"_qs.arg(day) },
            { 内容, QString(700, QChar(u'记')) + QString::number(day) + u"\n"_qs } };
    }
    OwnerEntries &grown = diary[u"李四"_qs];
    for (int n = 1; n <= version; ++n)
        grown[QDate(2024, 1, 1).addDays(n).toString(Qt::ISODate)]
            = Entry { { 标题, QString() }, { 内容, u"第%1版\n"_qs.arg(n) } };
    return writeDiary(diary);
}

// The moment `seconds` after the last change of `path`, by the clock.
Moment momentAfterChangeOf(const QString &path, int seconds)
{
    const QDateTime t = QFileInfo(path).lastModified().addSecs(seconds);
    return Moment { t.date(), t.time().hour(), t.time().minute(), t.time().second(), t.time().msec() * 1000 };
}

// Ends a forked child at once with `code`, without running anything of the
// parent's (handlers, buffers, destructors).
[[noreturn]] void endChild(int code)
{
    ::_exit(code);
}

bool writeFully(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// What a forked child's status says, for failure messages.
QByteArray describeStatus(int status)
{
    if (WIFSIGNALED(status))
        return "ended by signal " + QByteArray(::strsignal(WTERMSIG(status)));
    return "exit code " + QByteArray::number(WEXITSTATUS(status));
}

} // namespace

class StoreReadTest : public QObject {
    Q_OBJECT

private:
    std::optional<QTemporaryDir> m_home;
    std::optional<FixedClock> m_clock;
    std::optional<ClockScope> m_usingClock; // m_clock while it is there
    StoreReadRetry m_retry;
    int m_waits = 0;
    std::function<void()> m_whileWaiting;

    QString dataFolder() const { return 创建默认文件夹(m_home->path()); }
    QString storePath() const { return QDir(dataFolder()).filePath(kStoreFileName); }

private slots:
    void init()
    {
        m_home.emplace();
        QVERIFY(m_home->isValid());
        QVERIFY(QDir().mkpath(dataFolder()));
        m_waits = 0;
        m_whileWaiting = nullptr;
        m_retry = StoreReadRetry();
        m_retry.reads = 5;
        m_retry.wait = [this] {
            ++m_waits;
            if (m_whileWaiting)
                m_whileWaiting();
        };
        setStoreReadRetry(&m_retry);
    }
    void cleanup()
    {
        m_whileWaiting = nullptr;
        setStoreReadRetry(nullptr);
        m_usingClock.reset();
        m_clock.reset();
    }

    // The bytes of a large store stay what was read when the file is cut
    // shorter or rewritten in place while they are in use; a mapping of the
    // file would be cut with it (SIGBUS past the new end). Each case runs in a
    // child process, whose end tells.
    void bytesOutliveAFileCutUnderThem_data()
    {
        QTest::addColumn<qint64>("cutTo"); // -1: rewritten in place with another version
        QTest::newRow("cut to nothing") << qint64(0);
        QTest::newRow("cut to half") << qint64(storeVersion(2).size() / 2);
        QTest::newRow("cut inside its last page") << qint64(storeVersion(2).size() - 10);
        QTest::newRow("rewritten in place") << qint64(-1);
    }
    void bytesOutliveAFileCutUnderThem()
    {
        QFETCH(qint64, cutTo);
        const QByteArray text = storeVersion(2);
        QVERIFY(text.size() > 2 << 20);
        QVERIFY(files::write(storePath(), text));
        const QByteArray other = storeVersion(3);

        const QByteArray name = QFile::encodeName(storePath());
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            FileBytes bytes;
            if (!bytes.load(storePath()))
                endChild(2);
            if (cutTo >= 0) {
                if (::truncate(name.constData(), off_t(cutTo)) != 0)
                    endChild(3);
            } else {
                const int fd = ::open(name.constData(), O_WRONLY | O_TRUNC);
                if (fd < 0 || !writeFully(fd, other.constData(), other.size()) || ::close(fd) != 0)
                    endChild(3);
            }
            if (bytes.bytes() != QByteArrayView(text))
                endChild(4);
            endChild(readDiaryInPlace(bytes.bytes()).status == ReadStatus::Ok ? 0 : 5);
        }
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, describeStatus(status).constData());
    }

    // A store caught while another program writes it in place is read again
    // after a wait, at the start-up load and at the merge of a changed store,
    // until it is whole; one that stays broken is kept aside as before, at
    // once when it was last changed long ago. `states` are the file's
    // contents: the first as the read finds it, the next one written in place
    // during each wait.
    void fileWrittenDuringTheReadIsReadAgain_data()
    {
        QTest::addColumn<bool>("merge"); // false: the start-up load
        QTest::addColumn<QList<QByteArray>>("states");
        QTest::addColumn<bool>("recent"); // the file was changed a moment ago
        QTest::addColumn<int>("reads");
        QTest::addColumn<bool>("keptAside");

        const QByteArray whole = storeVersion(2);
        const QByteArray broken = whole.left(whole.size() / 2);
        const QList<QByteArray> inPieces { QByteArray(), whole.left(whole.size() / 3),
            whole.left(whole.size() * 2 / 3), whole };
        for (const bool merge : { false, true }) {
            const char *what = merge ? "merge" : "load";
            QTest::addRow("%s, half written, then whole", what)
                << merge << QList<QByteArray> { broken, whole } << true << 2 << false;
            QTest::addRow("%s, cut to nothing, then written in pieces", what)
                << merge << inPieces << true << 4 << false;
            QTest::addRow("%s, stays broken", what)
                << merge << QList<QByteArray> { broken } << true << 5 << true;
            QTest::addRow("%s, broken long ago", what)
                << merge << QList<QByteArray> { broken } << false << 1 << true;
        }
    }
    void fileWrittenDuringTheReadIsReadAgain()
    {
        QFETCH(bool, merge);
        QFETCH(QList<QByteArray>, states);
        QFETCH(bool, recent);
        QFETCH(int, reads);
        QFETCH(bool, keptAside);

        const QByteArray before = storeVersion(1);
        DiaryHandle diary;
        if (merge) {
            QVERIFY(files::write(storePath(), before));
            loadAtStartup(diary, m_home->path());
            QCOMPARE(writeDiary(diary.日记_dict()), before);
        }
        QVERIFY(merge ? files::writeInPlace(storePath(), states.front())
                      : files::write(storePath(), states.front()));
        m_clock.emplace(momentAfterChangeOf(storePath(), recent ? 1 : 3600));
        m_usingClock.emplace(*m_clock);
        qsizetype next = 1;
        m_whileWaiting = [&] {
            if (next < states.size())
                QVERIFY(files::writeInPlace(storePath(), states.at(next++)));
        };

        QString keptAt;
        if (merge) {
            const DiskMerge result = mergeStoreChangedOnDisk(diary);
            QVERIFY(result.problem.isEmpty());
            keptAt = result.unreadableKeptAt;
        } else {
            const LoadReport report = loadAtStartup(diary, m_home->path());
            QVERIFY(report.storeProblem.isEmpty());
            keptAt = report.unreadableStoreKeptAt;
        }
        QCOMPARE(m_waits, reads - 1);
        if (keptAside) {
            QVERIFY(!keptAt.isEmpty());
            QCOMPARE(files::read(keptAt), states.back());
            if (merge)
                QCOMPARE(writeDiary(diary.日记_dict()), before);
            else
                QVERIFY(diary.日记_dict().empty());
        } else {
            QVERIFY2(keptAt.isEmpty(), qPrintable(keptAt));
            QCOMPARE(files::fileNamesIn(dataFolder()), QStringList { kStoreFileName });
            QCOMPARE(writeDiary(diary.日记_dict()), states.back());
            QVERIFY(!storeChangedOnDisk(diary));
        }
    }

    // A second process rewrites a store of over a MiB in place, version after
    // version, as a copy over it does: it cuts the file to nothing and writes
    // it in pieces. Each version is first left half-written until the reader
    // has seen it so (its first wait), then written again from nothing while
    // the reader retries. No read ends the program, nothing is moved aside,
    // and every version ends up whole in the diary.
    void storeRewrittenInPlaceByAnotherProcess_data()
    {
        QTest::addColumn<bool>("merge");
        QTest::newRow("start-up load") << false;
        QTest::newRow("merge of the changed store") << true;
    }
    void storeRewrittenInPlaceByAnotherProcess()
    {
        QFETCH(bool, merge);
        constexpr int kVersions = 6;
        QList<QByteArray> versions;
        for (int v = 0; v <= kVersions; ++v)
            versions.push_back(storeVersion(v));
        QVERIFY(versions.front().size() > 2 << 20);
        QVERIFY(files::write(storePath(), versions.front()));
        m_retry.reads = 1000; // the writer moves on at every wait: it is done long before
        DiaryHandle diary;
        loadAtStartup(diary, m_home->path());

        int toWriter[2];
        int fromWriter[2];
        QCOMPARE(::pipe(toWriter), 0);
        QCOMPARE(::pipe(fromWriter), 0);
        const QByteArray name = QFile::encodeName(storePath());
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            ::close(toWriter[1]);
            ::close(fromWriter[0]);
            const auto tell = [&](char c) {
                if (::write(fromWriter[1], &c, 1) != 1)
                    endChild(3);
            };
            const auto await = [&] {
                char c = 0;
                if (::read(toWriter[0], &c, 1) != 1)
                    endChild(4);
            };
            for (int v = 1; v <= kVersions; ++v) {
                const QByteArray &text = versions.at(v);
                await();
                const int fd = ::open(name.constData(), O_WRONLY | O_TRUNC);
                if (fd < 0 || !writeFully(fd, text.constData(), text.size() / 2))
                    endChild(5);
                tell('h');
                await();
                if (::ftruncate(fd, 0) != 0)
                    endChild(5);
                constexpr qint64 kPiece = 256 << 10;
                for (qint64 done = 0; done < text.size(); done += kPiece) {
                    if (::pwrite(fd, text.constData() + done,
                            size_t(std::min(kPiece, qint64(text.size()) - done)), done)
                        < 0)
                        endChild(5);
                    tell('p');
                }
                ::close(fd);
                tell('d');
            }
            endChild(0);
        }
        ::close(toWriter[0]);
        ::close(fromWriter[1]);
        const auto tellWriter = [&] { QCOMPARE(::write(toWriter[1], "g", 1), 1); };
        const auto heard = [&] {
            char c = 0;
            return ::read(fromWriter[0], &c, 1) == 1 ? c : '\0';
        };

        for (int v = 1; v <= kVersions; ++v) {
            tellWriter();
            QCOMPARE(heard(), 'h');
            bool released = false;
            bool whole = false;
            m_whileWaiting = [&] {
                if (!released) {
                    tellWriter();
                    released = true;
                } else if (!whole) {
                    whole = heard() == 'd';
                }
            };
            QString keptAt;
            if (merge) {
                const DiskMerge result = mergeStoreChangedOnDisk(diary);
                QVERIFY2(result.problem.isEmpty(), qPrintable(result.problem));
                keptAt = result.unreadableKeptAt;
            } else {
                const LoadReport report = loadAtStartup(diary, m_home->path());
                QVERIFY2(report.storeProblem.isEmpty(), qPrintable(report.storeProblem));
                keptAt = report.unreadableStoreKeptAt;
            }
            QVERIFY2(keptAt.isEmpty(), qPrintable(keptAt));
            QVERIFY(released); // the half-written file was seen and waited for
            while (!whole) {
                const char c = heard();
                QVERIFY(c != '\0');
                whole = c == 'd';
            }
            QCOMPARE(writeDiary(diary.日记_dict()), versions.at(v));
        }
        ::close(toWriter[1]);
        ::close(fromWriter[0]);
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, describeStatus(status).constData());
        QCOMPARE(files::fileNamesIn(dataFolder()), QStringList { kStoreFileName });
        QVERIFY(!storeChangedOnDisk(diary));
    }
};

QTEST_GUILESS_MAIN(StoreReadTest)
#include "tst_store_read.moc"
