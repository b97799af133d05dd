#pragma once

#include "export/book.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRawFont>
#include <QString>

class QGlyphRun;
class QIODevice;
class QPagedPaintDevice;

namespace book {

// What each glyph drawn into a PDF stands for, font by font, in the order
// the PDF writer numbers them.
//
// Qt's PDF writer numbers the glyphs of each font in the order they are
// first drawn, and maps each one back to text by asking the font which
// character shows it, taking the lowest. A CJK font shows a unified ideograph
// and the Kangxi or supplementary radical of the same shape with one glyph,
// and the radicals come first: 月 would be read back as ⽉ (U+2F49), 马 as ⻢
// (U+2EE2). Characters above U+FFFF (emoji) are not mapped at all. The book
// painter logs every glyph it draws with the character it came from, so that
// fixTextMaps() can write each font's map from what was really written.
class GlyphTextLog {
public:
    // The glyph runs of one line as drawn, shaped from `text`.
    void recordLine(const QList<QGlyphRun> &runs, QStringView text);

    // Families of the second fonts (see drawnApart).
    void setApartFamilies(const QStringList &families) { m_apartFamilies = families; }

    struct Font {
        QRawFont rawFont;
        QList<quint32> glyphs; // by number in the PDF (0 is the empty glyph)
        QStringList texts; // what each stands for; empty when not known
        QHash<quint32, int> numberOf;
        QHash<char32_t, quint32> glyphOf; // cache of the font's character map
    };
    // By PostScript name, as the PDF names the font.
    const QHash<QByteArray, Font> &fonts() const { return m_fonts; }

private:
    QByteArray postScriptName(const QRawFont &font);
    quint32 glyphOf(Font &font, char32_t c, const QString &text);
    QStringList m_apartFamilies;
    QHash<QByteArray, Font> m_fonts;
    QHash<QString, QByteArray> m_names;
};

// Characters drawn with the second font of their style, because the book's
// font shows them with the same glyph as another character (radicals,
// compatibility ideographs): in a font of their own they keep their identity.
bool drawnApart(char32_t c);

// Paints a book on a paged device (a QPdfWriter, a printer) within its page
// margins: a title page (owner, span, number of entries), then each entry with
// its date as a heading, its title, its text with its line breaks, and its
// pictures scaled to the width of the text with their names below; a page
// number at the foot of every page but the first. Entries flow on from page
// to page; only what is being laid out is held in memory.
class BookPainter {
public:
    explicit BookPainter(QPagedPaintDevice &device, GlyphTextLog *log = nullptr);
    ~BookPainter();
    BookPainter(const BookPainter &) = delete;
    BookPainter &operator=(const BookPainter &) = delete;

    // False when cancelled (`cancelled` set) or when painting failed (`error`).
    bool paint(const Book &book, const Progress &progress, bool *cancelled, QString *error);
    int pages() const;

private:
    struct State;
    State *m_state;
};

// Copies a PDF written by QPdfWriter from `in` to `out`, with the text map
// of every font the log knows rewritten from the log. Fonts whose numbering
// does not agree with the log keep the map Qt wrote.
bool fixTextMaps(QIODevice &in, QIODevice &out, const GlyphTextLog &log, QString *error);

} // namespace book
