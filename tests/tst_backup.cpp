/*
 * Tests the snapshots of a diary that are kept in one JSON history file: taking, listing,
 * restoring and clearing them, and coping with a history, index or rollback record that is damaged
 * or out of date. The test framework runs each test between init() and cleanup(), which give it a
 * temporary folder and an empty diary. Snapshots are taken through snapshot(), which sets the
 * diary and a fixed clock first, so the keys are known beforehand. The bytes on disk are then
 * compared with historyText(), which builds the expected file with the store's own writers. The
 * scanner and index round-trip tests work on byte arrays instead.
 */
#include "backup/history.h"
#include "backup/history_freeing.h"
#include "backup/history_index.h"
#include "backup/history_scan.h"
#include "backup/rollback_record.h"
#include "backup_names.h"
#include "files.h"
#include "store/atomic_file.h"
#include "store/clock.h"
#include "store/diary.h"
#include "store/diary_handle.h"
#include "store/json_reader.h"
#include "store/json_writer.h"
#include "store/store_file.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// A file system without hard links (some shares): while set, a second name
// for a file of this process's folders is refused as it is there. Qt names its
// unnamed temporary files through /proc/self/fd, which such a file system would
// not have made in the first place: those still go through.
std::atomic<bool> linksRefused { false };
} // namespace

// Being defined in the executable, this function takes the place of the C library's linkat for
// dynamically linked callers, so calls from shared libraries such as Qt arrive here too. A refusal
// returns -1 with EPERM, the error Linux documents for a file system that cannot make hard links.
extern "C" int linkat(int fromFolder, const char *from, int toFolder, const char *to, int flags) noexcept
{
    // The first six characters decide: with the flag set, a link from "/proc/self/fd/7" still goes
    // through, while one from "/tmp/x/history" is refused.
    if (linksRefused && std::string_view(from).substr(0, 6) != "/proc/") {
        errno = EPERM;
        return -1;
    }
    // Enters the kernel directly, because calling linkat() here would only call this function
    // again. syscall() also returns -1 and sets errno on failure, so callers see real errors in
    // the usual form.
    return int(::syscall(SYS_linkat, fromFolder, from, toFolder, to, flags));
}

using namespace backup;
using store::Diary;
using store::Moment;

// Lets the scanner table hold a ScanStatus in a column and fetch it again. The macro specialises a
// Qt template, so it has to stand outside every namespace, with the type's full name.
Q_DECLARE_METATYPE(backup::ScanStatus)

namespace {

// A moment on one fixed evening, with the rarely needed parts last: at(5) is 21:00:05 and at(30,
// 1, 59) is 21:59:30 and one microsecond. Loops that count past a minute pass (i % 60, 0, i / 60),
// so i = 60 gives 21:01:00 and the keys stay distinct.
Moment at(int second, int microsecond = 0, int minute = 0)
{
    return Moment { QDate(2024, 11, 18), 21, minute, second, microsecond };
}

// Builds a diary with a single owner from pairs of date and text. The owner comes into being with
// the first entry, so an empty list gives a diary without owners, equal to Diary(). A date given
// twice keeps its last text.
Diary diaryOf(std::initializer_list<std::pair<QString, QString>> entries, const QString &owner = u"张三"_qs)
{
    Diary d;
    for (const auto &[date, text] : entries) {
        store::Entry e = store::emptyEntry();
        // The title is derived from the date, so entries with the same text on different dates
        // still differ in two places.
        e[titleField()] = u"标题 "_qs + date;
        e[textField()] = text;
        d[owner][date] = e;
    }
    return d;
}

// Links to the file open as `fd` (0 once every name of it is gone).
nlink_t namesOf(int fd)
{
    struct stat st { };
    // fstat goes through the descriptor, so it still answers once the last name is gone and the
    // count is 0. On failure the cast yields the largest nlink_t, which equals neither 0 nor 1,
    // the two counts the test looks for.
    return ::fstat(fd, &st) == 0 ? st.st_nlink : nlink_t(-1);
}

// Identifies the file behind a path, to tell a write into the same file from a new file renamed
// over it. The bytes alone cannot show that difference. A path that cannot be examined gives 0.
quint64 inodeOf(const QString &path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_ino;
}

// The history as the program writes it.
QByteArray historyText(const QList<std::pair<QString, Diary>> &snapshots)
{
    QByteArray out = "{";
    for (const auto &[key, diary] : snapshots) {
        // Anything beyond the opening brace means a member came before, so the separator goes in
        // front of every member but the first. An empty list ends as "{}". Keys are not compared
        // with one another: a key listed twice is written twice.
        if (out.size() > 1)
            out += ", ";
        store::appendJsonString(out, key);
        out += ": ";
        store::appendDiary(out, diary);
    }
    return out + "}";
}

// Runs the scanner on text held in memory. The result refers to the text by byte offsets, so
// callers cut values out of their own array after the buffer here is gone.
HistoryScan scanText(const QByteArray &text)
{
    // QBuffer takes a pointer to a non-const array, hence the copy. It has to outlive the buffer,
    // which reads from it directly.
    QByteArray copy = text;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return scanHistory(buffer);
}

// Counts how often the whole diary is replaced and ignores edits of single entries. The restore
// test uses it to check that a successful restore is announced exactly once and a failed one not
// at all.
class ReplaceCounter : public store::EditListener {
public:
    void ownerAdded(const QString &) override { }
    void entryChanged(const QString &, const QString &, const store::Entry &) override { }
    void entryRemoved(const QString &, const QString &) override { }
    void diaryReplaced(const Diary &) override { ++replaced; }
    int replaced = 0;
};

} // namespace

// The fixture's members live for the whole run, while init() and cleanup() renew the folder and
// the diary's contents around each test and each data row. A private slot is run as a test, except
// for init(), cleanup() and the slots ending in _data, which fill the table for the test of the
// same name.
class TestBackup : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_home;
    store::DiaryHandle m_diary;
    // Has to be declared before m_usingClock, which is constructed from it: members are built in
    // the order of declaration and destroyed in reverse, so the clock outlives the scope that
    // refers to it.
    store::FixedClock m_clock { at(0) };
    const store::ClockScope m_usingClock { m_clock }; // for the whole run
    // Path of the history file for the current test. It lies in that test's temporary folder, so
    // init() works it out anew each time.
    QString m_history;

    // Takes a snapshot of `diary` at `moment`.
    BackupResult snapshot(const Diary &diary, const Moment &moment)
    {
        // The diary and the clock are both set before the snapshot is taken, because
        // takeSnapshot() gets neither the contents nor the time as an argument. The diary handle
        // keeps `diary` afterwards, so a test that needs other current contents has to replace
        // them again.
        m_diary.replaceWholeDiary(diary);
        m_clock.set(moment);
        return takeSnapshot(m_diary);
    }

    // Files in the history's folder whose name starts like the history's.
    QStringList besideHistory() const
    {
        return QDir(m_diary.back_path_default())
            .entryList({ store::kHistoryFileName + u"*"_qs }, QDir::Files, QDir::Name);
    }

private slots:
    // Runs before every test and every data row. The diary is loaded from the new folder first and
    // emptied next, and the history's path is asked for last, since it depends on the folder the
    // diary was loaded from.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        loadAt(m_diary, m_home->path());
        m_diary.replaceWholeDiary({});
        m_history = historyFilePath(m_diary);
    }

    // Runs after every test, also after one that stopped at a failed check, so what a test
    // switches on is undone here and not at its end. Pending freeing is finished and the diary
    // handle reset while the folder still exists; resetting m_home then deletes the folder.
    void cleanup()
    {
        linksRefused = false;
        finishFreeing();
        m_diary.reset();
        m_home.reset();
    }

    // The fraction is either absent or exactly six digits: 0 gives no fraction and 5 gives
    // ".000005". Keys are compared as text when a snapshot is looked up, so a change to this form
    // would leave snapshots in existing histories under keys the program no longer produces.
    void snapshotKeyForm_data()
    {
        QTest::addColumn<int>("microsecond");
        QTest::addColumn<QString>("key");
        QTest::newRow("no fraction when zero") << 0 << u"2024-11-18T21:00:05"_qs;
        QTest::newRow("six digits") << 123456 << u"2024-11-18T21:00:05.123456"_qs;
        QTest::newRow("leading zeros kept") << 5 << u"2024-11-18T21:00:05.000005"_qs;
        QTest::newRow("trailing zeros kept") << 500000 << u"2024-11-18T21:00:05.500000"_qs;
    }

    void snapshotKeyForm()
    {
        QFETCH(int, microsecond);
        QFETCH(QString, key);
        QCOMPARE(snapshotKey(at(5, microsecond)), key);
        // The year is padded to four digits as well, so the year 987 becomes "0987". This check
        // does not use the row's data and is simply repeated for each row.
        QCOMPARE(snapshotKey(Moment { QDate(987, 1, 2), 3, 4, 5, 0 }), u"0987-01-02T03:04:05"_qs);
    }

    void firstSnapshotWritesTheWritingForm()
    {
        // The text holds a line feed, quotes, a tab and a character outside the basic plane, so
        // that the writer's escaping is exercised along with the layout of the file.
        const Diary d = diaryOf({ { u"2024-11-18"_qs, u"今天\n\"引号\"\t😀"_qs } });
        const BackupResult r = snapshot(d, at(1, 42));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.snapshotCount, 1);
        QCOMPARE(files::read(m_history), historyText({ { u"2024-11-18T21:00:01.000042"_qs, d } }));
        // The line feed in the diary's text must reach the file as an escape, and the layout adds
        // none of its own, so the whole history is a single line.
        QVERIFY(!files::read(m_history).contains('\n'));
    }

    void emptyDiarySnapshotStoresEmptyObject()
    {
        // An empty diary is a valid snapshot and is stored as {}. The second one has the same
        // contents and is kept all the same: snapshots are told apart by key, not compared by
        // content.
        QVERIFY(snapshot(Diary(), at(7)).ok);
        QCOMPARE(files::read(m_history), QByteArray(R"({"2024-11-18T21:00:07": {}})"));
        QVERIFY(snapshot(Diary(), at(8)).ok);
        QCOMPARE(
            files::read(m_history), QByteArray(R"({"2024-11-18T21:00:07": {}, "2024-11-18T21:00:08": {}})"));
    }

    // Histories of `before` snapshots, made by the program (index beside the
    // file) or written by hand (no index: the file is checked in full).
    void capacity_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<bool>("byProgram");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("appended");
        // Both rows for 0 run the same way, as no file is written by hand for an empty history.
        // The others show the limit: a history of 50 still grows to 51, while one that already
        // holds 51 is replaced by a new one with a single snapshot.
        for (bool byProgram : { true, false }) {
            const char *how = byProgram ? "by the program" : "written by hand";
            QTest::addRow("0, %s", how) << 0 << byProgram << 1 << false;
            // A history written by hand is in the writing form too, so it is appended to even
            // though no index exists yet. Appending depends on the form of the file and not on who
            // wrote it.
            QTest::addRow("1, %s", how) << 1 << byProgram << 2 << true;
            QTest::addRow("50, %s", how) << 50 << byProgram << 51 << true;
            QTest::addRow("51, %s", how) << 51 << byProgram << 1 << false;
        }
        QTest::addRow("60 written by hand") << 60 << false << 1 << false;
    }

    void capacity()
    {
        QFETCH(int, before);
        QFETCH(bool, byProgram);
        QFETCH(int, after);
        QFETCH(bool, appended);
        QList<std::pair<QString, Diary>> expected;
        for (int i = 0; i < before; ++i) {
            // The dates run through 01 to 28 and then repeat, which keeps them valid in January.
            // The entry's text is the loop number, so snapshots that share a date still differ: i
            // = 0 and i = 28 both use 2024-01-01.
            const Diary d = diaryOf(
                { { u"2024-01-%1"_qs.arg(i % 28 + 1, 2, 10, QLatin1Char('0')), QString::number(i) } });
            expected.append({ snapshotKey(at(i % 60, 0, i / 60)), d });
            if (byProgram)
                QVERIFY(snapshot(d, at(i % 60, 0, i / 60)).ok);
        }
        // With nothing before, the file must stay absent: a hand-written "{}" would be an existing
        // empty history, which is a different case from a missing one.
        if (!byProgram && before > 0)
            QVERIFY(files::writeInPlace(m_history, historyText(expected)));

        // The moment lies after all those of the loop, which ends at 21:00:59 at the latest, so
        // the new key cannot match an earlier one and cause a replacement instead of an addition.
        const Diary last = diaryOf({ { u"2024-11-18"_qs, u"最后"_qs } });
        const BackupResult r = snapshot(last, at(30, 1, 59));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.snapshotCount, after);
        QCOMPARE(r.appendedInPlace, appended);
        // A count of 1 means the history started afresh, so the earlier snapshots are no longer
        // expected. For the rows that begin with 0 the list is empty already.
        if (after == 1)
            expected.clear();
        expected.append({ u"2024-11-18T21:59:30.000001"_qs, last });
        QCOMPARE(files::read(m_history), historyText(expected));
        QCOMPARE(listSnapshots(m_diary).keys.size(), after);
    }

    // A history that starts afresh replaces a file that may hold gigabytes:
    // the old file keeps a second name through the snapshot (so that the
    // rename does not free it while the person waits) and is freed by
    // finishFreeing. Where links are refused the rename frees it, as before.
    void afreshHistoryIsFreedAfterTheWait_data()
    {
        QTest::addColumn<bool>("refuseLinks");
        QTest::newRow("hard links") << false;
        QTest::newRow("no hard links") << true;
    }

    void afreshHistoryIsFreedAfterTheWait()
    {
        QFETCH(bool, refuseLinks);
        QList<std::pair<QString, Diary>> full;
        // The bound is inclusive, which makes one snapshot more than kHistoryCapacity, so that the
        // next snapshot has to start afresh.
        for (int i = 0; i <= kHistoryCapacity; ++i)
            full.append({ snapshotKey(at(i % 60, 0, i / 60)),
                diaryOf({ { u"2024-01-01"_qs, QString::number(i) } }) });
        QVERIFY(files::writeInPlace(m_history, historyText(full)));
        // The descriptor keeps the old file alive whatever happens to its names, so its link count
        // can be asked for after the rename. Opening it later by path would reach the new history
        // instead.
        const int old = ::open(QFile::encodeName(m_history).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(old >= 0);
        // A failed check returns from the test at once, so the descriptor is closed by a guard and
        // not at the end of the function.
        const auto closeOld = qScopeGuard([old] { ::close(old); });

        // Set after the full history has been written, so the refusal applies to the snapshot and
        // what follows. cleanup() clears it again.
        linksRefused = refuseLinks;
        const Diary last = diaryOf({ { u"2024-11-18"_qs, u"最后"_qs } });
        const BackupResult r = snapshot(last, at(30, 1, 59));
        QVERIFY2(r.ok, qPrintable(r.error));
        // Refused links must not make the snapshot fail: keeping a second name only saves waiting
        // time, and both rows end with the same history.
        QCOMPARE(r.snapshotCount, 1);
        // Still held under the second name unless the file system has none.
        QCOMPARE(namesOf(old), nlink_t(refuseLinks ? 0 : 1));
        // The second name begins with a dot, so it is listed only with QDir::Hidden. The count
        // agrees with the link count above: one name held for later, or none where links are
        // refused.
        const QStringList hidden = QDir(m_diary.back_path_default()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(
            std::count_if(hidden.begin(), hidden.end(), [](const QString &n) { return isFreeingName(n); }),
            refuseLinks ? 0 : 1);

        finishFreeing();
        // With the last name gone, only the descriptor opened by this test still holds the old
        // file's space.
        QCOMPARE(namesOf(old), nlink_t(0));
        QStringList left = QDir(m_diary.back_path_default()).entryList(QDir::Files | QDir::Hidden);
        // Reduces the list to names that begin with a dot. None may remain, neither the second
        // name nor any other hidden file from the work on the history.
        left.removeIf([](const QString &n) { return !n.startsWith(u'.'); });
        QCOMPARE(left, QStringList());
        QCOMPARE(files::read(m_history), historyText({ { u"2024-11-18T21:59:30.000001"_qs, last } }));
        QCOMPARE(listSnapshots(m_diary).keys, QStringList { u"2024-11-18T21:59:30.000001"_qs });
        QCOMPARE(restoreSnapshot(m_diary, u"2024-11-18T21:59:30.000001"_qs), RestoreOutcome::Restored);
        QCOMPARE(m_diary.日记_dict(), last);
    }

    // A second name left by a process killed while freeing: never read as the
    // history, and removed by freeLeftovers (a start) with nothing else of
    // the folder.
    void leftoverFreeingNamesAreRemoved()
    {
        const Diary kept = diaryOf({ { u"2024-01-01"_qs, u"历史"_qs } });
        QVERIFY(snapshot(kept, at(1)).ok);
        const QString folder = m_diary.back_path_default();
        const QString prefix = u"."_qs + store::kHistoryFileName + u".freeing-"_qs;
        // The leftovers hold a complete, readable history with a key of its own,
        // 2000-01-01T00:00:00, so reading one by mistake would show up in the listing.
        const QByteArray oldHistory = historyText({ { u"2000-01-01T00:00:00"_qs, diaryOf({}) } });
        for (const QString &name : { u"4242-1"_qs, u"4242-2"_qs, u"77-9"_qs })
            QVERIFY(files::write(folder + u'/' + prefix + name, oldHistory));
        // A folder whose name matches the pattern. It has to survive, as only files are removed
        // under these names.
        QVERIFY(QDir(folder).mkdir(prefix + u"not-a-file"_qs));
        QVERIFY(files::write(folder + u"/notes.txt"_qs, "notes"));
        const QStringList others = { u"日记数据_dict(备份).txt"_qs, u"notes.txt"_qs };

        // Listed once before the leftovers are removed: their presence alone must not change what
        // is read.
        QCOMPARE(listSnapshots(m_diary).keys, QStringList { snapshotKey(at(1)) });
        // finishFreeing() has to follow before the folder is examined, because the removal may
        // still be pending when freeLeftovers() returns.
        freeLeftovers(folder);
        finishFreeing();
        QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeIf(
            [&](const QString &n) { return n.startsWith(u"日记数据_dict(备份).txt."_qs); }); // the index
        // filter() with a string looks for plain text, so the parentheses and dots in the
        // history's name have no special meaning here.
        QCOMPARE(names.filter(prefix), QStringList { prefix + u"not-a-file"_qs });
        for (const QString &name : others)
            QVERIFY2(names.contains(name), qPrintable(name));
        QCOMPARE(files::read(m_history), historyText({ { snapshotKey(at(1)), kept } }));
        QCOMPARE(listSnapshots(m_diary).keys, QStringList { snapshotKey(at(1)) });
    }

    void appendKeepsTheFileAndAddsOnlyTheNewMember()
    {
        const Diary a = diaryOf({ { u"2024-01-01"_qs, u"一"_qs } });
        const Diary b = diaryOf({ { u"2024-01-02"_qs, u"二"_qs } });
        // The first snapshot creates the file. The second and third extend it, so the inode is
        // noted from a file that has already been appended to once.
        QVERIFY(snapshot(a, at(1)).ok);
        QVERIFY(snapshot(a, at(2)).ok);
        const quint64 inode = inodeOf(m_history);
        const BackupResult r = snapshot(b, at(3));
        QVERIFY(r.ok);
        QVERIFY(r.appendedInPlace);
        // The same inode shows that the bytes were added to the existing file and not written to a
        // new one renamed over it. The cost of a snapshot then does not grow with rewriting the
        // older ones.
        QCOMPARE(inodeOf(m_history), inode);
        QCOMPARE(files::read(m_history),
            historyText({ { snapshotKey(at(1)), a }, { snapshotKey(at(2)), a }, { snapshotKey(at(3)), b } }));
        // The rollback record exists only while an append is under way. If it stayed after a
        // finished append, the next reader would take that append for an interrupted one.
        QVERIFY(!QFileInfo::exists(rollbackRecordPath(m_history)));
    }

    void sameKeyReplacesInPlace_data()
    {
        QTest::addColumn<int>("repeated"); // which of the three snapshots is taken again
        QTest::newRow("the last") << 2;
        QTest::newRow("the first") << 0;
        QTest::newRow("the middle") << 1;
    }

    void sameKeyReplacesInPlace()
    {
        QFETCH(int, repeated);
        // The moments differ by a single microsecond, so the keys differ only in their last digits
        // and must be matched in full.
        const QList<Moment> moments = { at(1, 10), at(1, 11), at(1, 12) };
        QList<std::pair<QString, Diary>> expected;
        for (int i = 0; i < 3; ++i) {
            const Diary d = diaryOf({ { u"2024-01-0%1"_qs.arg(i + 1), u"第%1篇"_qs.arg(i) } });
            QVERIFY(snapshot(d, moments[i]).ok);
            expected.append({ snapshotKey(moments[i]), d });
        }
        // Another owner and a text of another length, so that replacing the first or middle
        // snapshot moves the ones behind it to new offsets.
        const Diary later = diaryOf({ { u"2024-02-01"_qs, u"同一微秒里的第二次"_qs } }, u"李四"_qs);
        const BackupResult r = snapshot(later, moments[repeated]);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.snapshotCount, 3);
        // The replaced snapshot keeps its place in the file. It is not removed and added at the
        // end, and the count stays at 3.
        expected[repeated].second = later;
        QCOMPARE(files::read(m_history), historyText(expected));
        QCOMPARE(listSnapshots(m_diary).keys,
            QStringList({ expected[0].first, expected[1].first, expected[2].first }));
        // The index written after the rewrite finds every snapshot where it now is.
        for (const auto &[key, diary] : expected) {
            QCOMPARE(restoreSnapshot(m_diary, key), RestoreOutcome::Restored);
            QCOMPARE(store::writeDiary(m_diary.日记_dict()), store::writeDiary(diary));
        }
    }

    void listingOrderAndMissingFile()
    {
        // A missing history counts as a readable one without snapshots, and listing does not
        // create the file.
        const HistoryListing none = listSnapshots(m_diary);
        QVERIFY(none.readable);
        QVERIFY(none.keys.isEmpty());
        QVERIFY(!QFileInfo::exists(m_history));

        // Keys that do not sort in the order they were taken stay in file order.
        const QList<Moment> moments = { at(5), at(3, 1), Moment { QDate(2023, 1, 1), 0, 0, 0, 0 } };
        for (const Moment &m : moments)
            QVERIFY(snapshot(Diary(), m).ok);
        QCOMPARE(listSnapshots(m_diary).keys,
            QStringList(
                { u"2024-11-18T21:00:05"_qs, u"2024-11-18T21:00:03.000001"_qs, u"2023-01-01T00:00:00"_qs }));
    }

    void restore_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("restoredIndex"); // -1: nothing restored
        // Keys have to match exactly as text. "21:00:02.5" names the same time as the stored
        // "21:00:02.500000" but finds nothing, and a trailing blank is not trimmed away.
        QTest::newRow("empty key") << QString() << -1;
        QTest::newRow("unknown key") << u"2024-11-18T21:00:09"_qs << -1;
        QTest::newRow("key with a blank") << u"2024-11-18T21:00:01 "_qs << -1;
        QTest::newRow("first") << u"2024-11-18T21:00:01"_qs << 0;
        QTest::newRow("middle") << u"2024-11-18T21:00:02.5"_qs << -1;
        QTest::newRow("middle, exact") << u"2024-11-18T21:00:02.500000"_qs << 1;
        QTest::newRow("last") << u"2024-11-18T21:00:03"_qs << 2;
    }

    void restore()
    {
        QFETCH(QString, key);
        QFETCH(int, restoredIndex);
        const QList<Diary> diaries = {
            diaryOf({ { u"2024-01-01"_qs, u"一"_qs } }),
            diaryOf({ { u"2024-01-01"_qs, u"一"_qs }, { u"2024-01-02"_qs, u"二\n"_qs } }),
            Diary(),
        };
        const QList<Moment> moments = { at(1), at(2, 500000), at(3) };
        for (int i = 0; i < 3; ++i)
            QVERIFY(snapshot(diaries[i], moments[i]).ok);
        const QByteArray historyBefore = files::read(m_history);

        const Diary current = diaryOf({ { u"2024-11-18"_qs, u"现在"_qs } }, u"王五"_qs);
        // The current diary is set before the listener is attached, so this replacement is not
        // counted and the count covers the restore alone.
        m_diary.replaceWholeDiary(current);
        ReplaceCounter listener;
        m_diary.setEditListener(&listener);
        const RestoreOutcome outcome = restoreSnapshot(m_diary, key);
        if (restoredIndex < 0) {
            QCOMPARE(outcome, RestoreOutcome::NotFound);
            // When no snapshot is found, the diary the person has open stays exactly as it was,
            // and no listener is told of a change.
            QCOMPARE(store::writeDiary(m_diary.日记_dict()), store::writeDiary(current));
            QCOMPARE(listener.replaced, 0);
        } else {
            QCOMPARE(outcome, RestoreOutcome::Restored);
            QCOMPARE(store::writeDiary(m_diary.日记_dict()), store::writeDiary(diaries[restoredIndex]));
            QCOMPARE(listener.replaced, 1);
        }
        // Restoring reads the history and does not write it: neither outcome may add, drop or
        // reorder snapshots.
        QCOMPARE(files::read(m_history), historyBefore);
    }

    void restoreWithoutHistory()
    {
        m_diary.replaceWholeDiary(diaryOf({ { u"2024-11-18"_qs, u"现在"_qs } }));
        QCOMPARE(restoreSnapshot(m_diary, QString()), RestoreOutcome::NotFound);
        QCOMPARE(restoreSnapshot(m_diary, u"2024-11-18T21:00:01"_qs), RestoreOutcome::NotFound);
        // size() counts owners, so 1 means the diary with its single owner is still there. The
        // failed restores must not create a history file either.
        QCOMPARE(m_diary.日记_dict().size(), size_t(1));
        QVERIFY(!QFileInfo::exists(m_history));
    }

    void clearHistory()
    {
        QString error;
        // Clearing writes an empty history even where there was none before. The file is kept as
        // "{}" and not deleted, so it stays readable, and the next snapshot becomes its first
        // member.
        QVERIFY(clearBackups(m_diary, &error));
        QCOMPARE(files::read(m_history), QByteArray("{}"));

        QVERIFY(snapshot(diaryOf({ { u"2024-01-01"_qs, u"一"_qs } }), at(1)).ok);
        QVERIFY(snapshot(Diary(), at(2)).ok);
        QVERIFY(clearBackups(m_diary, &error));
        QCOMPARE(files::read(m_history), QByteArray("{}"));
        QVERIFY(listSnapshots(m_diary).keys.isEmpty());
        QCOMPARE(restoreSnapshot(m_diary, snapshotKey(at(1))), RestoreOutcome::NotFound);

        const BackupResult r = snapshot(Diary(), at(3));
        QVERIFY(r.ok);
        QCOMPARE(r.snapshotCount, 1);
        QCOMPARE(files::read(m_history), QByteArray(R"({"2024-11-18T21:00:03": {}})"));
    }

    void unparsableHistoryIsKept_data()
    {
        QTest::addColumn<QByteArray>("text");
        // A file of zero bytes is unreadable, unlike "{}", which is a valid history without
        // snapshots. The rows that follow cover valid JSON of the wrong shape at each level, from
        // the top down to a field, and then text that is not JSON at all.
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("备份 backup");
        QTest::newRow("top level an array") << QByteArray(R"([{"2024-01-01T00:00:00": {}}])");
        QTest::newRow("snapshot not an object") << QByteArray(R"({"2024-01-01T00:00:00": []})");
        QTest::newRow("owner not an object") << QByteArray(R"({"k": {"a": "x"}})");
        QTest::newRow("entry not an object") << QByteArray(R"({"k": {"a": {"2024-01-01": 1}}})");
        QTest::newRow("field not a string") << QByteArray(R"({"k": {"a": {"d": {"t": null}}}})");
        // Four braces are opened and three closed, as when the last byte of a file is lost. The
        // next row has the opposite, one closing brace too many.
        QTest::newRow("cut short") << QByteArray(R"({"k": {"a": {"d": {"t": "x"}}})");
        QTest::newRow("text after the end") << QByteArray(R"({"k": {}}})");
        QTest::newRow("not UTF-8") << QByteArray("{\"k\": {\"a\": {\"d\": {\"t\": \"\xC0\xAF\"}}}}");
        QTest::newRow("bad escape") << QByteArray(R"({"k": {"a": {"d": {"t": "\x41"}}}})");
        QTest::newRow("trailing comma") << QByteArray(R"({"k": {}, })");
    }

    void unparsableHistoryIsKept()
    {
        QFETCH(QByteArray, text);
        QVERIFY(files::writeInPlace(m_history, text));
        const Diary d = diaryOf({ { u"2024-11-18"_qs, u"今天"_qs } });
        const BackupResult r = snapshot(d, at(1));
        // An unreadable history does not stop the backup. The old file is moved aside under a new
        // name with its bytes unchanged, the result says where, and the new snapshot starts a
        // history of its own.
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY(!r.unreadableHistoryKeptAt.isEmpty());
        QCOMPARE(QFileInfo(r.unreadableHistoryKeptAt).absolutePath(), QFileInfo(m_history).absolutePath());
        QVERIFY(QFileInfo(r.unreadableHistoryKeptAt)
                    .fileName()
                    .startsWith(store::kHistoryFileName + u".unreadable-"_qs));
        QCOMPARE(files::read(r.unreadableHistoryKeptAt), text);
        QCOMPARE(r.snapshotCount, 1);
        QCOMPARE(files::read(m_history), historyText({ { snapshotKey(at(1)), d } }));
    }

    void unparsableHistoryListingAndRestore()
    {
        const QByteArray text = R"({"2024-01-01T00:00:00": {"a": [1]}})";
        QVERIFY(files::writeInPlace(m_history, text));
        const HistoryListing listing = listSnapshots(m_diary);
        QVERIFY(!listing.readable);
        QVERIFY(listing.keys.isEmpty());
        // Listing alone already moves an unreadable history aside, so the path is free afterwards,
        // and the caller learns from the result where the old bytes are.
        QCOMPARE(files::read(listing.unreadableHistoryKeptAt), text);
        QVERIFY(!QFileInfo::exists(m_history));

        // Kept files are never replaced by a later one.
        QVERIFY(files::writeInPlace(m_history, text + "x"));
        QString keptAt;
        m_diary.replaceWholeDiary(diaryOf({ { u"2024-11-18"_qs, u"现在"_qs } }));
        QCOMPARE(restoreSnapshot(m_diary, u"2024-01-01T00:00:00"_qs, &keptAt), RestoreOutcome::Unreadable);
        QVERIFY(keptAt != listing.unreadableHistoryKeptAt);
        QCOMPARE(files::read(keptAt), text + "x");
        QCOMPARE(files::read(listing.unreadableHistoryKeptAt), text);
        QCOMPARE(m_diary.日记_dict().size(), size_t(1));

        QVERIFY(files::writeInPlace(m_history, "nonsense"));
        QString error;
        // Clearing is no reason to drop a history that cannot be read: it is kept like the others,
        // and only then is the empty history written.
        QVERIFY(clearBackups(m_diary, &error, &keptAt));
        QCOMPARE(files::read(keptAt), QByteArray("nonsense"));
        QCOMPARE(files::read(m_history), QByteArray("{}"));
    }

    void failuresAreReported()
    {
        // A folder where the history should be: nothing can be read or written.
        QVERIFY(QDir().mkpath(m_history));
        const BackupResult r = snapshot(Diary(), at(1));
        QVERIFY(!r.ok);
        QVERIFY(!r.error.isEmpty());
        // Nothing was moved aside, so no path is reported. A failure to read the file is kept
        // apart from a file that was read and found unparsable, and just the latter is renamed.
        QVERIFY(r.unreadableHistoryKeptAt.isEmpty());
        const HistoryListing listing = listSnapshots(m_diary);
        QVERIFY(!listing.readable);
        QVERIFY(!listing.error.isEmpty());
        QVERIFY(listing.unreadableHistoryKeptAt.isEmpty());
        QString error;
        QVERIFY(!clearBackups(m_diary, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(restoreSnapshot(m_diary, u"2024-11-18T21:00:01"_qs), RestoreOutcome::Unreadable);
        // After all four operations have failed, the folder is still in its place: none of them
        // tried to remove or rename it.
        QVERIFY(QFileInfo(m_history).isDir());
    }

    // A history saved by another program: pretty-printed, raw UTF-8, a
    // byte-order mark, a repeated key, escapes the program does not write.
    void foreignFormIsReadAndRewritten()
    {
        const QString data = QStringLiteral(DIARY_TEST_DATA) + u"/backup/"_qs;
        QVERIFY(files::writeInPlace(m_history, files::read(data + u"foreign_history.txt"_qs)));
        const HistoryListing listing = listSnapshots(m_diary);
        QVERIFY(listing.readable);
        QCOMPARE(listing.keys,
            QStringList(
                { u"2024-11-01T08:00:00"_qs, u"2024-11-02T09:30:00.250000"_qs, u"2024-11-03T10:00:00"_qs }));

        // A repeated key keeps its first place and its last value.
        QCOMPARE(restoreSnapshot(m_diary, u"2024-11-01T08:00:00"_qs), RestoreOutcome::Restored);
        QCOMPARE(m_diary.日记_dict().size(), size_t(1));
        QCOMPARE(
            store::fieldText(m_diary.日记_dict().at(u"张三"_qs).at(u"2024-11-01"_qs), textField()), u"第二次 / 改过"_qs);

        const Diary d = diaryOf({ { u"2024-11-18"_qs, u"新的"_qs } });
        const BackupResult r = snapshot(d, at(1));
        QVERIFY2(r.ok, qPrintable(r.error));
        // The file is valid but not in the writing form, so it is rewritten as a whole with the
        // new snapshot in it. Bytes added at its end would have left the rest in the foreign form.
        QVERIFY(!r.appendedInPlace);
        QCOMPARE(r.snapshotCount, 4);
        // The expected file holds the three old snapshots in the writing form. Its closing brace
        // is cut off, and the new member goes in its place with a brace of its own.
        QByteArray expected = files::read(data + u"foreign_history.expected"_qs);
        QVERIFY(expected.endsWith('}'));
        expected.chop(1);
        expected += ", \"2024-11-18T21:00:01\": " + store::writeDiary(d) + "}";
        QCOMPARE(files::read(m_history), expected);

        // Now in the writing form: the next one is appended.
        const BackupResult next = snapshot(d, at(2));
        QVERIFY(next.ok);
        QVERIFY(next.appendedInPlace);
        QCOMPARE(next.snapshotCount, 5);
    }

    // An append cut off at any byte (a crash, a kill, a full disk), or with
    // garbage where its last bytes should be, is undone by the next reader.
    void interruptedAppendIsRolledBack_data()
    {
        QTest::addColumn<bool>("garbled");
        QTest::addColumn<bool>("readByBackup");
        QTest::newRow("cut, then listed") << false << false;
        QTest::newRow("garbled, then listed") << true << false;
        QTest::newRow("cut, then a snapshot") << false << true;
        QTest::newRow("garbled, then a snapshot") << true << true;
    }

    void interruptedAppendIsRolledBack()
    {
        QFETCH(bool, garbled);
        QFETCH(bool, readByBackup);
        const Diary a = diaryOf({ { u"2024-01-01"_qs, u"一"_qs } });
        const Diary b = diaryOf({ { u"2024-01-02"_qs, u"二 \"x\""_qs } }, u"李四"_qs);
        QVERIFY(snapshot(a, at(1)).ok);
        QVERIFY(snapshot(b, at(2)).ok);
        const QByteArray old = files::read(m_history);
        const QByteArray oldIndex = files::read(indexPath(m_history));
        // A small append, so that every byte of it can be the last one written.
        Diary small;
        // Indexing creates the owner without any entries, which gives the shortest snapshot that
        // still contains an escaped character and an escaped quote.
        small[u"甲\""_qs];
        QVERIFY(snapshot(small, at(3)).appendedInPlace);
        // An append begins on the old closing brace and overwrites it, so the added bytes start at
        // old.size() - 1. They begin with the comma and end with the new closing brace, 42 bytes
        // in this case.
        const QByteArray payload = files::read(m_history).mid(old.size() - 1);
        QCOMPARE(payload, QByteArray(", \"2024-11-18T21:00:03\": {\"\\u7532\\\"\": {}}}"));

        // The range includes both ends. A cut of 0 is an append that wrote nothing, and a cut of
        // 42 one that wrote everything but was not committed. Both are undone, because the commit
        // decides and not the bytes.
        for (qsizetype cut = 0; cut <= payload.size(); ++cut) {
            // After a snapshot the outcome is the same for every cut; a few suffice.
            if (readByBackup && cut > 2 && cut < payload.size() - 2 && cut != payload.size() / 2)
                continue;
            // Each round starts from the same two snapshots and their index, whatever the round
            // before left behind.
            QVERIFY(files::writeInPlace(m_history, old));
            QVERIFY(files::writeInPlace(indexPath(m_history), oldIndex));
            {
                QString error;
                std::unique_ptr<PendingAppend> pending = PendingAppend::begin(m_history, old.size(), &error);
                QVERIFY2(pending, qPrintable(error));
                // The record has to be on disk before the first byte of the append is written.
                // Otherwise a crash in between would leave a damaged history and nothing to repair
                // it with.
                QVERIFY(QFileInfo::exists(rollbackRecordPath(m_history)));
                QByteArray written = payload.left(cut);
                // Fills up to the full length, so the file has the size of a finished append and
                // only its contents are wrong. The size alone must not be taken as proof of
                // success.
                if (garbled)
                    written += QByteArray(payload.size() - cut, '\xA7');
                QVERIFY(pending->write(written, &error));
                // Dropped without commit(): what a crash leaves.
            }
            if (!readByBackup) {
                QCOMPARE(listSnapshots(m_diary).keys,
                    QStringList({ snapshotKey(at(1)), snapshotKey(at(2)) }));
                QCOMPARE(files::read(m_history), old);
            } else {
                const BackupResult r = snapshot(b, at(4));
                QVERIFY2(r.ok, qPrintable(r.error));
                // The interrupted append is undone first, which makes the file whole again, so the
                // new snapshot can be appended as usual. The cut-off snapshot of 21:00:03 is gone,
                // and the keys go from 21:00:02 to 21:00:04.
                QVERIFY(r.appendedInPlace);
                QCOMPARE(files::read(m_history),
                    historyText(
                        { { snapshotKey(at(1)), a }, { snapshotKey(at(2)), b }, { snapshotKey(at(4)), b } }));
            }
            QVERIFY(!QFileInfo::exists(rollbackRecordPath(m_history)));
        }
    }

    // A rollback record that does not belong to the history as it now is
    // must not cut it.
    void foreignRollbackRecordIsDiscarded_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("history replaced by another file") << u"replaced"_qs;
        QTest::newRow("bytes before the append changed") << u"guard"_qs;
        QTest::newRow("history shorter") << u"shorter"_qs;
        QTest::newRow("damaged record") << u"record"_qs;
        QTest::newRow("history removed") << u"removed"_qs;
    }

    void foreignRollbackRecordIsDiscarded()
    {
        QFETCH(QString, change);
        QVERIFY(snapshot(diaryOf({ { u"2024-01-01"_qs, u"一"_qs } }), at(1)).ok);
        QVERIFY(snapshot(Diary(), at(2)).ok);
        const QByteArray old = files::read(m_history);
        {
            // Leaves an unfinished append with its record, as in the test above. The changes below
            // then make the record and the history disagree.
            std::unique_ptr<PendingAppend> pending = PendingAppend::begin(m_history, old.size());
            QVERIFY(pending);
            QVERIFY(pending->write(", \"x\": {}}"));
        }
        QByteArray now = files::read(m_history);
        // The contents are the same, but the file is another one. The record is tied to the file
        // it was made for and not merely to matching bytes.
        if (change == u"replaced"_qs) {
            // The same bytes in another file, renamed over the history.
            QVERIFY(store::writeFileAtomically(m_history, now));
        } else if (change == u"guard"_qs) {
            // The append starts at old.size() - 1, so this byte lies before it and should not have
            // changed. It is the opening brace of the last, empty snapshot.
            now[old.size() - 3] = 'X';
            QVERIFY(files::writeInPlace(m_history, now));
        } else if (change == u"shorter"_qs) {
            // Leaves one byte less than the part in front of the append, so cutting the file back
            // to its old length is no longer possible.
            now = now.left(old.size() - 2);
            QVERIFY(files::writeInPlace(m_history, now));
        } else if (change == u"record"_qs) {
            QByteArray record = files::read(rollbackRecordPath(m_history));
            // Puts a digit in front of the recorded size, so that 120 would read 1120, while the
            // line keeps its form.
            record.replace("size ", "size 1");
            QVERIFY(files::writeInPlace(rollbackRecordPath(m_history), record));
        } else if (change == u"removed"_qs) {
            QVERIFY(QFile::remove(m_history));
            // The value files::read() returns for a missing file, so the comparison below also
            // shows that recovery did not create the history again.
            now = files::kUnreadable;
        }
        // The answer is the same for every change: the history is left as it was found, and the
        // record is removed so that the next reader does not meet it again.
        QCOMPARE(recoverInterruptedAppend(m_history), AppendRecovery::RecordDiscarded);
        QCOMPARE(files::read(m_history), now);
        QVERIFY(!QFileInfo::exists(rollbackRecordPath(m_history)));
    }

    // The index is trusted only while the file is the one the program wrote.
    void staleIndexLeadsToAFullCheck_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("middle byte broken, same size") << u"broken"_qs;
        QTest::newRow("other snapshots, same size") << u"renamed"_qs;
        QTest::newRow("index damaged") << u"index"_qs;
        QTest::newRow("index of another file") << u"otherIndex"_qs;
    }

    void staleIndexLeadsToAFullCheck()
    {
        QFETCH(QString, change);
        // Each of these characters is written as a six-byte escape, so a snapshot takes more than
        // 30000 bytes. That puts the first one well away from the end of the file.
        const Diary a = diaryOf({ { u"2024-01-01"_qs, QString(5000, u'长') } });
        QVERIFY(snapshot(a, at(1)).ok);
        QVERIFY(snapshot(a, at(2)).ok);
        QVERIFY(snapshot(a, at(3)).ok);
        QByteArray text = files::read(m_history);
        const QByteArray index = files::read(indexPath(m_history));
        // Makes sure that the replacement of "snapshots 3" further down has something to replace.
        // Without a match it would change nothing, and the test would pass for the wrong reason.
        QVERIFY(index.contains("form writing\nsnapshots 3\n"));
        const QDateTime later = QFileInfo(m_history).lastModified().addSecs(7);

        auto changeBehindOurBack = [&](const QByteArray &bytes) {
            QVERIFY(files::writeInPlace(m_history, bytes));
            // Editors leave a new time; set one so the change does not hide in the clock's resolution.
            QFile f(m_history);
            // ReadWrite does not empty the file, so the bytes just written remain. The file has to
            // be open for its time to be set.
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(later, QFileDevice::FileModificationTime));
        };

        if (change == u"broken"_qs) {
            // In the first snapshot: far from the end the index hashes.
            const qsizetype at = text.indexOf("\\u957f");
            QVERIFY(at > 0 && at < text.size() - kTailHashBytes);
            text[at + 1] = 'x';
            changeBehindOurBack(text);
            // The local `at` hides the helper function of the same name, so the function is called
            // as ::at in this block.
            const BackupResult r = snapshot(Diary(), ::at(4));
            QVERIFY(r.ok);
            QCOMPARE(files::read(r.unreadableHistoryKeptAt), text);
            QCOMPARE(listSnapshots(m_diary).keys, QStringList({ snapshotKey(::at(4)) }));
        } else if (change == u"renamed"_qs) {
            // Both keys have 19 characters, so the size and all offsets stay as they were. An
            // index believed in spite of the change would still list the old key and find a
            // snapshot under it.
            text.replace("2024-11-18T21:00:01", "2023-01-01T00:00:00");
            changeBehindOurBack(text);
            QCOMPARE(listSnapshots(m_diary).keys,
                QStringList({ u"2023-01-01T00:00:00"_qs, snapshotKey(at(2)), snapshotKey(at(3)) }));
            QCOMPARE(restoreSnapshot(m_diary, snapshotKey(at(1))), RestoreOutcome::NotFound);
            QCOMPARE(restoreSnapshot(m_diary, u"2023-01-01T00:00:00"_qs), RestoreOutcome::Restored);
        } else if (change == u"index"_qs) {
            QByteArray damaged = index;
            damaged.replace("snapshots 3", "snapshots 2");
            QVERIFY(files::writeInPlace(indexPath(m_history), damaged));
            QCOMPARE(listSnapshots(m_diary).keys.size(), 3);
            // The damaged index is not just passed over: after the full check it is written again,
            // byte for byte as before, since the history itself did not change.
            QCOMPARE(files::read(indexPath(m_history)), index);
        } else if (change == u"otherIndex"_qs) {
            // This index is intact but describes the history with three snapshots. Listing four
            // shows that it was compared with the file as it now is.
            QVERIFY(snapshot(a, at(4)).ok);
            QVERIFY(files::writeInPlace(
                indexPath(m_history), index)); // describes the file before the last snapshot
            QCOMPARE(listSnapshots(m_diary).keys.size(), 4);
            QCOMPARE(restoreSnapshot(m_diary, snapshotKey(at(4))), RestoreOutcome::Restored);
        }
    }

    void scanner_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<ScanStatus>("status");
        QTest::addColumn<bool>("writingForm");
        QTest::addColumn<int>("snapshots");
        const auto ok = ScanStatus::Ok;
        // For rows with a status other than Ok the last two columns are placeholders, as scanner()
        // returns before it looks at them.
        QTest::newRow("empty history") << QByteArray("{}") << ok << true << 0;
        QTest::newRow("writing form") << QByteArray("{\"k\": {\"\\u5f20\": {\"d\": {\"t\": "
                                                    "\"a\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u007f\\ud800\"}}}}")
                                      << ok << true << 1;
        QTest::newRow("no blank after colon") << QByteArray(R"({"k":{}})") << ok << false << 1;
        QTest::newRow("two blanks after comma") << QByteArray(R"({"k": {},  "l": {}})") << ok << false << 2;
        QTest::newRow("line feed at the end") << QByteArray("{\"k\": {}}\n") << ok << false << 1;
        QTest::newRow("tab after colon") << QByteArray("{\"k\":\t{}}") << ok << false << 1;
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{}") << ok << false << 0;
        QTest::newRow("raw UTF-8") << QByteArray("{\"键\": {}}") << ok << false << 1;
        QTest::newRow("upper-case hex") << QByteArray(R"({"\u5F20": {}})") << ok << false << 1;
        QTest::newRow("letter escaped") << QByteArray(R"({"\u0041": {}})") << ok << false << 1;
        QTest::newRow("line feed as \\u") << QByteArray(R"({"\u000a": {}})") << ok << false << 1;
        QTest::newRow("escaped solidus") << QByteArray(R"({"a\/b": {}})") << ok << false << 1;
        QTest::newRow("raw U+007F") << QByteArray("{\"\x7f\": {}}") << ok << false << 1;
        // Repeated keys count as one snapshot. The text is not in the writing form, because
        // writing its contents again would give a single member.
        QTest::newRow("repeated key") << QByteArray(R"({"k": {}, "k": {}})") << ok << false << 1;
        QTest::newRow("four-byte UTF-8") << QByteArray("{\"\xF0\x9F\x98\x80\": {}}") << ok << false << 1;
        QTest::newRow("blanks everywhere")
            << QByteArray(" {\r\n \"k\" : { \"a\" : { } } } ") << ok << false << 1;
        QTest::newRow("top level a string") << QByteArray(R"("x")") << ScanStatus::NotObject << false << 0;
        QTest::newRow("top level a number") << QByteArray("12") << ScanStatus::NotObject << false << 0;
        QTest::newRow("nothing") << QByteArray("  ") << ScanStatus::NotJson << false << 0;
        QTest::newRow("snapshot a string")
            << QByteArray(R"({"k": "x"})") << ScanStatus::BadShape << false << 0;
        QTest::newRow("field an object")
            << QByteArray(R"({"k": {"a": {"d": {"t": {}}}}})") << ScanStatus::BadShape << false << 0;
        QTest::newRow("field true") << QByteArray(R"({"k": {"a": {"d": {"t": true}}}})")
                                    << ScanStatus::BadShape << false << 0;
        QTest::newRow("single quotes") << QByteArray("{'k': {}}") << ScanStatus::NotJson << false << 0;
        QTest::newRow("missing colon") << QByteArray(R"({"k" {}})") << ScanStatus::NotJson << false << 0;
        QTest::newRow("missing comma")
            << QByteArray(R"({"k": {} "l": {}})") << ScanStatus::NotJson << false << 0;
        QTest::newRow("three hex digits")
            << QByteArray(R"({"\u12": {}})") << ScanStatus::NotJson << false << 0;
        QTest::newRow("raw line feed in a string")
            << QByteArray("{\"a\nb\": {}}") << ScanStatus::NotJson << false << 0;
        QTest::newRow("unterminated string") << QByteArray("{\"k") << ScanStatus::NotJson << false << 0;
        QTest::newRow("ends after a backslash") << QByteArray("{\"k\\") << ScanStatus::NotJson << false << 0;
        QTest::newRow("overlong UTF-8")
            << QByteArray("{\"\xE0\x80\xAF\": {}}") << ScanStatus::NotJson << false << 0;
        QTest::newRow("UTF-8 surrogate")
            << QByteArray("{\"\xED\xA0\x80\": {}}") << ScanStatus::NotJson << false << 0;
        QTest::newRow("beyond U+10FFFF")
            << QByteArray("{\"\xF4\x90\x80\x80\": {}}") << ScanStatus::NotJson << false << 0;
        QTest::newRow("lone continuation byte")
            << QByteArray("{\"\x80\": {}}") << ScanStatus::NotJson << false << 0;
        QTest::newRow("cut inside UTF-8") << QByteArray("{\"\xE4\xB8") << ScanStatus::NotJson << false << 0;
        QTest::newRow("two objects") << QByteArray("{}{}") << ScanStatus::NotJson << false << 0;
        // The length is given because the constructor would otherwise stop at the NUL and leave a
        // plain "{}", which is valid.
        QTest::newRow("NUL after the end") << QByteArray("{}\0", 3) << ScanStatus::NotJson << false << 0;
    }

    void scanner()
    {
        QFETCH(QByteArray, text);
        QFETCH(ScanStatus, status);
        QFETCH(bool, writingForm);
        QFETCH(int, snapshots);
        const HistoryScan scan = scanText(text);
        QCOMPARE(scan.status, status);
        if (status != ScanStatus::Ok)
            return;
        QCOMPARE(scan.writingForm, writingForm);
        QCOMPARE(int(scan.snapshots.size()), snapshots);
        // The size counts all bytes of the text, including a byte-order mark in front and blanks
        // at the end.
        QCOMPARE(scan.size, qint64(text.size()));
        // The writing form is exactly what the program's writer gives for the same content.
        bool sameAsWriter = true;
        QByteArray rewritten = "{";
        // Takes the snapshots apart by their offsets and writes them again. valueEnd lies one past
        // the value's last byte, so the difference is its length, and the cut-out piece must be a
        // complete diary by itself.
        for (const SnapshotSpan &s : scan.snapshots) {
            const store::DiaryReadResult d
                = store::readDiary(text.mid(s.valueBegin, s.valueEnd - s.valueBegin));
            QCOMPARE(d.status, store::ReadStatus::Ok);
            if (rewritten.size() > 1)
                rewritten += ", ";
            store::appendJsonString(rewritten, s.key);
            rewritten += ": " + store::writeDiary(d.diary);
        }
        rewritten += "}";
        sameAsWriter = rewritten == text;
        // Holds in both directions: a text marked as the writing form must come out identical, and
        // any other must differ. Appending relies on this, since it leaves the existing bytes as
        // they are.
        QCOMPARE(sameAsWriter, writingForm);
    }

    // Pieces of the file are read one mebibyte at a time: every token must be
    // read the same wherever a piece ends.
    void scannerAcrossPieces()
    {
        const qsizetype piece = qsizetype(1) << 20;
        // The first key is `shift` characters long and moves all that follows by as many bytes. An
        // escape takes six bytes, so 14 shifts put the end of the first piece at each position
        // within one at least twice.
        for (int shift = 0; shift < 14; ++shift) {
            Diary d;
            // A piece is 1048576 bytes, and a sixth of that plus 3 gives 174765 characters. As
            // six-byte escapes they take 1048590 bytes, 14 more than a piece, so the piece ends
            // inside this text for every shift.
            d[u"张三"_qs][u"2024-01-01"_qs][textField()] = QString(piece / 6 + 3, u'中');
            d[u"张三"_qs][u"2024-01-02"_qs][textField()] = u"ab\n😀"_qs;
            QByteArray text = historyText({ { QString(shift, u'x'), d }, { u"尾"_qs, Diary() } });
            const HistoryScan scan = scanText(text);
            QCOMPARE(scan.status, ScanStatus::Ok);
            QVERIFY(scan.writingForm);
            QCOMPARE(int(scan.snapshots.size()), 2);
            QCOMPARE(scan.snapshots[1].key, u"尾"_qs);
            QCOMPARE(text.mid(scan.snapshots[1].valueBegin, 2), QByteArray("{}"));

            // The same text cut at the piece boundary, and one bad byte there.
            QCOMPARE(scanText(text.left(piece + shift)).status, ScanStatus::NotJson);
            // A raw control character is not allowed in a JSON string. It is placed on one of the
            // first six bytes of the second piece, so an error just behind the boundary has to be
            // noticed too.
            text[piece + shift % 6] = '\x01';
            QVERIFY(scanText(text).status != ScanStatus::Ok);
        }
    }

    void indexRoundTrip()
    {
        HistoryIndex index;
        index.file = { 1234, 5, 6, 7, 8, 1234, "abcd" };
        index.writingForm = true;
        // The second key holds a quote and a line feed, which must be escaped in an index that is
        // made of lines. Its value ends at 1233, one byte before the end of the file, which leaves
        // room for the closing brace.
        index.snapshots = { { u"2024-11-18T21:00:01"_qs, 1, 20 }, { u"键 \"\n"_qs, 25, 1233 } };
        const QByteArray text = formatIndex(index);
        const std::optional<HistoryIndex> back = parseIndex(text);
        QVERIFY(back);
        QVERIFY(back->file == index.file);
        QCOMPARE(back->writingForm, true);
        QCOMPARE(back->snapshots.size(), size_t(2));
        QCOMPARE(back->snapshots[1].key, index.snapshots[1].key);
        QCOMPARE(back->snapshots[1].valueEnd, qint64(1233));
        // An index cut off at any byte must be refused, even if only its last byte is missing, so
        // a half-written index is not taken for one with fewer snapshots.
        for (qsizetype cut = 0; cut < text.size(); ++cut)
            QVERIFY(!parseIndex(text.left(cut)));
        QByteArray changed = text;
        // The changed line is still well formed, with one digit different. parseIndex() must
        // refuse it as well, so the layout of the text is not enough.
        changed.replace("size 1234", "size 1235");
        QVERIFY(!parseIndex(changed));
    }
};

// Provides main() with a QCoreApplication, so the tests run without a display. The .moc file has
// to be included because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
