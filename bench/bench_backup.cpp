// The backup history measured on a generated ten-year diary and a history of
// 50 snapshots of it (tests/support/gen_diary.py). Each mode prints one JSON line; run
// each in a fresh process (bench/run_backup_bench.sh does), so that the peak
// memory is that of the one operation.
//
//   bench_backup close HOME        the close of the main window: start-up load of
//                                  the home folder (not timed), then the snapshot
//                                  (备份数据) and the store write (writeStoreFile), the
//                                  person's wait; then, timed apart, the freeing of an
//                                  old history the close replaced, before the exit
//   bench_backup list HOME         the listing for the restore window
//   bench_backup restore HOME      the listing, then the restore of the newest snapshot
//   bench_backup reset HISTORY SIZE
//                                  cuts the history back to its first SIZE bytes
//                                  (the appended snapshot gone, the closing brace
//                                  back), so that the next run finds 50 snapshots
//                                  again; removes the index beside it

#include "store/diary_handle.h"
#include "bench_util.h"

#include "backup/history.h"
#include "backup/history_freeing.h"
#include "backup/history_index.h"
#include "store/diary.h"
#include "store/store_file.h"

#include <QFile>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

// The diary this program works on.
static store::DiaryHandle handle;

namespace {

// Processor time of this process so far (user and system): on a busy machine
// the wall-clock time also counts the time other programs had the processor.
double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int close(const QString &home)
{
    const store::LoadReport report = store::loadAtStartup(handle, home);
    if (handle.日记_dict().empty() || !report.unreadableStoreKeptAt.isEmpty()) {
        std::fprintf(stderr, "the store did not load\n");
        return 1;
    }
    const bool indexed = QFile::exists(backup::indexPath(backup::historyFilePath(handle)));
    const long rssBefore = bench::rssKb();
    QElapsedTimer t;
    t.start();
    const backup::BackupResult backup = backup::备份数据(handle);
    const double backupSeconds = bench::seconds(t);
    QString error;
    const bool written = store::writeStoreFile(handle, &error);
    const double seconds = bench::seconds(t);
    // The program's window is gone by now; the old history the close replaced
    // is freed before the process exits.
    t.restart();
    backup::finishFreeing();
    const double freeingSeconds = bench::seconds(t);
    if (!backup.ok || !written) {
        std::fprintf(stderr, "the close failed: %s %s\n", qPrintable(backup.error), qPrintable(error));
        return 1;
    }
    std::printf("{\"op\": \"close\", \"impl\": \"C++\", \"indexed\": %s, \"seconds\": %.4f, "
                "\"backup_seconds\": %.4f, \"store_write_seconds\": %.4f, \"appended_in_place\": %s, "
                "\"freeing_seconds\": %.4f, "
                "\"snapshots\": %d, \"rss_before_kb\": %ld, \"maxrss_kb\": %ld}\n",
        indexed ? "true" : "false", seconds, backupSeconds, seconds - backupSeconds,
        backup.appendedInPlace ? "true" : "false", freeingSeconds, backup.snapshotCount, rssBefore,
        bench::maxRssKb());
    return 0;
}

int list(const QString &home, bool restore)
{
    handle.setFolders(store::创建默认文件夹(home), store::创建默认文件夹(home));
    const bool indexed = QFile::exists(backup::indexPath(backup::historyFilePath(handle)));
    const double cpuBefore = cpuSeconds();
    QElapsedTimer t;
    t.start();
    const backup::HistoryListing listing = backup::listSnapshots(handle);
    const double seconds = bench::seconds(t);
    const double cpu = cpuSeconds() - cpuBefore;
    if (!listing.readable || listing.keys.isEmpty()) {
        std::fprintf(stderr, "the history could not be listed: %s\n", qPrintable(listing.error));
        return 1;
    }
    if (!restore) {
        std::printf("{\"op\": \"list\", \"impl\": \"C++\", \"indexed\": %s, \"seconds\": %.4f, "
                    "\"cpu_seconds\": %.4f, "
                    "\"keys\": %lld, \"maxrss_kb\": %ld}\n",
            indexed ? "true" : "false", seconds, cpu, qlonglong(listing.keys.size()), bench::maxRssKb());
        return 0;
    }
    t.restart();
    const backup::RestoreOutcome outcome = backup::数据还原(handle, listing.keys.last());
    const double restoreSeconds = bench::seconds(t);
    if (outcome != backup::RestoreOutcome::Restored) {
        std::fprintf(stderr, "the restore failed\n");
        return 1;
    }
    std::printf(
        "{\"op\": \"restore\", \"impl\": \"C++\", \"seconds\": %.4f, \"owners\": %zu, \"maxrss_kb\": %ld}\n",
        restoreSeconds, handle.日记_dict().size(), bench::maxRssKb());
    return 0;
}

int reset(const QString &history, qint64 size)
{
    const int fd = ::open(QFile::encodeName(history).constData(), O_RDWR);
    if (fd < 0 || ::ftruncate(fd, size - 1) != 0 || ::pwrite(fd, "}", 1, size - 1) != 1 || ::fsync(fd) != 0) {
        std::perror("reset");
        return 1;
    }
    ::close(fd);
    QFile::remove(backup::indexPath(history));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QStringList args = [&] {
        QStringList a;
        for (int i = 1; i < argc; ++i)
            a << QString::fromLocal8Bit(argv[i]);
        return a;
    }();
    if (args.size() == 2 && args[0] == u"close"_qs)
        return close(args[1]);
    if (args.size() == 2 && args[0] == u"list"_qs)
        return list(args[1], false);
    if (args.size() == 2 && args[0] == u"restore"_qs)
        return list(args[1], true);
    if (args.size() == 3 && args[0] == u"reset"_qs)
        return reset(args[1], args[2].toLongLong());
    std::fprintf(stderr, "usage: bench_backup close|list|restore HOME, or reset HISTORY SIZE\n");
    return 2;
}
