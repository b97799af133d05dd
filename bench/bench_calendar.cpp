// The calendar window on a large diary (real widgets, offscreen): building an
// owner's day index, switching owners (index kept), turning a month, drawing
// the year map, 往年今日, and what a typed key costs with the calendar open
// and without it. Each figure is the median of RUNS runs, in JSON lines.
//
//   bench_calendar STORE_FILE [RUNS]
//
// STORE_FILE as tests/support/gen_diary.py writes it (bench/run_calendar_bench.sh).

#include "bench_util.h"

#include "calendar/day_index.h"
#include "calendar/looking_back.h"
#include "store/diary_handle.h"
#include "store/store_read.h"
#include "view/calendar_month.h"
#include "view/calendar_window.h"
#include "view/year_map.h"
#include "window_kit/looks.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMainWindow>

#include <cstdio>
#include <functional>

namespace {

void print(const char *op, double seconds)
{
    std::printf("{\"op\": \"%s\", \"ms\": %.3f}\n", op, seconds * 1000);
    std::fflush(stdout);
}

void press(QWidget *w, int key)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_calendar STORE_FILE [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 21;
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

    // 往年今日 the first time in a run: the lunar months of every year of the
    // owner's diary are not known yet.
    {
        calendar::DayIndex index(diary);
        index.owner(owners.first());
        const QString firstLast = (diary.日记_dict().begin()->second.end() - 1)->first;
        QElapsedTimer t;
        t.start();
        const calendar::LookingBack back
            = calendar::lookBack(diary, index, owners.first(), QDate::fromString(firstLast, Qt::ISODate));
        print("往年今日, first of the run (no lunar month known yet)", bench::seconds(t));
        std::printf("{\"rows\": %lld}\n", static_cast<long long>(back.sameDate.size() + back.sameLunarDay.size()));
    }

    // The owner's index built from nothing (the first time an owner is shown).
    print("index one owner (first time)", bench::timeMedian(runs, [&] {
        calendar::DayIndex index(diary);
        index.owner(owners.first());
    }));

    QMainWindow *window = view::makeCalendarWindow(QSize(1920, 1080), [](QMainWindow *) { });
    auto *panel = new view::CalendarPanel(window, diary, {});
    window->show();
    QCoreApplication::processEvents();
    const auto &firstDays = diary.日记_dict().begin()->second;
    const QString lastKey = (firstDays.end() - 1)->first;
    for (const QString &owner : owners)
        panel->showDay(owner, lastKey); // every owner indexed once
    QCoreApplication::processEvents();

    int o = 0;
    print("owner switch (index kept), month redrawn", bench::timeMedian(runs, [&] {
        panel->showDay(owners[++o % owners.size()], lastKey);
        panel->monthView->viewport()->repaint();
    }));
    print("owner switch, month and year map redrawn", bench::timeMedian(runs, [&] {
        panel->showDay(owners[++o % owners.size()], lastKey);
        panel->monthView->viewport()->repaint();
        panel->yearMap->repaint();
    }));

    panel->monthView->setFocus();
    int turn = 0;
    print("month turned (Page Up/Down) and redrawn", bench::timeMedian(runs, [&] {
        press(panel->monthView, ++turn % 2 ? Qt::Key_PageUp : Qt::Key_PageDown);
        panel->monthView->viewport()->repaint();
    }));
    print("a year back (Ctrl+Page Up) to one never seen, redrawn", bench::timeMedian(runs, [&] {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_PageUp, Qt::ControlModifier);
        QApplication::sendEvent(panel->monthView, &down);
        panel->monthView->viewport()->repaint();
    }));
    int year = panel->yearMap->year();
    print("year map of another year drawn", bench::timeMedian(runs, [&] {
        panel->yearMap->setYear(--year);
        panel->yearMap->repaint();
    }));

    calendar::DayIndex index(diary);
    index.owner(owners.first());
    const QDate shown = QDate::fromString(lastKey, Qt::ISODate);
    qsizetype found = 0;
    print("往年今日 (both groups)", bench::timeMedian(runs, [&] {
        const calendar::LookingBack back = calendar::lookBack(diary, index, owners.first(), shown.addDays(-(++o % 300)));
        found += back.sameDate.size() + back.sameLunarDay.size();
    }));
    std::printf("{\"往年今日 rows per run\": %.1f}\n", double(found) / runs);

    // A typed key stores the content (setField); with the calendar open the
    // day index and the one cell follow.
    const QString owner = owners.first();
    panel->showDay(owner, lastKey);
    QString text = firstDays.find(lastKey)->second.find(store::内容)->second;
    auto typeKeys = [&] {
        for (int i = 0; i < 100; ++i) {
            text += QChar(u'字');
            diary.setField(owner, lastKey, store::内容, text);
        }
        QCoreApplication::processEvents(); // the cell's repaint
    };
    print("100 typed keys, calendar open", bench::timeMedian(runs, typeKeys));
    delete window;
    QCoreApplication::processEvents();
    print("100 typed keys, calendar closed", bench::timeMedian(runs, typeKeys));
    std::printf("{\"peak_rss_kb\": %ld}\n", bench::maxRssKb());
    return 0;
}
