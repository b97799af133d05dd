// The journal's cost per change in a 1-year and a 20-year diary: an append
// writes the changed entry only, so both columns must read the same.
//
//     bench_journal [appends]

#include "store/edits.h"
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

namespace {

Diary yearsDiary(int days)
{
    Diary d;
    OwnerEntries &entries = d[QStringLiteral("张三")];
    const QDate first(2005, 1, 1);
    const QString text = QStringLiteral("今天天气很好，写了一些字。").repeated(80) + QLatin1Char('\n');
    for (int i = 0; i < days; ++i) {
        Entry &e = entries[first.addDays(i).toString(Qt::ISODate)];
        e[标题] = QStringLiteral("第%1天").arg(i);
        e[内容] = text;
    }
    return d;
}

struct Figures {
    double medianUs;
    double p99Us;
    double meanUs;
    qint64 bytesPerAppend;
    double replayMs;
};

Figures measure(int days, int appends)
{
    QTemporaryDir dir;
    日记_dict = yearsDiary(days);
    const QString store = QDir(dir.path()).filePath(kStoreFileName);
    const QString owner = QStringLiteral("张三");
    const QString key = QDate(2005, 1, 1).addDays(days - 1).toString(Qt::ISODate);
    std::vector<double> us;
    us.reserve(appends);
    qint64 bytes = 0;
    {
        Journal journal(dir.path(), store);
        setEditListener(&journal);
        // The person types into the last entry: each key adds a character.
        QString text = fieldText(日记_dict[owner][key], 内容);
        setField(owner, key, 内容, text + QLatin1Char('.'));  // creates the file
        const qint64 start = QFileInfo(journal.path()).size();
        QElapsedTimer t;
        for (int i = 0; i < appends; ++i) {
            text.append(QChar(0x4e00 + i % 2000));
            t.start();
            setField(owner, key, 内容, text);
            us.push_back(t.nsecsElapsed() / 1000.0);
        }
        bytes = (QFileInfo(journal.path()).size() - start) / appends;
        setEditListener(nullptr);
    }
    const Diary expected = 日记_dict;
    Diary replayed = yearsDiary(days);
    QElapsedTimer r;
    r.start();
    Journal(dir.path(), store).replay(replayed);
    const double replayMs = r.nsecsElapsed() / 1e6;
    if (replayed != expected)
        std::fprintf(stderr, "replay differs\n");

    double sum = 0;
    for (double v : us)
        sum += v;
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100], sum / us.size(), bytes, replayMs};
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int appends = argc > 1 ? QByteArray(argv[1]).toInt() : 3000;
    std::printf("%-10s %8s %12s %10s %10s %10s %14s\n", "diary", "entries", "bytes/append", "median us",
                "p99 us", "mean us", "replay ms");
    for (const int years : {1, 20}) {
        const Figures f = measure(years * 365, appends);
        std::printf("%2d year%s   %8d %12lld %10.1f %10.1f %10.1f %14.1f\n", years, years > 1 ? "s" : " ",
                    years * 365, static_cast<long long>(f.bytesPerAppend), f.medianUs, f.p99Us, f.meanUs,
                    f.replayMs);
    }
    std::printf("(%d appends of one growing entry each; replay: the whole journal onto the loaded diary)\n",
                appends);
    return 0;
}
