/*
 * Writes a book as plain text or as Markdown, both in the same course: title, span and count
 * first, then entry by entry with heading, title, body and pictures. Everything passes through a
 * Sink, which gathers UTF-8 and hands it to the device between entries. After each entry the
 * progress callback may stop the work; what has been written by then stays in the device.
 */
#include "export/writers.h"

#include "store/atomic_file.h"
#include "store/picture_paths.h"

#include <QFileInfo>
#include <QIODevice>
#include <QUrl>

namespace book::detail {
namespace {

// Text goes out in pieces of about this size, so a long diary is never held
// twice in memory.
constexpr qsizetype kFlushBytes = 64 * 1024;

// Collects output in memory until flush() finds enough of it. Nothing is written on destruction,
// so a writer must end with a forced flush or lose the rest. The `<<` operators cannot fail; write
// errors show up only in flush().
class Sink {
public:
    explicit Sink(QIODevice &out)
        : m_out(out)
    {
    }

    Sink &operator<<(const QString &text)
    {
        m_buffer += text.toUtf8();
        return *this;
    }
    Sink &operator<<(const char *text)
    {
        m_buffer += text;
        return *this;
    }
    bool flush(QString *error, bool force = false)
    {
        if (!force && m_buffer.size() < kFlushBytes)
            return true;
        const bool ok = store::writeAll(m_out, m_buffer, error);
        m_buffer.clear();
        return ok;
    }

private:
    QIODevice &m_out;
    QByteArray m_buffer;
};

// Markdown reads many ASCII marks as markup; a backslash before each keeps
// them as text. At the start of a line a few more begin lists and headings.
QString markdownEscaped(const QString &line)
{
    static const QString marks = QStringLiteral("\\`*_[]<>#&|~!{}()");
    QString out;
    out.reserve(line.size() + 8);
    qsizetype i = 0;
    // Leading blanks are kept; what follows them may start a block.
    while (i < line.size() && line[i] == QLatin1Char(' ')) {
        out += QStringLiteral("&#32;");
        ++i;
    }
    // These marks matter only at the start of a line, so "- a" becomes "\- a" while "a - b" stays
    // as it is.
    if (i < line.size()
        && (line[i] == QLatin1Char('-') || line[i] == QLatin1Char('+') || line[i] == QLatin1Char('=')))
        out += QLatin1Char('\\');
    // Finds the end of a leading number, since "12. May" would begin a numbered list; it becomes
    // "12\. May". Only ASCII digits count, as in Markdown itself.
    qsizetype digits = i;
    while (digits < line.size() && line[digits].isDigit() && line[digits].unicode() < 128)
        ++digits;
    for (; i < line.size(); ++i) {
        const QChar c = line[i];
        if (marks.contains(c)
            || (i == digits && digits > 0 && (c == QLatin1Char('.') || c == QLatin1Char(')'))))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString pictureNames(const QStringList &pictures)
{
    QStringList names;
    for (const QString &path : pictures)
        names << QFileInfo(path).fileName();
    return names.join(QStringLiteral("、"));
}

// Without a callback the work goes on. A false return leaves `error` alone, so the caller tells a
// cancel from a failure by `cancelled`.
bool report(const Progress &progress, qsizetype done, qsizetype total, bool *cancelled)
{
    if (progress && !progress(done, total)) {
        *cancelled = true;
        return false;
    }
    return true;
}

} // namespace

bool writeText(const Book &book, QIODevice &out, const Progress &progress, bool *cancelled, QString *error)
{
    Sink sink(out);
    sink << bookTitle(book) << "\n";
    const QString range = rangeText(book);
    if (!range.isEmpty())
        sink << range << "\n";
    sink << countText(book) << "\n";
    const qsizetype total = qsizetype(book.entries.size());
    for (qsizetype i = 0; i < total; ++i) {
        const Entry &entry = book.entries[size_t(i)];
        sink << "\n\n" << entryHeading(entry) << "\n";
        if (!entry.title.isEmpty())
            sink << entry.title << "\n";
        sink << "\n";
        const QString body = bodyText(entry);
        if (!body.isEmpty())
            sink << body << "\n";
        const QStringList pictures = book.pictures(entry);
        if (!pictures.isEmpty())
            sink << QStringLiteral("图片：") << pictureNames(pictures) << "\n";
        // Flushing between entries means the buffer can exceed kFlushBytes by one entry at most.
        if (!sink.flush(error) || !report(progress, i + 1, total, cancelled))
            return false;
    }
    return sink.flush(error, true);
}

bool writeMarkdown(
    const Book &book, QIODevice &out, const Progress &progress, bool *cancelled, QString *error)
{
    Sink sink(out);
    sink << "# " << markdownEscaped(bookTitle(book)) << "\n\n";
    const QString range = rangeText(book);
    if (!range.isEmpty())
        sink << range << "\n\n";
    sink << countText(book) << "\n";
    const qsizetype total = qsizetype(book.entries.size());
    for (qsizetype i = 0; i < total; ++i) {
        const Entry &entry = book.entries[size_t(i)];
        sink << "\n## " << markdownEscaped(entryHeading(entry)) << "\n\n";
        if (!entry.title.isEmpty())
            sink << "### " << markdownEscaped(entry.title) << "\n\n";
        const QString body = bodyText(entry);
        if (!body.isEmpty()) {
            // Each line break of the entry stays a line break (a backslash at
            // the end of a line); an empty line separates paragraphs.
            const QStringList lines = body.split(QLatin1Char('\n'));
            for (qsizetype l = 0; l < lines.size(); ++l) {
                // The lines "a", "b", "", "c" come out as "a\", "b", "", "c": only "a" is followed
                // directly by more text. A backslash before an empty line or at the end would show
                // as a character.
                const bool nextIsText = l + 1 < lines.size() && !lines[l + 1].isEmpty();
                sink << markdownEscaped(lines[l]);
                sink << (!lines[l].isEmpty() && nextIsText ? "\\\n" : "\n");
            }
        }
        for (const QString &picture : book.pictures(entry)) {
            // The angle brackets let the address contain parentheses. toEncoded() yields pure
            // ASCII, so reading it as Latin-1 loses nothing.
            sink << "\n![" << markdownEscaped(store::pictureBaseName(picture)) << "](<"
                 << QString::fromLatin1(QUrl::fromLocalFile(picture).toEncoded()) << ">)\n";
        }
        if (!sink.flush(error) || !report(progress, i + 1, total, cancelled))
            return false;
    }
    return sink.flush(error, true);
}

} // namespace book::detail
