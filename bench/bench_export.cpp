// The export of one owner's diary as a book: time, pages, output size and
// peak memory. One export per process, so the peak belongs to it.
//
//   bench_export STORE OWNER DATA_FOLDER OUT [--format pdf|html|txt|md] [--no-pictures]
//   bench_export --make-photos N DATA_FOLDER OWNER FIRST_DAY
//
// --make-photos writes N twelve-megapixel JPEG photos (4000 x 3000) into the
// owner's picture folders, two a day from FIRST_DAY on: ten distinct photos,
// the others hard links to them (each is still read and decoded on its own).
// bench/run_export_bench.sh runs both scenarios of docs/performance.md.

#include "bench_util.h"

#include "export/book.h"
#include "store/atomic_file.h"
#include "store/dates.h"
#include "store/json_reader.h"
#include "store/picture_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

int makePhotos(int count, const QString &dataFolder, const QString &owner, QDate first)
{
    QStringList made;
    for (int i = 0; i < count; ++i) {
        const QDate day = first.addDays(i / 2);
        const QString folder = store::pictureFolder(dataFolder, owner, store::isoDate(day));
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath(QStringLiteral("photo%1.jpg").arg(i % 2 + 1));
        if (made.size() < 10) {
            // A photo-like picture: colour gradients with some grain, so the
            // JPEG is of a camera's size rather than a flat colour's.
            QImage image(4000, 3000, QImage::Format_RGB32);
            QRandomGenerator rng(quint32(i + 1));
            for (int y = 0; y < image.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    const int grain = int(rng.bounded(24));
                    line[x] = qRgb((x * 255 / 4000 + grain + i * 20) % 256, (y * 255 / 3000 + grain) % 256,
                        ((x + y) * 255 / 7000 + i * 40) % 256);
                }
            }
            if (!image.save(path, "JPEG", 90)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            made << path;
        } else if (::link(QFile::encodeName(made[i % made.size()]).constData(),
                       QFile::encodeName(path).constData())
            != 0) {
            std::fprintf(stderr, "cannot link %s\n", qPrintable(path));
            return 1;
        }
    }
    std::printf("%d photos of 4000x3000 in %s\n", count, qPrintable(dataFolder));
    return 0;
}

qint64 sizeOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isDir())
        return info.size();
    qint64 total = 0;
    QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 6 && args[1] == QStringLiteral("--make-photos"))
        return makePhotos(args[2].toInt(), args[3], args[4], QDate::fromString(args[5], Qt::ISODate));
    if (args.size() < 5) {
        std::fprintf(
            stderr, "usage: bench_export STORE OWNER DATA_FOLDER OUT [--format F] [--no-pictures]\n");
        return 2;
    }
    book::Format format = book::Format::Pdf;
    bool pictures = true;
    for (int i = 5; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--format") && i + 1 < args.size())
            format = book::formatOfName(args[++i]).value_or(book::Format::Pdf);
        else if (args[i] == QStringLiteral("--no-pictures"))
            pictures = false;
    }

    QElapsedTimer load;
    load.start();
    store::FileBytes bytes;
    if (!bytes.load(args[1])) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    store::DiaryReadResult read = store::readDiaryInPlace(bytes.bytes());
    if (read.status != store::ReadStatus::Ok) {
        std::fprintf(stderr, "not a diary: %s\n", qPrintable(read.detail));
        return 1;
    }
    const double loadSeconds = bench::seconds(load);
    const long loadedKb = bench::rssKb();

    book::Options options;
    options.owner = args[2];
    options.pictureBase = args[3];
    options.pictures = pictures;
    QElapsedTimer timer;
    timer.start();
    const book::Book b = book::selectEntries(read.diary, options);
    qsizetype pictureCount = 0;
    for (const book::Entry &e : b.entries)
        pictureCount += b.pictures(e).size();
    const double selectSeconds = bench::seconds(timer);
    timer.restart();
    const book::Result result = book::writeBook(b, format, args[4]);
    const double exportSeconds = bench::seconds(timer);
    if (!result.ok) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(result.error));
        return 1;
    }
    std::printf("%s of %s: %zu entries, %lld pictures\n", qPrintable(QFileInfo(args[4]).fileName()),
        qPrintable(options.owner), b.entries.size(), (long long)pictureCount);
    std::printf("  store load %.2f s (not part of the export), selection and picture listing %.2f s\n",
        loadSeconds, selectSeconds);
    std::printf("  export %.2f s, %d pages, %.1f MB written\n", exportSeconds, result.pages,
        double(sizeOf(args[4])) / 1e6);
    std::printf("  memory: %.0f MB with the diary loaded, peak %.0f MB (the export's own: %.0f MB)\n",
        loadedKb / 1024.0, bench::maxRssKb() / 1024.0, (bench::maxRssKb() - loadedKb) / 1024.0);
    return 0;
}
