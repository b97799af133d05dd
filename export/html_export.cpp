/*
 * Writes a book as a folder: an index.html with its style, table of contents, year reviews and
 * entries, and copies of the pictures in one subfolder per entry. Page text gathers in a buffer
 * and goes in portions to a QSaveFile, which puts index.html in place only at the final commit.
 * Text from the diary passes through escaped() before it enters the markup. Contents and entries
 * come from two passes over the same list, joined by numbered anchors.
 */
#include "export/writers.h"

#include "store/atomic_file.h"
#include "store/picture_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QUrl>

namespace book::detail {
namespace {

// Entry text enters the page with plain line feeds and no break tags; pre-wrap on .text is what
// keeps its lines apart.
const char *const kStyle = R"(
body { font-family: "Noto Serif CJK SC", "Source Han Serif SC", "SimSun", serif; line-height: 1.8;
       max-width: 46em; margin: 2em auto; padding: 0 1em; color: #222; background: #fff; }
h1, h2, h3 { font-family: "Noto Sans CJK SC", "Source Han Sans SC", "Microsoft YaHei", sans-serif; }
h1 { text-align: center; margin-bottom: 0.2em; }
.range, .count { text-align: center; color: #555; margin: 0.2em; }
nav { border: 1px solid #ddd; padding: 0.5em 1.5em; margin: 2em 0; }
nav ul { padding-left: 1.2em; }
article { border-top: 1px solid #ddd; padding-top: 1em; margin-top: 2em; }
article h2 { font-size: 1.3em; margin: 0; }
article h3 { font-size: 1.1em; margin: 0.3em 0; }
.text { white-space: pre-wrap; overflow-wrap: anywhere; }
figure { margin: 1em 0; text-align: center; }
figure img { max-width: 100%; height: auto; }
figcaption { color: #555; font-size: 0.9em; }
.review { border: 1px solid #c9a; background: #fdf8f3; padding: 0.5em 1.5em; margin: 2em 0; }
.review h2 { text-align: center; }
)";

// Text for an HTML page: the five marks that markup reads are escaped, and
// characters that no page may hold (control characters other than tab and
// line feed, lone surrogates) become U+FFFD.
QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case '&':
            out += QStringLiteral("&amp;");
            continue;
        case '<':
            out += QStringLiteral("&lt;");
            continue;
        case '>':
            out += QStringLiteral("&gt;");
            continue;
        case '"':
            out += QStringLiteral("&quot;");
            continue;
        case '\'':
            out += QStringLiteral("&#39;");
            continue;
        default:
            break;
        }
        // A proper pair is copied whole, and the extra step skips its low half. Without this the
        // test below would turn a character beyond U+FFFF into two replacement marks.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
            continue;
        }
        // A surrogate that gets here has no partner. A carriage return counts as a control
        // character too and is replaced.
        const bool control = (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t'))
            || c.unicode() == 0x7f || c.isSurrogate() || c.unicode() == 0xfffe || c.unicode() == 0xffff;
        out += control ? QChar(QChar::ReplacementCharacter) : c;
    }
    return out;
}

// A path relative to the page, each part percent-encoded.
QString href(const QStringList &parts)
{
    // A slash inside a part is encoded as well, so only the joins separate folders. For example,
    // pictures, 00001-2024-01-05 and "a b.jpg" become pictures/00001-2024-01-05/a%20b.jpg.
    QStringList encoded;
    for (const QString &part : parts)
        encoded << QString::fromLatin1(QUrl::toPercentEncoding(part));
    return encoded.join(QLatin1Char('/'));
}

// The folder an entry's pictures are copied into: its day, as a safe name
// that differs for every entry.
QString pictureFolderName(const Entry &entry, qsizetype index)
{
    // The number is the entry's place in the book, so two entries of one day stay apart. Index 0
    // gives 00001-2024-01-05, or 00001-x without a valid date.
    return QStringLiteral("%1-%2")
        .arg(index + 1, 5, 10, QLatin1Char('0'))
        .arg(entry.date.isValid() ? entry.date.toString(Qt::ISODate) : QStringLiteral("x"));
}

// Serves both the links in the contents and the ids of the articles, which have to agree; index 0
// gives e1.
QString anchor(qsizetype index)
{
    return QStringLiteral("e%1").arg(index + 1);
}

// Copies in pieces of at most 1 MiB, so a large picture is not held whole in memory. A file
// already present under the new name fails the copy instead of being overwritten.
bool copyFile(const QString &from, const QString &to, QString *error)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法读取图片：%1（%2）").arg(from, source.errorString());
        return false;
    }
    QFile target(to);
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = QStringLiteral("无法写入：%1（%2）").arg(to, target.errorString());
        return false;
    }
    target.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray chunk;
    while (!(chunk = source.read(1 << 20)).isEmpty()) {
        if (!store::writeAll(target, chunk, error))
            return false;
    }
    // An empty read ends the loop both at the end of the file and on an error; this test tells a
    // cut-off copy from a whole one.
    if (source.error() != QFileDevice::NoError) {
        *error = QStringLiteral("无法读取图片：%1（%2）").arg(from, source.errorString());
        return false;
    }
    return target.flush();
}

} // namespace

// The folder has to exist already, or opening the page fails. On a false result *cancelled tells a
// stop asked for by the progress call from a failure.
bool writeHtml(
    const Book &book, const QString &folder, const Progress &progress, bool *cancelled, QString *error)
{
    QSaveFile page(QDir(folder).filePath(QStringLiteral("index.html")));
    page.setDirectWriteFallback(false);
    if (!page.open(QIODevice::WriteOnly)) {
        *error = page.errorString();
        return false;
    }
    page.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray buffer;
    const auto put = [&](const QString &text) { buffer += text.toUtf8(); };
    // Does nothing until 64 KiB have gathered, unless forced. The first call comes after the first
    // entry, so the head and the contents stay in memory until then.
    const auto flush = [&](bool force) {
        if (!force && buffer.size() < 64 * 1024)
            return true;
        const bool ok = store::writeAll(page, buffer, error);
        buffer.clear();
        return ok;
    };

    const QString title = escaped(bookTitle(book));
    put(QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n"
                       "<title>%1</title>\n<style>")
            .arg(title));
    put(QString::fromUtf8(kStyle));
    put(QStringLiteral("</style>\n</head>\n<body>\n<header>\n<h1>%1</h1>\n").arg(title));
    const QString range = rangeText(book);
    if (!range.isEmpty())
        put(QStringLiteral("<p class=\"range\">%1</p>\n").arg(escaped(range)));
    put(QStringLiteral("<p class=\"count\">%1</p>\n</header>\n").arg(escaped(countText(book))));

    // The table of contents: one list per month, in the order of the book.
    const qsizetype total = qsizetype(book.entries.size());
    // An empty book gets no contents. The closing tags after the loop rely on at least one month
    // having been opened.
    if (total > 0) {
        put(QStringLiteral("<nav>\n<h2>目录</h2>\n<ul>\n"));
        QString month;
        bool open = false;
        for (qsizetype i = 0; i < total; ++i) {
            const Entry &entry = book.entries[size_t(i)];
            const QString m = entry.date.isValid() ? monthHeading(entry.date) : QStringLiteral("其他");
            // A new list starts whenever the heading differs from the previous entry's. In stored
            // order a month can therefore come back: January, February, January makes three lists.
            if (!open || m != month) {
                if (open)
                    put(QStringLiteral("</ul></li>\n"));
                put(QStringLiteral("<li>%1\n<ul>\n").arg(escaped(m)));
                month = m;
                open = true;
            }
            QString label = entry.date.isValid() ? QStringLiteral("%1日").arg(entry.date.day()) : entry.key;
            if (!entry.title.isEmpty())
                label += QStringLiteral(" ") + entry.title;
            // Both values go in through one arg call, so a title that itself holds %1 or %2 is
            // left as it is.
            put(QStringLiteral("<li><a href=\"#%1\">%2</a></li>\n").arg(anchor(i), escaped(label)));
        }
        put(QStringLiteral("</ul></li>\n</ul>\n</nav>\n"));
    }

    const QDir pictures(QDir(folder).filePath(QStringLiteral("pictures")));
    for (qsizetype i = 0; i < total; ++i) {
        const Entry &entry = book.entries[size_t(i)];
        if (const YearReview *review = reviewBefore(book, i)) {
            put(QStringLiteral("<section class=\"review\" id=\"review-%1\">\n<h2>%2</h2>\n<ul>\n")
                    .arg(review->year)
                    .arg(escaped(reviewHeading(review->year))));
            for (const QString &line : reviewLines(*review))
                put(QStringLiteral("<li>%1</li>\n").arg(escaped(line)));
            put(QStringLiteral("</ul>\n</section>\n"));
        }
        put(QStringLiteral("<article id=\"%1\">\n<h2>%2</h2>\n")
                .arg(anchor(i), escaped(entryHeading(entry))));
        if (!entry.title.isEmpty())
            put(QStringLiteral("<h3>%1</h3>\n").arg(escaped(entry.title)));
        const QString body = bodyText(entry);
        if (!body.isEmpty())
            put(QStringLiteral("<div class=\"text\">%1</div>\n").arg(escaped(body)));
        const QStringList files = book.pictures(entry);
        if (!files.isEmpty()) {
            const QString sub = pictureFolderName(entry, i);
            // Creates the pictures folder along with the entry's own on first need, so a book
            // without pictures gets neither.
            if (!QDir().mkpath(pictures.filePath(sub))) {
                *error = QStringLiteral("无法创建文件夹：%1").arg(pictures.filePath(sub));
                return false;
            }
            const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
            QFile::setPermissions(pictures.path(), ownerOnly);
            QFile::setPermissions(pictures.filePath(sub), ownerOnly);
            for (const QString &file : files) {
                const QString name = QFileInfo(file).fileName();
                if (!copyFile(file, pictures.filePath(sub + QLatin1Char('/') + name), error))
                    return false;
                const QString caption = escaped(store::pictureBaseName(file));
                put(QStringLiteral(
                    "<figure><img src=\"%1\" alt=\"%2\"/><figcaption>%2</figcaption></figure>\n")
                        .arg(escaped(href({ QStringLiteral("pictures"), sub, name })), caption));
            }
        }
        put(QStringLiteral("</article>\n"));
        if (!flush(false))
            return false;
        // Asked after each finished entry. Cancelling drops the new index.html and leaves *error
        // alone; pictures copied so far stay in the folder.
        if (progress && !progress(i + 1, total)) {
            *cancelled = true;
            page.cancelWriting();
            return false;
        }
    }
    put(QStringLiteral("</body>\n</html>\n"));
    // Forced, because what is left of the page may be less than 64 KiB.
    if (!flush(true))
        return false;
    // Only here does index.html appear or replace an older one. On the earlier returns QSaveFile
    // discards what was written.
    if (!page.commit()) {
        *error = page.errorString();
        return false;
    }
    return true;
}

} // namespace book::detail
