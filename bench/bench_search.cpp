// 查找 and its results list on a large diary (real widgets, offscreen): the
// exact search of one owner and of every owner, the list filled and drawn,
// and 简繁通用 (its folded copy built at the first search, then searches).
// Each figure is the median of RUNS runs, in JSON lines.
//
//   bench_search STORE_FILE [RUNS] [NEEDLE...]
//   bench_search STORE_FILE --dump FOLDER
//
// --dump writes every owner's titles and texts as plain UTF-8, a file per
// owner, for `rg -F -c` to search the same texts (bench/run_search_bench.sh).

#include "bench_util.h"

#include "search/text_search.h"
#include "store/diary_handle.h"
#include "store/queries.h"
#include "store/store_read.h"
#include "view/search_results.h"
#include "window_kit/looks.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>

#include <cstdio>

namespace {

void print(const char *op, const QString &needle, double seconds, qsizetype found)
{
    std::printf("{\"op\": \"%s\", \"needle\": \"%s\", \"ms\": %.3f, \"found\": %lld}\n", op,
        needle.toUtf8().constData(), seconds * 1000, static_cast<long long>(found));
    std::fflush(stdout);
}

int dump(const store::Diary &diary, const QString &folder)
{
    QDir().mkpath(folder);
    int i = 0;
    for (const auto &[owner, entries] : diary) {
        QFile f(QDir(folder).filePath(QStringLiteral("owner%1.txt").arg(i++)));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        QString text;
        for (const auto &[key, entry] : entries) {
            text += store::fieldText(entry, store::标题);
            text += u'\n';
            text += store::fieldText(entry, store::内容);
            text += u'\n';
        }
        f.write(text.toUtf8());
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_search STORE_FILE [RUNS] [NEEDLE...] | STORE_FILE --dump FOLDER\n");
        return 2;
    }
    view::applyLooks(app);
    store::StoreRead read = store::readStoreFile(QString::fromLocal8Bit(argv[1]));
    if (read.status != store::StoreReadStatus::Ok) {
        std::fprintf(stderr, "cannot read the store: %s\n", qPrintable(read.detail));
        return 1;
    }
    if (argc > 3 && QByteArray(argv[2]) == "--dump")
        return dump(read.diary, QString::fromLocal8Bit(argv[3]));

    const int runs = argc > 2 ? std::atoi(argv[2]) : 21;
    QStringList needles;
    for (int i = 3; i < argc; ++i)
        needles.append(QString::fromLocal8Bit(argv[i]));
    if (needles.isEmpty())
        needles = { QStringLiteral("我们"), QStringLiteral("的"), QStringLiteral("无此一词") };

    store::DiaryHandle diary;
    diary.replaceDiary(std::move(read.diary));
    const QString owner = diary.日记_dict().begin()->first;
    const store::OwnerEntries &entries = diary.日记_dict().begin()->second;
    search::Searcher searcher(diary);

    QMainWindow window;
    view::SearchResultsPanel panel(&window, diary, searcher, false, {});
    window.resize(640, 560);
    window.show();
    QApplication::processEvents();
    const auto showList = [&](const QString &needle) {
        panel.showResults(owner, needle);
        panel.resultList->viewport()->repaint();
    };

    for (const QString &needle : needles) {
        qsizetype found = 0;
        // 查找 as it was: QString::contains on every title and text.
        double s = bench::timeMedian(runs, [&] {
            found = 0;
            for (const auto &[key, entry] : entries) {
                if (store::fieldText(entry, store::内容).contains(needle)
                    || store::fieldText(entry, store::标题).contains(needle))
                    ++found;
            }
        });
        print("QString::contains (查找 before, one owner)", needle, s, found);
        s = bench::timeMedian(runs, [&] { found = store::findEntries(entries, needle).size(); });
        print("findEntries (查找, one owner)", needle, s, found);
        s = bench::timeMedian(runs, [&] { found = searcher.find(owner, needle, false).size(); });
        print("exact, one owner", needle, s, found);
        s = bench::timeMedian(runs, [&] { found = searcher.findEverywhere(needle, false).size(); });
        print("exact, every owner", needle, s, found);
        s = bench::timeMedian(runs, [&] { showList(needle); });
        print("results list, one owner", needle, s, panel.resultModel()->matches().size());
        panel.everyOwnerBox->setChecked(true);
        s = bench::timeMedian(runs, [&] { showList(needle); });
        print("results list, every owner", needle, s, panel.resultModel()->matches().size());
        panel.everyOwnerBox->setChecked(false);
    }

    // 简繁通用: the folded copy of one owner's texts, then of the others, is
    // built at the first search that needs it.
    {
        QElapsedTimer t;
        t.start();
        const qsizetype found = searcher.find(owner, needles.first(), true).size();
        print("简繁通用, first search of one owner (builds its copy)", needles.first(), bench::seconds(t), found);
        t.restart();
        const qsizetype everywhere = searcher.findEverywhere(needles.first(), true).size();
        print("简繁通用, first search of every owner (builds the others)", needles.first(), bench::seconds(t),
            everywhere);
        std::printf("{\"rss_kb_after_folded_copy\": %ld}\n", bench::rssKb());
    }
    panel.variantsBox->setChecked(true);
    for (const QString &needle : needles) {
        qsizetype found = 0;
        double s = bench::timeMedian(runs, [&] { found = searcher.find(owner, needle, true).size(); });
        print("简繁通用, one owner", needle, s, found);
        s = bench::timeMedian(runs, [&] { found = searcher.findEverywhere(needle, true).size(); });
        print("简繁通用, every owner", needle, s, found);
        s = bench::timeMedian(runs, [&] { showList(needle); });
        print("简繁通用 results list, one owner", needle, s, panel.resultModel()->matches().size());
    }
    return 0;
}
