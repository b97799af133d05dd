// The start-up load and the store write, measured on a generated store file
// (tests/support/gen_diary.py). Each mode prints one JSON line.
//
//   bench_store load FILE          one start-up load (loadAtStartup) of FILE, as the
//                                  program does it at start: run it in a fresh
//                                  process each time
//   bench_store parse FILE RUNS    the parse alone, RUNS times in one process
//   bench_store write FILE RUNS    load FILE, then RUNS store writes (writeStoreFile:
//                                  temporary file, fsync, rename), RUNS writes
//                                  into a plain file (no sync) and RUNS
//                                  encodings into a sink that drops the bytes
//   bench_store sync FILE RUNS     a copy of FILE loaded, then RUNS times: the
//                                  check made when the window becomes active
//                                  (nothing changed on disk), the close's write
//                                  when nothing changed, and, after another
//                                  computer changed one entry of the file, the
//                                  merge (read, both parses, three-way merge)
//                                  and the write of the merged diary

#include "store/diary_handle.h"
#include "bench_util.h"

#include "store/atomic_file.h"
#include "store/diary.h"
#include "store/huge_page_heap.h"
#include "store/json_reader.h"
#include "store/json_writer.h"
#include "store/store_file.h"
#include "store/store_read.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

using namespace store;

// The diary this program works on.
static store::DiaryHandle handle;

namespace {

// Takes every byte and keeps none: the encoding alone, without the disk.
class NullDevice : public QIODevice {
public:
    NullDevice() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    qint64 total = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 len) override
    {
        total += len;
        return len;
    }
};

// A home folder whose default data folder holds FILE (by a symbolic link, so
// the load reads FILE itself).
bool makeHome(const QTemporaryDir &home, const QString &file)
{
    const QString folder = 创建默认文件夹(home.path());
    return QDir().mkpath(folder)
        && QFile::link(QFileInfo(file).absoluteFilePath(), QDir(folder).filePath(kStoreFileName));
}

size_t countEntries(const Diary &d)
{
    size_t n = 0;
    for (const auto &[owner, entries] : d)
        n += entries.size();
    return n;
}

int load(const QString &file)
{
    QTemporaryDir home;
    if (!makeHome(home, file))
        return 2;
    const long rssBefore = bench::rssKb();
    QElapsedTimer t;
    t.start();
    const LoadReport report = loadAtStartup(handle, home.path());
    const double s = bench::seconds(t);
    if (!report.unreadableStoreKeptAt.isEmpty() || !report.storeProblem.isEmpty() || handle.日记_dict().empty()) {
        std::fprintf(stderr, "the store did not load\n");
        return 1;
    }
    std::printf("{\"op\": \"load\", \"impl\": \"C++\", \"seconds\": %.4f, \"entries\": %zu, "
                "\"rss_before_kb\": %ld, \"maxrss_kb\": %ld}\n",
        s, countEntries(handle.日记_dict()), rssBefore, bench::maxRssKb());
    return 0;
}

int parse(const QString &file, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        // The file read and parsed as the start-up load does it.
        const StoreRead r = readStoreFile(file);
        times.push_back(bench::seconds(t));
        if (r.status != StoreReadStatus::Ok)
            return 1;
    }
    std::printf("{\"op\": \"parse\", \"impl\": \"C++\", \"median_seconds\": %.4f, \"runs\": %d}\n",
        bench::median(times), runs);
    return 0;
}

int write(const QString &file, int runs)
{
    QTemporaryDir home;
    if (!makeHome(home, file))
        return 2;
    loadAtStartup(handle, home.path());
    // Write into a real file of its own, not over the generated one.
    QFile::remove(handle.data_path());

    std::vector<double> atomicTimes, fileTimes, encodeTimes;
    qint64 bytes = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        QString error;
        if (!writeStoreFile(handle, &error)) {
            std::fprintf(stderr, "write failed: %s\n", qPrintable(error));
            return 1;
        }
        atomicTimes.push_back(bench::seconds(t));

        // The same bytes into a plain file, without the sync and the rename.
        QFile plain(QDir(home.path()).filePath(u"plain.txt"_qs));
        t.start();
        if (!plain.open(QIODevice::WriteOnly | QIODevice::Truncate) || !writeDiary(plain, handle.日记_dict()))
            return 1;
        plain.close();
        fileTimes.push_back(bench::seconds(t));

        NullDevice sink;
        t.start();
        writeDiary(sink, handle.日记_dict());
        encodeTimes.push_back(bench::seconds(t));
        bytes = sink.total;
    }
    const double mb = double(bytes) / 1e6;
    const double atomic = bench::median(atomicTimes), encode = bench::median(encodeTimes),
                 plainFile = bench::median(fileTimes);
    std::printf("{\"op\": \"write\", \"impl\": \"C++\", \"bytes\": %lld, \"runs\": %d, "
                "\"atomic_median_seconds\": %.4f, \"atomic_mb_per_s\": %.0f, "
                "\"file_median_seconds\": %.4f, \"file_mb_per_s\": %.0f, "
                "\"encode_median_seconds\": %.4f, \"encode_mb_per_s\": %.0f, \"file_matches\": %s, "
                "\"maxrss_kb\": %ld}\n",
        (long long)bytes, runs, atomic, mb / atomic, plainFile, mb / plainFile, encode, mb / encode,
        QFileInfo(handle.data_path()).size() == bytes ? "true" : "false", bench::maxRssKb());
    return 0;
}

int sync(const QString &file, int runs)
{
    QTemporaryDir home;
    const QString folder = 创建默认文件夹(home.path());
    if (!QDir().mkpath(folder) || !QFile::copy(file, QDir(folder).filePath(kStoreFileName)))
        return 2;
    loadAtStartup(handle, home.path());
    std::vector<double> checkTimes, closeTimes, mergeTimes, mergedCloseTimes;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const bool changed = storeChangedOnDisk(handle);
        checkTimes.push_back(bench::seconds(t));
        if (changed)
            return 1;
        t.start();
        if (!writeStoreFile(handle))
            return 1;
        closeTimes.push_back(bench::seconds(t));

        // Another computer changes one entry (the first owner's i-th) and
        // writes the store.
        Diary theirs = handle.日记_dict();
        auto owner = theirs.begin();
        auto entry = owner.value().begin() + (i % qsizetype(owner->second.size()));
        entry.value()[u"内容"_qs] += QStringLiteral("另一台电脑上加的一行 %1\n").arg(i);
        if (!writeFileAtomically(handle.data_path(), writeDiary(theirs)))
            return 1;
        t.start();
        const DiskMerge merge = mergeStoreChangedOnDisk(handle);
        mergeTimes.push_back(bench::seconds(t));
        if (!merge.diaryChanged || !merge.bothKept.isEmpty())
            return 1;
        t.start();
        if (!writeStoreFile(handle))
            return 1;
        mergedCloseTimes.push_back(bench::seconds(t));
    }
    std::printf("{\"op\": \"sync\", \"bytes\": %lld, \"entries\": %zu, \"runs\": %d, "
                "\"check_unchanged_median_ms\": %.3f, \"close_unchanged_median_ms\": %.1f, "
                "\"merge_one_changed_median_ms\": %.1f, \"close_after_merge_median_ms\": %.1f, "
                "\"maxrss_kb\": %ld}\n",
        (long long)QFileInfo(handle.data_path()).size(), countEntries(handle.日记_dict()), runs,
        1000 * bench::median(checkTimes), 1000 * bench::median(closeTimes), 1000 * bench::median(mergeTimes),
        1000 * bench::median(mergedCloseTimes), bench::maxRssKb());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The load as the program does it: with its heap on huge pages.
    store::startWithHugePageHeap(argv);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == u"load")
        return load(args[2]);
    if (args.size() >= 4 && args[1] == u"parse")
        return parse(args[2], args[3].toInt());
    if (args.size() >= 4 && args[1] == u"write")
        return write(args[2], args[3].toInt());
    if (args.size() >= 4 && args[1] == u"sync")
        return sync(args[2], args[3].toInt());
    std::fprintf(
        stderr, "usage: bench_store load FILE | parse FILE RUNS | write FILE RUNS | sync FILE RUNS\n");
    return 2;
}
