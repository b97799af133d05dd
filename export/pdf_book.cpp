/*
 * Paints a book page by page and, for a PDF, records which text each drawn glyph stands for.
 * writePdf runs the stages: BookPainter draws through a QPdfWriter into a temporary file, a
 * GlyphTextLog fills along the way, and fixTextMaps receives both together with the target. State
 * holds the place on the page, and text is drawn through drawLines, which logs glyph runs in the
 * order it paints them. That order matters, because the log numbers the glyphs of each font by
 * first use.
 */
#include "export/pdf_book.h"

#include "export/writers.h"
#include "store/picture_paths.h"

#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QGlyphRun>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QtEndian>

#include <cmath>

namespace book {

// ---- GlyphTextLog ----

namespace {

// The PostScript name (name record 6) of a font, as Qt's PDF writer names it.
QByteArray nameRecord6(const QByteArray &table)
{
    // A six-byte head is followed by records of 12 bytes, so record 2 starts at 6 + 2 * 12 = 30.
    // Positions read from the font are checked against the table's size; a cut-off table gives the
    // fallback or an empty name.
    if (table.size() < 6)
        return {};
    const auto u16 = [&](qsizetype at) -> quint16 {
        return at + 2 <= table.size() ? qFromBigEndian<quint16>(table.constData() + at) : 0;
    };
    const int count = u16(2);
    const int strings = u16(4);
    QByteArray fallback;
    for (int i = 0; i < count; ++i) {
        const qsizetype r = 6 + qsizetype(i) * 12;
        if (r + 12 > table.size())
            break;
        const quint16 platform = u16(r), encoding = u16(r + 2), nameId = u16(r + 6);
        const quint16 length = u16(r + 8), offset = u16(r + 10);
        if (nameId != 6 || strings + offset + length > table.size())
            continue;
        const QByteArray raw = table.mid(strings + offset, length);
        // These platforms store names as big-endian UTF-16, and the first such record wins. The
        // single-byte Mac Roman name below is used only when there is none.
        if (platform == 3 || platform == 0) {
            QString name;
            for (qsizetype k = 0; k + 1 < raw.size(); k += 2)
                name += QChar(qFromBigEndian<quint16>(raw.constData() + k));
            return name.toLatin1();
        }
        if (platform == 1 && encoding == 0)
            fallback = raw;
    }
    return fallback;
}

} // namespace

QByteArray GlyphTextLog::postScriptName(const QRawFont &font)
{
    // The name is kept per family, style, weight and slant, so that the font's table is not read
    // again for each run. An empty name is kept too.
    const QString key = font.familyName() + QLatin1Char('\n') + font.styleName() + QLatin1Char('\n')
        + QString::number(int(font.weight())) + QLatin1Char('\n') + QString::number(int(font.style()));
    auto it = m_names.find(key);
    if (it == m_names.end())
        it = m_names.insert(key, nameRecord6(font.fontTable("name")));
    return *it;
}

quint32 GlyphTextLog::glyphOf(Font &font, char32_t c, const QString &text)
{
    // Glyph 0 means that the font has none for this character. Text that does not come out as
    // exactly one glyph counts the same.
    auto cached = font.glyphOf.constFind(c);
    if (cached == font.glyphOf.constEnd()) {
        const QList<quint32> found = font.rawFont.glyphIndexesForString(text);
        cached = font.glyphOf.insert(c, found.size() == 1 ? found[0] : 0);
    }
    return *cached;
}

// Gives each glyph that is new to its font a number and a text. Numbers follow first use, so lines
// have to be recorded in the order they are drawn.
void GlyphTextLog::recordLine(const QList<QGlyphRun> &runs, QStringView text)
{
    // The glyphs of each font, in the order drawn: Qt gives one run per font
    // and script, and within a font the glyphs follow the text.
    QList<QByteArray> order;
    QHash<QByteArray, QList<quint32>> glyphsOf;
    for (const QGlyphRun &run : runs) {
        const QRawFont raw = run.rawFont();
        const QByteArray name = postScriptName(raw);
        if (name.isEmpty())
            continue;
        auto it = m_fonts.find(name);
        if (it == m_fonts.end()) {
            it = m_fonts.insert(name, Font {});
            it->rawFont = raw;
            // The PDF writer starts every font with the empty glyph.
            it->glyphs.append(0);
            it->texts.append(QString());
            it->numberOf.insert(0, 0);
        }
        if (!glyphsOf.contains(name))
            order.append(name);
        glyphsOf[name] += run.glyphIndexes();
    }

    struct Character {
        char32_t code;
        QString text;
    };
    QList<Character> characters;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype start = i;
        char32_t c = text[i].unicode();
        // A surrogate pair is one character here, so that it can be matched with one glyph below;
        // a lone half counts as a character of its own.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        ++i;
        characters.append({ c, text.mid(start, i - start).toString() });
    }

    for (const QByteArray &name : std::as_const(order)) {
        Font &font = m_fonts[name];
        const QList<quint32> &glyphs = glyphsOf[name];
        // A line without new glyphs in this font changes nothing in the log, so looking up its
        // characters is skipped.
        bool allKnown = true;
        for (quint32 g : glyphs)
            allKnown = allKnown && font.numberOf.contains(g);
        if (allKnown)
            continue;
        // The characters this font draws: those it has a glyph for, and only
        // the ones set apart when it is a second font (and the others when not).
        const bool apart = m_apartFamilies.contains(font.rawFont.familyName());
        QList<const Character *> drawn;
        QHash<quint32, QString> textOf;
        for (const Character &c : std::as_const(characters)) {
            if (drawnApart(c.code) != apart)
                continue;
            const quint32 g = glyphOf(font, c.code, c.text);
            if (g == 0)
                continue;
            drawn.append(&c);
            if (!textOf.contains(g))
                textOf.insert(g, c.text);
        }
        // A glyph that no character maps to came from a substitution of the
        // font (a figure between brackets, say): when the glyphs and the
        // characters pair up one to one, it stands for its partner.
        bool paired = drawn.size() == glyphs.size();
        // One known glyph out of place spoils the pairing. Say A, B, C normally have glyphs 10,
        // 11, 12: if 10, 99, 12 were drawn, 99 stands for B; if 12, 99, 10 were drawn, 12 does not
        // match A, and 99 gets an empty text.
        for (qsizetype i = 0; paired && i < glyphs.size(); ++i) {
            if (textOf.contains(glyphs[i]) && glyphOf(font, drawn[i]->code, drawn[i]->text) != glyphs[i])
                paired = false;
        }
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            const quint32 g = glyphs[i];
            if (font.numberOf.contains(g))
                continue;
            // numberOf, glyphs and texts grow in step: the number is the glyph's position in both
            // lists. The empty glyph holds 0, so the first new one gets 1. Later lines do not
            // change a text once it is set.
            font.numberOf.insert(g, int(font.glyphs.size()));
            font.glyphs.append(g);
            font.texts.append(textOf.contains(g) ? textOf.value(g) : paired ? drawn[i]->text : QString());
        }
    }
}

// A font may draw such a character with the same glyph as the ordinary ideograph, for example
// U+2F08 and U+4EBA. The log keeps one text per glyph, so a shared glyph could stand for only one
// of them; a second font gives the other its own entry.
bool drawnApart(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x2FDF) // CJK radicals supplement, Kangxi radicals
        || (c >= 0xF900 && c <= 0xFAFF) // CJK compatibility ideographs
        || (c >= 0x2F800 && c <= 0x2FA1F); // and their supplement
}

// ---- BookPainter ----

namespace {

const QString kSerif = QStringLiteral("Noto Serif CJK SC");
const QString kSans = QStringLiteral("Noto Sans CJK SC");
// The second fonts (see drawnApart): same shapes, separate glyph numbering.
const QString kSerifApart = QStringLiteral("Noto Serif CJK TC");
const QString kSansApart = QStringLiteral("Noto Sans CJK TC");
// Emoji and symbols the CJK fonts lack.
const QString kSymbols = QStringLiteral("Symbola");

struct Style {
    QFont font;
    QFont apart;
};

Style makeStyle(const QString &family, const QString &apartFamily, qreal points, bool bold)
{
    Style s;
    s.font.setFamilies({ family, kSymbols });
    s.font.setPointSizeF(points);
    s.font.setBold(bold);
    s.font.setKerning(false);
    // Copied once size, weight and kerning are set, so the two fonts differ only in their
    // families. The ordinary family stays next in line for characters the second one lacks.
    s.apart = s.font;
    s.apart.setFamilies({ apartFamily, family, kSymbols });
    return s;
}

} // namespace

// Positions are in device pixels from the top left of the area inside the margins. The measures
// and styles hold no usable values until paint() has begun the painter and set them.
struct BookPainter::State {
    QPagedPaintDevice &device;
    GlyphTextLog *log = nullptr;
    QPainter painter;
    int page = 0; // pages begun
    qreal width = 0; // of the text
    qreal bottom = 0; // of the text, above the page number
    qreal footerTop = 0;
    qreal y = 0;
    qreal mm = 0; // device pixels per millimetre
    Style title, heading, entryTitle, body, caption, footer;

    explicit State(QPagedPaintDevice &d)
        : device(d)
    {
    }

    // At 300 dots per inch mm is 300 / 25.4, about 11.81, so 4 mm are about 47 pixels.
    qreal fromMm(qreal v) const { return v * mm; }

    void footerOf(int number)
    {
        if (number <= 1)
            return;
        // A copy, because drawLines moves the position it is given. Page breaking is off there, as
        // a break would call newPage(), which calls back into this method.
        qreal top = footerTop;
        drawLines(QString::number(number), footer, Qt::AlignHCenter, &top, false);
    }

    bool newPage()
    {
        // The page being left gets its number now, since it cannot be drawn on once the device has
        // moved on.
        footerOf(page);
        if (!device.newPage())
            return false;
        ++page;
        y = 0;
        return true;
    }

    // Lays out a paragraph and draws it line by line from *at; when
    // `breakPages` is set, a line that does not fit goes to a new page.
    bool drawLines(
        const QString &text, const Style &style, Qt::Alignment align, qreal *at, bool breakPages = true)
    {
        QTextLayout layout(text, style.font, &device);
        QTextOption option(align);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QList<QTextLayout::FormatRange> apart;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool pair
                = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            const char32_t c = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
            if (drawnApart(c)) {
                QTextCharFormat format;
                format.setFont(style.apart);
                apart.append({ int(i), pair ? 2 : 1, format });
            }
            if (pair)
                ++i;
        }
        layout.setFormats(apart);
        layout.beginLayout();
        QList<QTextLine> lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // Lines stay at the layout's origin and get their height on the page only when
            // painted, because a page break can fall between any two of them.
            line.setPosition(QPointF(0, 0));
            lines.append(line);
        }
        layout.endLayout();
        for (const QTextLine &line : lines) {
            // At the very top of a page even a line that is too tall is drawn, since another page
            // would offer no more room.
            if (breakPages && *at + line.height() > bottom && *at > 0) {
                if (!newPage())
                    return false;
                *at = y;
            }
            // The layout already placed the glyphs by the alignment within the text's width.
            const QList<QGlyphRun> runs = line.glyphRuns();
            // Logged after a possible page break, so that the old page's number, drawn by
            // newPage(), comes before this line in the log as it does in the PDF.
            if (log)
                log->recordLine(runs, QStringView(text).mid(line.textStart(), line.textLength()));
            for (const QGlyphRun &run : runs)
                painter.drawGlyphRun(QPointF(0, *at), run);
            *at += line.height();
        }
        return true;
    }

    bool text(const QString &t, const Style &style, Qt::Alignment align = Qt::AlignLeft)
    {
        return drawLines(t, style, align, &y);
    }

    // Room for a heading and the first lines after it, or a new page.
    bool keepWithNext(qreal needed)
    {
        // Nothing is moved from the top of a page, or a blank page would be left behind.
        if (y > 0 && y + needed > bottom)
            return newPage();
        return true;
    }

    // An unreadable picture is no failure: its name is printed with a note instead. False means,
    // as in drawLines, that a new page could not be added.
    bool picture(const QString &path)
    {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        QSize stored = reader.size();
        // The transformations with a quarter turn, 270 degrees included, share this bit. The
        // reader gives the size as stored, hence the swap of width and height.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        QSize shown = turned ? stored.transposed() : stored;
        const qreal captionHeight = QFontMetricsF(caption.font, &device).height() * 1.6;
        const qreal maxHeight = bottom - captionHeight;
        QImage image;
        // A format that cannot tell its size before reading is read whole.
        if (!shown.isValid() || shown.isEmpty()) {
            image = reader.read();
            shown = image.size();
        }
        if (shown.isValid() && !shown.isEmpty()) {
            // Fitted to the text's width first, which enlarges small pictures too, then shrunk if
            // too tall. With width 2000 and maxHeight 2400, a picture of 1000 by 1500 becomes 2000
            // by 3000 and then 1600 by 2400.
            qreal w = width;
            qreal h = width * shown.height() / shown.width();
            if (h > maxHeight) {
                w = w * maxHeight / h;
                h = maxHeight;
            }
            if (image.isNull()) {
                // Decoded at about 200 dots per inch of the page, never above its own size.
                const qreal dpi = 200.0 / 25.4 / mm;
                // The factor `dpi` is image pixels per device pixel: on a 300 dpi device it is 200
                // / 300, so a picture drawn 2000 pixels wide is decoded 1334 wide.
                const int decodeWidth = int(std::ceil(w * dpi));
                if (decodeWidth < shown.width()) {
                    const QSize scaled(decodeWidth,
                        qMax(1, int(std::lround(qreal(shown.height()) * decodeWidth / shown.width()))));
                    // The reader scales before it turns, so the size has to be given in the stored
                    // orientation.
                    reader.setScaledSize(turned ? scaled.transposed() : scaled);
                }
                image = reader.read();
            }
            if (!image.isNull()) {
                if (y > 0 && y + h + captionHeight > bottom && !newPage())
                    return false;
                y += fromMm(2);
                painter.drawImage(QRectF((width - w) / 2, y, w, h), image);
                y += h;
            }
        }
        QString name = store::pictureBaseName(path);
        if (image.isNull())
            name += QStringLiteral("（无法读取的图片）");
        return text(name, caption, Qt::AlignHCenter);
    }
};

// Device and log are borrowed and have to outlive the painter. Without a log the pages are drawn
// the same and nothing is recorded.
BookPainter::BookPainter(QPagedPaintDevice &device, GlyphTextLog *log)
    : m_state(new State(device))
{
    m_state->log = log;
    // recordLine compares font families with these names, so they have to be the ones makeStyle
    // puts first in the second font.
    if (log)
        log->setApartFamilies({ kSerifApart, kSansApart });
}

BookPainter::~BookPainter()
{
    delete m_state;
}

int BookPainter::pages() const
{
    return m_state->page;
}

// Once ok is false the && chains skip further drawing, and moving y in between no longer affects a
// page. The painter is ended on that way out too.
bool BookPainter::paint(const Book &book, const Progress &progress, bool *cancelled, QString *error)
{
    State &s = *m_state;
    if (!s.painter.begin(&s.device)) {
        *error = QStringLiteral("无法在此绘制页面");
        return false;
    }
    s.mm = s.device.logicalDpiY() / 25.4;
    s.title = makeStyle(kSans, kSansApart, 26, true);
    s.heading = makeStyle(kSans, kSansApart, 14, true);
    s.entryTitle = makeStyle(kSerif, kSerifApart, 13, true);
    s.body = makeStyle(kSerif, kSerifApart, 11, false);
    s.caption = makeStyle(kSans, kSansApart, 9, false);
    s.footer = makeStyle(kSerif, kSerifApart, 9, false);
    s.width = s.device.width();
    const qreal footerHeight = QFontMetricsF(s.footer.font, &s.device).height();
    s.footerTop = s.device.height() - footerHeight;
    s.bottom = s.footerTop - s.fromMm(4);
    // Beginning the painter has already opened the first page, so it is counted without newPage().
    s.page = 1;
    s.painter.setPen(Qt::black);

    // Title page.
    s.y = s.bottom / 3;
    bool ok = s.text(bookTitle(book), s.title, Qt::AlignHCenter);
    s.y += s.fromMm(10);
    const QString range = rangeText(book);
    if (ok && !range.isEmpty())
        ok = s.text(range, s.heading, Qt::AlignHCenter);
    s.y += s.fromMm(4);
    ok = ok && s.text(countText(book), s.heading, Qt::AlignHCenter);

    const qsizetype total = qsizetype(book.entries.size());
    const qreal bodyLine = QFontMetricsF(s.body.font, &s.device).height();
    const qreal headingLine = QFontMetricsF(s.heading.font, &s.device).height();
    // Entries start after the title page; an empty book consists of that page alone.
    if (ok && total > 0)
        ok = s.newPage();
    for (qsizetype i = 0; ok && i < total; ++i) {
        const Entry &entry = book.entries[size_t(i)];
        if (const YearReview *review = reviewBefore(book, i)) {
            // A page of its own, before the year's first entry.
            if (s.y > 0)
                ok = s.newPage();
            ok = ok && s.text(reviewHeading(review->year), s.heading, Qt::AlignHCenter);
            s.y += s.fromMm(6);
            for (const QString &line : reviewLines(*review)) {
                ok = ok && s.text(line, s.body);
                s.y += s.fromMm(2);
            }
            ok = ok && s.newPage();
        }
        if (s.y > 0)
            s.y += s.fromMm(8);
        ok = ok && s.keepWithNext(headingLine * 1.5 + bodyLine * 3);
        ok = ok && s.text(entryHeading(entry), s.heading);
        s.y += s.fromMm(1.5);
        if (ok && !entry.title.isEmpty()) {
            ok = s.text(entry.title, s.entryTitle);
            s.y += s.fromMm(1);
        }
        const QString body = detail::bodyText(entry);
        if (ok && !body.isEmpty()) {
            // One layout per line of the entry: only one paragraph is laid out at a time.
            for (qsizetype from = 0; ok && from <= body.size();) {
                // For a, two line feeds and b, `from` takes the values 0, 2 and 3, giving a, an
                // empty line and b, and 5 ends the loop. The inclusive bound means that a text
                // ending in a line feed yields a last empty line.
                qsizetype end = body.indexOf(QLatin1Char('\n'), from);
                if (end < 0)
                    end = body.size();
                const QString line = body.mid(from, end - from);
                if (line.isEmpty()) {
                    // A blank line that does not fit becomes the page break itself, so the next
                    // page starts without a gap.
                    if (s.y + bodyLine > s.bottom)
                        ok = s.newPage();
                    else
                        s.y += bodyLine;
                } else {
                    ok = s.text(line, s.body);
                }
                from = end + 1;
            }
        }
        for (const QString &picture : book.pictures(entry)) {
            if (!ok)
                break;
            ok = s.picture(picture);
        }
        // Text and pictures fail only when newPage() does, so one message fits. A cancel is
        // noticed after this point and leaves *error alone.
        if (!ok) {
            *error = QStringLiteral("无法添加新的一页");
            break;
        }
        if (progress && !progress(i + 1, total)) {
            *cancelled = true;
            ok = false;
        }
    }
    // newPage() numbers only the pages it leaves, so the last one gets its number here.
    if (ok)
        s.footerOf(s.page);
    s.painter.end();
    return ok;
}

// ---- The PDF writer ----

namespace detail {

bool writePdf(
    const Book &book, QIODevice &out, const Progress &progress, bool *cancelled, int *pages, QString *error)
{
    // Qt writes the PDF beside the target first; the copy into the target
    // brings the corrected text maps.
    QString folder = QDir::tempPath();
    QString base = QStringLiteral("book");
    // For a target named book.pdf the temporary file lies in the same folder as .book.pdf.raw-
    // plus six random characters. A device without a file name uses the system's temporary folder.
    // QTemporaryFile removes the file on every return.
    if (auto *file = qobject_cast<QFileDevice *>(&out); file && !file->fileName().isEmpty()) {
        folder = QFileInfo(file->fileName()).absolutePath();
        base = QFileInfo(file->fileName()).fileName();
    }
    QTemporaryFile raw(QDir(folder).filePath(QStringLiteral(".%1.raw-XXXXXX").arg(base)));
    if (!raw.open()) {
        *error = QStringLiteral("无法写入：%1（%2）").arg(folder, raw.errorString());
        return false;
    }
    GlyphTextLog log;
    {
        // Painter and writer are destroyed at the end of this block, so the PDF is finished before
        // it is read back.
        QPdfWriter writer(&raw);
        // Sets the scale of the drawing. With the A4 page and margins below, the text area is 170
        // by 265 mm, about 2008 by 3130 pixels.
        writer.setResolution(300);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
            QMarginsF(20, 18, 20, 14), QPageLayout::Millimeter));
        writer.setTitle(bookTitle(book));
        writer.setCreator(QStringLiteral("Voranel日记软件"));
        BookPainter painter(writer, &log);
        if (!painter.paint(book, progress, cancelled, error))
            return false;
        *pages = painter.pages();
    }
    // Output may still sit in the file's buffer, so a full disk can show only now.
    if (!raw.flush() || raw.error() != QFileDevice::NoError) {
        *error = raw.errorString();
        return false;
    }
    raw.seek(0);
    return fixTextMaps(raw, out, log, error);
}

} // namespace detail
} // namespace book
