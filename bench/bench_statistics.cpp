// The statistics window on a large diary (real widgets, offscreen): the
// counts and charts of an owner and of every owner, and the word ranking
// cold (nothing counted yet), warm (the window opened again) and after one
// entry changed. Each figure is the median of RUNS runs (the cold ranking:
// of three), in JSON lines.
//
//   bench_statistics STORE_FILE [RUNS]
//
// STORE_FILE as tests/support/gen_diary.py writes it (bench/run_statistics_bench.sh).

#include "bench_util.h"

#include "stats/statistics.h"
#include "stats/words.h"
#include "store/clock.h"
#include "store/dates.h"
#include "store/diary_handle.h"
#include "store/store_read.h"
#include "view/statistics_window.h"
#include "window_kit/looks.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>

#include <cstdio>
#include <memory>

using bench::timeMedian;

namespace {

void print(const char *op, double seconds)
{
    std::printf("{\"op\": \"%s\", \"ms\": %.3f}\n", op, seconds * 1000);
    std::fflush(stdout);
}

struct Window {
    QMainWindow *window;
    view::StatisticsPanel *panel;
};

Window open(store::DiaryHandle &diary, stats::WordCache &cache, const QString &owner)
{
    QMainWindow *w = view::makeStatisticsWindow(QSize(1920, 1080), [](QMainWindow *) {});
    auto *panel = new view::StatisticsPanel(w, diary, cache, owner, {});
    w->show();
    QApplication::processEvents();
    return { w, panel };
}

void waitForWords(view::StatisticsPanel *panel)
{
    while (panel->countingWords())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_statistics STORE_FILE [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 11;
    view::applyLooks(app);

    store::StoreRead read = store::readStoreFile(QString::fromLocal8Bit(argv[1]));
    if (read.status != store::StoreReadStatus::Ok) {
        std::fprintf(stderr, "cannot read the store: %s\n", qPrintable(read.detail));
        return 1;
    }
    store::DiaryHandle diary;
    diary.replaceWholeDiary(std::move(read.diary));
    QStringList owners;
    qsizetype entries = 0;
    for (const auto &[owner, days] : diary.日记_dict()) {
        owners.append(owner);
        entries += static_cast<qsizetype>(days.size());
    }
    std::printf("{\"owners\": %lld, \"entries\": %lld}\n", static_cast<long long>(owners.size()),
        static_cast<long long>(entries));
    const QString owner = owners.first();
    // Today is the diary's last day: all twenty years are written, none is a to-do.
    QDate last;
    for (const stats::DatedEntry &e : stats::datedEntries(diary.日记_dict(), owner))
        last = std::max(last, e.day);
    const store::FixedClock lastDay({ last, 12 });
    const store::ClockScope usingLastDay(lastDay);

    // The counts and charts alone: the core's pass, then the window until it
    // is drawn (its word worker cancelled at once, so that it does not share
    // the time).
    print("summarize one owner", timeMedian(runs, [&] {
        stats::summarize(stats::datedEntries(diary.日记_dict(), owner), store::today());
    }));
    print("summarize every owner",
        timeMedian(runs, [&] { stats::summarize(stats::datedEntries(diary.日记_dict()), store::today()); }));
    {
        std::vector<double> one, all;
        for (int i = 0; i < runs; ++i) {
            stats::WordCache cache(diary);
            QElapsedTimer t;
            t.start();
            Window w = open(diary, cache, owner);
            one.push_back(bench::seconds(t));
            w.panel->cancelWords->click();
            t.restart();
            w.panel->ownerBox->setCurrentIndex(0); // 所有主人
            QApplication::processEvents();
            all.push_back(bench::seconds(t));
            w.panel->cancelWords->click();
            delete w.window;
        }
        print("window open: counts and charts, one owner", bench::median(one));
        print("所有主人 chosen: counts and charts", bench::median(all));
    }

    // The words of one owner's twenty years, on this thread as on the worker.
    const QList<stats::DatedEntry> written
        = stats::writtenEntries(stats::datedEntries(diary.日记_dict(), owner), store::today());
    std::unique_ptr<stats::WordCache> cache;
    stats::WordSegmenter segmenter;
    print("word ranking cold, one owner",
        timeMedian(
            3, [&] { cache->rank(written, 100, segmenter); },
            [&] { cache = std::make_unique<stats::WordCache>(diary); }));
    print("word ranking warm, one owner", timeMedian(runs, [&] { cache->rank(written, 100, segmenter); }));
    int changed = 0;
    print("word ranking after one entry changed",
        timeMedian(
            runs,
            [&] {
                cache->rank(
                    stats::writtenEntries(stats::datedEntries(diary.日记_dict(), owner), store::today()), 100,
                    segmenter);
            },
            [&] {
                const stats::DatedEntry &e = written[changed++ * 97 % written.size()];
                diary.setField(owner, e.key, store::内容, e.text + QStringLiteral("今天又去了公园。"));
            }));

    // The window opened again: counts, charts and the remembered words shown.
    print("window reopened until the words show", timeMedian(runs, [&] {
        Window w = open(diary, *cache, owner);
        waitForWords(w.panel);
        delete w.window;
    }));
    std::printf("{\"cached_entries\": %lld, \"max_rss_kb\": %ld}\n", static_cast<long long>(cache->size()),
        bench::maxRssKb());
    return 0;
}
