// What a key released in the content area costs in a 1-year and a 20-year
// diary (3 owners x 365 or 7,300 entries, 1-3 KB of Chinese text each, the
// sizes of gen_diary.py --preset year / 20y): the entry's text is stored
// (store::setField) and the recovery journal appends the changed entry. An
// append writes that entry only, so both columns must read the same.
//
// Also measured: the rare key at which the journal, grown to twice its size
// after its last rewrite (and at least 64 MB), is rewritten (with each entry
// changed in this run once); and the replay of the whole journal onto the
// loaded diary.
//
//     bench_journal [appends]        (3000 by default)

#include "bench_util.h"

#include "store/diary_handle.h"
#include "store/journal.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace store;

// The diary this program works on.
static store::DiaryHandle handle;

namespace {

const QString kHanzi
    = QStringLiteral("的一是不了人我在有他这中大来上个国到说们为子和你地出道也时年得就那要下以生会"
                     "自着去之过家学对可她里后小么心多天而能好都然没日于起还发成事只作当想看文无开手"
                     "十用主行方又如前所本见经头面公同三已老从动两长知民样现分将外但身些与高意进把法");
const QString kOwners[] = { QStringLiteral("张伟"), QStringLiteral("王芳"), QStringLiteral("李娜") };

// A small generator of its own: the same diary on every machine.
struct Lcg {
    quint64 state;
    quint32 next(quint32 bound)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return quint32((state >> 33) % bound);
    }
};

// 3 owners x `days` entries; each text is 1,024-3,072 bytes of UTF-8 (3 bytes
// a character), punctuation now and then, ending in a line feed.
Diary yearsDiary(int days)
{
    Diary d;
    Lcg rng { 1 };
    const QDate first(2005, 1, 1);
    for (const QString &owner : kOwners) {
        OwnerEntries &entries = d[owner];
        for (int i = 0; i < days; ++i) {
            Entry &e = entries[first.addDays(i).toString(Qt::ISODate)];
            const int chars = int(1024 + rng.next(2049)) / 3;
            QString text;
            text.reserve(chars + 1);
            for (int c = 1; c < chars; ++c)
                text.append(rng.next(12) == 0 ? QChar(u'，') : kHanzi[rng.next(quint32(kHanzi.size()))]);
            text.append(QLatin1Char('\n'));
            e[标题] = QStringLiteral("第%1天").arg(i);
            e[内容] = std::move(text);
        }
    }
    return d;
}

struct Figures {
    double medianUs;
    double p99Us;
    double maxUs;
    double meanUs;
    qint64 bytesPerAppend;
    double rewriteMs; // a key at which the journal is rewritten (median)
    qint64 rewrittenBytes;
    qint64 keysBetweenRewrites;
    double replayMs;
    long peakRssKb;
};

Figures measure(int days, int appends)
{
    QTemporaryDir dir;
    handle.replaceWholeDiary(yearsDiary(days));
    const QString store = QDir(dir.path()).filePath(kStoreFileName);
    const QString owner = kOwners[0];
    const QString key = QDate(2005, 1, 1).addDays(days - 1).toString(Qt::ISODate);
    std::vector<double> us;
    us.reserve(appends);
    Figures f {};
    {
        Journal journal(handle, dir.path(), store);
        handle.setEditListener(&journal);
        // The person types into the last entry of the first owner: each key
        // adds a character.
        QString text = fieldText(handle.日记_dict().at(owner).at(key), 内容);
        handle.setField(owner, key, 内容, text + QLatin1Char('.')); // creates the file
        const qint64 start = QFileInfo(journal.path()).size();
        QElapsedTimer t;
        for (int i = 0; i < appends; ++i) {
            text.append(QChar(0x4e00 + i % 2000));
            t.start();
            handle.setField(owner, key, 内容, text);
            us.push_back(double(t.nsecsElapsed()) / 1000.0);
        }
        f.bytesPerAppend = (QFileInfo(journal.path()).size() - start) / appends;

        // Keys that find the journal due for its rewrite (as one does once it
        // has grown to its threshold): the median of nine.
        journal.setCompactionFloor(1);
        std::vector<double> rewrites;
        for (int i = 0; rewrites.size() < 9 && i < 1000; ++i) {
            text.append(u'。');
            const qint64 before = QFileInfo(journal.path()).size();
            t.start();
            handle.setField(owner, key, 内容, text);
            const double ms = double(t.nsecsElapsed()) / 1e6;
            if (QFileInfo(journal.path()).size() < before)
                rewrites.push_back(ms);
        }
        f.rewriteMs = bench::median(rewrites);
        f.rewrittenBytes = QFileInfo(journal.path()).size();
        // The next rewrite comes when the journal reaches twice that, and not
        // before Journal::kCompactionFloor.
        f.keysBetweenRewrites = (std::max(Journal::kCompactionFloor, 2 * f.rewrittenBytes) - f.rewrittenBytes)
            / f.bytesPerAppend;
        handle.setEditListener(nullptr);
    }
    const Diary expected = handle.日记_dict();
    Diary replayed = yearsDiary(days);
    QElapsedTimer r;
    r.start();
    Journal(handle, dir.path(), store).replay(replayed);
    f.replayMs = double(r.nsecsElapsed()) / 1e6;
    if (replayed != expected)
        std::fprintf(stderr, "replay differs\n");

    double sum = 0;
    for (double v : us)
        sum += v;
    f.meanUs = sum / double(us.size());
    std::sort(us.begin(), us.end());
    f.medianUs = us[us.size() / 2];
    f.p99Us = us[us.size() * 99 / 100];
    f.maxUs = us.back();
    f.peakRssKb = bench::maxRssKb();
    return f;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int appends = argc > 1 ? QByteArray(argv[1]).toInt() : 3000;
    std::printf("%-9s %8s %8s %8s %8s %8s %8s %11s %10s %9s %10s %9s\n", "diary", "entries", "B/key",
        "median", "p99", "max", "mean", "rewrite ms", "rewrite kB", "keys/rw", "replay ms", "peak MB");
    for (const int years : { 1, 20 }) {
        const Figures f = measure(years * 365, appends);
        std::printf("%2d year%s  %8d %8lld %8.1f %8.1f %8.1f %8.1f %11.1f %10.1f %9lld %10.1f %9.1f\n", years,
            years > 1 ? "s" : " ", 3 * years * 365, static_cast<long long>(f.bytesPerAppend), f.medianUs,
            f.p99Us, f.maxUs, f.meanUs, f.rewriteMs, double(f.rewrittenBytes) / 1e3,
            static_cast<long long>(f.keysBetweenRewrites), f.replayMs, double(f.peakRssKb) / 1024);
    }
    std::printf(
        "(per key, in microseconds: %d keys, each storing one growing entry; rewrite: the key at which\n"
        " the journal is rewritten, keys/rw: keys between two rewrites; replay: the\n"
        " whole journal onto the loaded diary; peak MB: of the process so far)\n",
        appends);
    return 0;
}
