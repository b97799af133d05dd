// The built program in a real X server (Xvfb) on a 1-year or a 20-year diary
// with a 51-snapshot backup history and a day of 200 photos: start-up to the
// first display, "查找" over every entry, "后一篇", "后一张" through the photos,
// typing, and the close box, each timed as the person waits for it, with the
// program's peak memory (see tests/support/scale_scenario.h for the scenario,
// which the end-to-end test runs once at the 20-year size).
//
//   bench_e2e_scale year|20y [runs]      (DATA=/tmp/diary-e2e-bench by default;
//                                          PHOTO=4000x3000 by default)
//
// Data is generated once per size; every run starts from the same files.
// With KEEP=1 the data stays at the end, and REUSE=1 takes what an earlier
// run kept (for the same day and size) instead of generating it again.
// PROGRAM=<path> runs another build of the program through the same
// scenario, so that two builds can be measured in turn on the same data.
// With INDEX=1 the history's index is written before each run (by the
// restore window's listing, as any earlier close of the program leaves it),
// so the close finds the snapshot count there; without it the close checks
// the whole history first, as after a history written by another program.

#include "store/diary_handle.h"
#include "backup/history.h"
#include "bench_util.h"
#include "scale_scenario.h"
#include "store/diary.h"
#include "store/store_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>

// The diary this program works on.
static store::DiaryHandle handle;

namespace {

std::vector<double> toVector(const QList<double> &values)
{
    return std::vector<double>(values.cbegin(), values.cend());
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString size = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (size != QLatin1String("year") && size != QLatin1String("20y")) {
        std::fprintf(stderr, "usage: bench_e2e_scale year|20y [runs]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int entries = size == QLatin1String("year") ? 365 : 7300;
    const QStringList photo = qEnvironmentVariable("PHOTO", QStringLiteral("4000x3000")).split(u'x');
    const QSize photoSize(photo.value(0).toInt(), photo.value(1).toInt());
    const bool indexed = qEnvironmentVariableIntValue("INDEX") == 1;
    const QString home = qEnvironmentVariable("DATA", QStringLiteral("/tmp/diary-e2e-bench")) + u'/' + size;

    QString error;
    XDriver x;
    if (!x.start(QStandardPaths::findExecutable(QStringLiteral("Xvfb")), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString program = qEnvironmentVariable("PROGRAM", QStringLiteral(DIARY_PROGRAM));
    ScaleScenario scenario(home, entries, photoSize);
    if (qEnvironmentVariableIntValue("REUSE") == 1 && scenario.prepared()) {
        std::fprintf(stderr, "data of an earlier run taken from %s\n", qPrintable(home));
    } else {
        QDir(home).removeRecursively();
        QElapsedTimer clock;
        clock.start();
        if (!scenario.prepare(QStringLiteral(DIARY_SOURCE "/tests/support/gen_diary.py"), &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        std::fprintf(stderr, "data generated in %.0f s\n", bench::seconds(clock));
    }

    std::vector<double> start, search, next, nextP95, picture, pictureP95, key, keyP95, closeWindow, close,
        peakBefore, peak;
    ScaleFigures f;
    for (int i = 0; i < runs; ++i) {
        f = ScaleFigures();
        if (!scenario.reset(true, &error)) {
            std::fprintf(stderr, "run %d: %s\n", i + 1, qPrintable(error));
            return 1;
        }
        if (indexed) {
            handle.setFolders(store::创建默认文件夹(home), store::创建默认文件夹(home));
            if (!backup::listSnapshots(handle).readable) {
                std::fprintf(stderr, "the history could not be listed\n");
                return 1;
            }
        }
        if (!scenario.run(x, program, QStringLiteral(DIARY_ASSETS), f, &error)) {
            std::fprintf(stderr, "run %d: %s\n", i + 1, qPrintable(error));
            return 1;
        }
        std::printf(
            "{\"size\": \"%s\", \"indexed\": %s, \"run\": %d, \"startup_ms\": %.1f, \"search_ms\": %.1f, "
            "\"next_entry_ms\": %.2f, \"next_picture_ms\": %.2f, \"key_ms\": %.3f, \"close_window_ms\": "
            "%.1f, "
            "\"close_ms\": %.1f, "
            "\"peak_before_close_mb\": %.1f, \"peak_mb\": %.1f}\n",
            qPrintable(size), indexed ? "true" : "false", i + 1, f.startupMs, f.searchMs,
            bench::median(toVector(f.nextEntryMs)), bench::median(toVector(f.nextPictureMs)),
            bench::median(toVector(f.typingMs)), f.closeWindowMs, f.closeMs, f.peakBeforeCloseKb / 1024.0,
            f.peakKb / 1024.0);
        std::fflush(stdout);
        start.push_back(f.startupMs);
        search.push_back(f.searchMs);
        next.push_back(bench::median(toVector(f.nextEntryMs)));
        nextP95.push_back(percentile(toVector(f.nextEntryMs), 0.95));
        picture.push_back(bench::median(toVector(f.nextPictureMs)));
        pictureP95.push_back(percentile(toVector(f.nextPictureMs), 0.95));
        key.push_back(bench::median(toVector(f.typingMs)));
        keyP95.push_back(percentile(toVector(f.typingMs), 0.95));
        closeWindow.push_back(f.closeWindowMs);
        close.push_back(f.closeMs);
        peakBefore.push_back(f.peakBeforeCloseKb / 1024.0);
        peak.push_back(f.peakKb / 1024.0);
    }
    const double load = [] {
        double l[1] = { 0 };
        return getloadavg(l, 1) == 1 ? l[0] : 0.0;
    }();
    std::printf("%s: store %.1f MB, history %.0f MB (51 snapshots, %s), photos %dx%d; medians of %d runs, "
                "load %.1f\n",
        qPrintable(size), f.storeBytes / 1e6, f.historyBytes / 1e6, indexed ? "with its index" : "no index",
        photoSize.width(), photoSize.height(), runs, load);
    std::printf("  start-up to first display  %8.1f ms\n", bench::median(start));
    std::printf("  查找 over all entries      %8.1f ms\n", bench::median(search));
    std::printf("  后一篇 (30 presses)        %8.2f ms  (95th percentile %.2f ms)\n", bench::median(next),
        bench::median(nextP95));
    std::printf("  后一张 (199 presses)       %8.2f ms  (95th percentile %.2f ms)\n", bench::median(picture),
        bench::median(pictureP95));
    std::printf("  a typed key to stored      %8.3f ms  (95th percentile %.3f ms)\n", bench::median(key),
        bench::median(keyP95));
    std::printf("  close box to window gone   %8.1f ms  (diary written)\n", bench::median(closeWindow));
    std::printf("  close box to the end       %8.1f ms  (old history freed)\n", bench::median(close));
    std::printf("  peak memory                %8.1f MB before the close, %.1f MB in all\n",
        bench::median(peakBefore), bench::median(peak));
    if (qEnvironmentVariableIntValue("KEEP") != 1)
        QDir(home).removeRecursively();
    return 0;
}
