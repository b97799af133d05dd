/*
 * Finds the objects of the PDF through its cross-reference table, pairs each Type0 font with its
 * text-map object, and merges the map stored there with the texts in the log. The objects then go
 * out in the order of their offsets, and a new table follows with the places they ended up at. All
 * reading and checking of the structure comes before the first write, so a malformed table leaves
 * `out` untouched. `in` must allow seeking, while `out` is only written forwards.
 */
#include "export/pdf_book.h"

#include "store/atomic_file.h"

#include <QIODevice>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <vector>

// Rewrites the text maps (ToUnicode CMaps) of a PDF that QPdfWriter wrote.
// The file is copied object by object; the maps of the fonts the log knows
// are replaced, and the cross-reference table is written anew for the new
// offsets. Qt writes one classic cross-reference table and its text maps as
// plain (uncompressed) streams; anything else is copied unchanged.
namespace book {
namespace {

// One object's bytes in the input, from `offset` up to but not including `end`. The table gives no
// end, so it stays 0 until fixTextMaps() has sorted the objects and takes it from the next one.
struct Object {
    int number = 0;
    qint64 offset = 0;
    qint64 end = 0;
};

bool fail(QString *error, const QString &what)
{
    if (error)
        *error = QStringLiteral("PDF 文件无法完成：%1").arg(what);
    return false;
}

bool readAt(QIODevice &in, qint64 offset, qint64 length, QByteArray &out)
{
    if (!in.seek(offset))
        return false;
    out = in.read(length);
    return out.size() == length;
}

// Copies from `from` up to but not including `to`, at most 1 MiB at a time, so a large object is
// never held whole. An empty range succeeds without writing.
bool copyRange(QIODevice &in, QIODevice &out, qint64 from, qint64 to, QString *error)
{
    if (!in.seek(from))
        return fail(error, QStringLiteral("读取失败"));
    QByteArray chunk;
    for (qint64 at = from; at < to;) {
        chunk = in.read(qMin<qint64>(1 << 20, to - at));
        // Input that ends before `to` reads as empty; without this check the loop would never
        // advance.
        if (chunk.isEmpty())
            return fail(error, QStringLiteral("读取失败"));
        if (!store::writeAll(out, chunk, error))
            return false;
        at += chunk.size();
    }
    return true;
}

QByteArray hex16(quint16 v)
{
    return QByteArray::number(v, 16).rightJustified(4, '0').toUpper();
}

// Works on UTF-16 units, so a character above U+FFFF comes out as its surrogate pair: U+1F600
// gives D83DDE00.
QByteArray utf16Hex(const QString &text)
{
    QByteArray out;
    for (QChar c : text)
        out += hex16(c.unicode());
    return out;
}

// Reverses utf16Hex(); digits left over after the last full group of four are ignored.
QString fromUtf16Hex(const QByteArray &hex)
{
    QString out;
    for (qsizetype i = 0; i + 4 <= hex.size(); i += 4)
        out += QChar(char16_t(hex.mid(i, 4).toUShort(nullptr, 16)));
    return out;
}

// The mappings of a CMap's bfchar and bfrange blocks: code → text.
QMap<int, QString> readCMap(const QByteArray &cmap)
{
    QMap<int, QString> map;
    // Hex strings match outside the blocks too, such as the <0000> <FFFF> of the code space range;
    // `block` keeps those out of the map.
    static const QRegularExpression token(
        QStringLiteral(R"(<([0-9A-Fa-f]*)>|\[|\]|beginbfchar|endbfchar|beginbfrange|endbfrange)"));
    enum class Block { None, Char, Range } block = Block::None;
    QList<QByteArray> pending; // hex tokens of the current mapping
    bool inArray = false;
    QList<QByteArray> array;
    const QString text = QString::fromLatin1(cmap);
    for (auto it = token.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QString t = m.captured(0);
        if (t == QStringLiteral("beginbfchar")) {
            block = Block::Char;
            pending.clear();
        } else if (t == QStringLiteral("beginbfrange")) {
            block = Block::Range;
            pending.clear();
        } else if (t.startsWith(QStringLiteral("end"))) {
            block = Block::None;
        } else if (t == QStringLiteral("[")) {
            inArray = true;
            array.clear();
        } else if (t == QStringLiteral("]")) {
            inArray = false;
            // A range with its texts listed one by one: <0003> <0005> [<0041> <0058> <0042>] maps
            // 3 to A, 4 to X and 5 to B. The bounds wait in `pending` while the list fills
            // `array`; a list shorter than the range leaves the remaining codes unmapped.
            if (block == Block::Range && pending.size() == 2) {
                const int lo = pending[0].toInt(nullptr, 16), hi = pending[1].toInt(nullptr, 16);
                for (int c = lo; c <= hi && c - lo < array.size(); ++c)
                    map.insert(c, fromUtf16Hex(array[c - lo]));
            }
            pending.clear();
        } else if (block != Block::None) {
            const QByteArray hex = m.captured(1).toLatin1();
            if (inArray) {
                array.append(hex);
                continue;
            }
            pending.append(hex);
            if (block == Block::Char && pending.size() == 2) {
                map.insert(pending[0].toInt(nullptr, 16), fromUtf16Hex(pending[1]));
                pending.clear();
            } else if (block == Block::Range && pending.size() == 3) {
                const int lo = pending[0].toInt(nullptr, 16), hi = pending[1].toInt(nullptr, 16);
                QString start = fromUtf16Hex(pending[2]);
                // Counts up from one text: <0005> <0007> <0041> maps 5 to A, 6 to B and 7 to C.
                // Only the last UTF-16 unit grows, and the empty check guards back(), which needs
                // at least one character.
                for (int c = lo; c <= hi && !start.isEmpty(); ++c) {
                    map.insert(c, start);
                    start.back() = QChar(char16_t(start.back().unicode() + 1));
                }
                pending.clear();
            }
        }
    }
    return map;
}

// Writes every mapping as a single pair, even where the map read used ranges, because neighbouring
// glyph numbers need not have neighbouring texts. QMap keeps the codes ascending; codes with empty
// text are left out.
QByteArray writeCMap(const QMap<int, QString> &map)
{
    QByteArray out = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                     "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    QList<int> codes;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!it.value().isEmpty())
            codes.append(it.key());
    }
    // At most 100 mappings to a block.
    for (qsizetype i = 0; i < codes.size(); i += 100) {
        const qsizetype n = qMin<qsizetype>(100, codes.size() - i);
        out += QByteArray::number(n) + " beginbfchar\n";
        for (qsizetype k = i; k < i + n; ++k)
            out += '<' + hex16(quint16(codes[k])) + "> <" + utf16Hex(map.value(codes[k])) + ">\n";
        out += "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

// The font's new map: the log's text for each glyph it numbered. Qt's own
// map must agree with the log on every glyph that both know (Qt's character
// is shown by the same glyph as the log's); otherwise the numbering is not
// the one the log saw, and Qt's map stays.
std::optional<QMap<int, QString>> mapFromLog(const QMap<int, QString> &qtMap, const GlyphTextLog::Font &font)
{
    QMap<int, QString> map = qtMap;
    for (auto it = qtMap.cbegin(); it != qtMap.cend(); ++it) {
        const int code = it.key();
        if (code <= 0)
            continue;
        // Qt maps a glyph number the log never reached, so the two cannot have counted alike.
        if (code >= font.glyphs.size())
            return std::nullopt;
        const QList<quint32> shown = font.rawFont.glyphIndexesForString(it.value());
        // Compares glyphs, not characters: U+2F49 from Qt and 月 from the log agree when the font
        // shows both with one glyph. Text that gives several glyphs or none decides nothing and is
        // passed over.
        if (shown.size() == 1 && shown[0] != font.glyphs[code])
            return std::nullopt;
    }
    for (qsizetype code = 1; code < font.texts.size(); ++code) {
        if (!font.texts[code].isEmpty())
            map.insert(int(code), font.texts[code]);
    }
    return map;
}

} // namespace

bool fixTextMaps(QIODevice &in, QIODevice &out, const GlyphTextLog &log, QString *error)
{
    const qint64 size = in.size();
    QByteArray tail;
    const qint64 tailStart = qMax<qint64>(0, size - 1024);
    if (!readAt(in, tailStart, size - tailStart, tail))
        return fail(error, QStringLiteral("读取失败"));
    const qsizetype sx = tail.lastIndexOf("startxref");
    if (sx < 0)
        return fail(error, QStringLiteral("没有交叉引用表"));
    // toLongLong() gives 0 for anything that is not a number, which the range check below rejects.
    const qint64 xref = tail.mid(sx + 9).trimmed().split('\n').value(0).trimmed().toLongLong();
    if (xref <= 0 || xref >= size)
        return fail(error, QStringLiteral("交叉引用表的位置无效"));

    // The cross-reference table and the trailer after it.
    QByteArray table;
    if (!readAt(in, xref, size - xref, table) || !table.startsWith("xref"))
        return fail(error, QStringLiteral("交叉引用表无效"));
    const qsizetype trailerAt = table.indexOf("trailer");
    const qsizetype trailerEnd = table.indexOf("startxref", trailerAt);
    if (trailerAt < 0 || trailerEnd < 0)
        return fail(error, QStringLiteral("没有 trailer"));
    // Goes into the output unchanged, which works because no object is added, removed or
    // renumbered.
    const QByteArray trailer = table.mid(trailerAt, trailerEnd - trailerAt);
    const QList<QByteArray> lines = table.left(trailerAt).split('\n');
    struct Slot {
        qint64 offset;
        int generation;
        bool used;
    };
    std::vector<Slot> entries;
    for (qsizetype l = 1; l < lines.size();) {
        const QList<QByteArray> head = lines[l].trimmed().split(' ');
        if (head.size() != 2)
            break;
        const int first = head[0].toInt(), count = head[1].toInt();
        // No gap or overlap is accepted, because from here on the index in `entries` is the object
        // number.
        if (first != int(entries.size()))
            return fail(error, QStringLiteral("交叉引用表不连续"));
        for (int k = 0; k < count; ++k) {
            const QList<QByteArray> e = lines.value(l + 1 + k).trimmed().split(' ');
            if (e.size() != 3)
                return fail(error, QStringLiteral("交叉引用表无效"));
            entries.push_back({ e[0].toLongLong(), e[1].toInt(), e[2] == "n" });
        }
        l += 1 + count;
    }

    std::vector<Object> objects;
    for (size_t n = 0; n < entries.size(); ++n) {
        if (entries[n].used && entries[n].offset > 0)
            objects.push_back({ int(n), entries[n].offset, 0 });
    }
    // Objects need not lie in the file in the order of their numbers. Sorted by offset, each ends
    // where the next begins and the last ends at the table, so bytes between two objects travel
    // with the first.
    std::sort(
        objects.begin(), objects.end(), [](const Object &a, const Object &b) { return a.offset < b.offset; });
    for (size_t i = 0; i < objects.size(); ++i)
        objects[i].end = i + 1 < objects.size() ? objects[i + 1].offset : xref;

    // The fonts: which text-map object belongs to which font.
    static const QRegularExpression fontDict(QStringLiteral(
        R"(/Subtype\s*/Type0[\s\S]*?/BaseFont\s*/([^\s/<>\[\]()]+)[\s\S]*?/ToUnicode\s+(\d+)\s+0\s+R)"));
    QHash<int, QByteArray> mapOwner; // text-map object → font name
    for (const Object &o : objects) {
        QByteArray head;
        // Only the first 2048 bytes are searched for a font dictionary, so long streams are not
        // read whole here.
        if (!readAt(in, o.offset, qMin<qint64>(o.end - o.offset, 2048), head))
            return fail(error, QStringLiteral("读取失败"));
        if (!head.contains("/Type0"))
            continue;
        const auto m = fontDict.match(QString::fromLatin1(head));
        if (m.hasMatch())
            mapOwner.insert(m.captured(2).toInt(), m.captured(1).toLatin1());
    }

    QHash<int, QByteArray> replaced; // object → its new bytes
    for (auto it = mapOwner.cbegin(); it != mapOwner.cend(); ++it) {
        const auto font = log.fonts().constFind(it.value());
        if (font == log.fonts().constEnd())
            continue;
        const auto o = std::find_if(
            objects.begin(), objects.end(), [&](const Object &x) { return x.number == it.key(); });
        if (o == objects.end())
            continue;
        QByteArray bytes;
        if (!readAt(in, o->offset, o->end - o->offset, bytes))
            return fail(error, QStringLiteral("读取失败"));
        const qsizetype streamAt = bytes.indexOf("stream");
        const qsizetype endAt = bytes.lastIndexOf("endstream");
        // A filtered stream cannot be read as text, so its font keeps the map it has.
        if (streamAt < 0 || endAt < streamAt || bytes.left(streamAt).contains("/Filter"))
            continue;
        const auto map = mapFromLog(readCMap(bytes.mid(streamAt + 6, endAt - streamAt - 6)), *font);
        if (!map)
            continue;
        const QByteArray cmap = writeCMap(*map);
        // The object keeps its number, so the font's reference to it still holds. /Length is the
        // exact size of `cmap`, including the line break that puts endstream on its own line.
        replaced.insert(o->number,
            QByteArray::number(o->number) + " 0 obj\n<< /Length " + QByteArray::number(cmap.size())
                + " >>\nstream\n" + cmap + "endstream\nendobj\n");
    }

    // The copy.
    const qint64 headerEnd = objects.empty() ? xref : objects.front().offset;
    if (!copyRange(in, out, 0, headerEnd, error))
        return false;
    qint64 written = headerEnd;
    // Offsets are counted from the first byte written here, so `out` has to be at its beginning
    // when the function is called.
    std::vector<qint64> newOffset(entries.size(), 0);
    for (const Object &o : objects) {
        newOffset[size_t(o.number)] = written;
        const auto r = replaced.constFind(o.number);
        if (r != replaced.constEnd()) {
            if (!store::writeAll(out, *r, error))
                return false;
            written += r->size();
        } else {
            if (!copyRange(in, out, o.offset, o.end, error))
                return false;
            written += o.end - o.offset;
        }
    }
    QByteArray x = "xref\n0 " + QByteArray::number(qsizetype(entries.size())) + '\n';
    for (size_t n = 0; n < entries.size(); ++n) {
        // Free entries have no object to point at, so their first field is carried over as it was.
        const qint64 offset = entries[n].used && entries[n].offset > 0 ? newOffset[n] : entries[n].offset;
        // The format fixes an entry at 20 bytes, so the padding and the blank before the line
        // break matter: offset 1234 becomes "0000001234 00000 n " and the break.
        x += QByteArray::number(offset).rightJustified(10, '0') + ' '
            + QByteArray::number(entries[n].generation).rightJustified(5, '0')
            + (entries[n].used ? " n \n" : " f \n");
    }
    x += trailer;
    x += "startxref\n" + QByteArray::number(written) + "\n%%EOF\n";
    return store::writeAll(out, x, error);
}

} // namespace book
