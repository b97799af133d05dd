/*
 * Writes diaries as pure ASCII JSON, with the escapes kept in one place, appendJsonString, and the
 * braces and separators of the in-memory form in appendObject. Objects nest three deep, owner to
 * entries to fields, and keys come out in the order the maps iterate. The device overload of
 * writeDiary spells out the two outer levels itself so that it can hand text over between entries.
 * Its punctuation must therefore stay equal to appendObject's, or the two overloads would produce
 * different text for one diary.
 */
#include "store/json_writer.h"

#include "store/atomic_file.h"
#include "store/json_text.h"

#include <QIODevice>

#include <array>

namespace store {
namespace {

constexpr char kHex[] = "0123456789abcdef";

} // namespace

void appendJsonString(QByteArray &out, QStringView s)
{
    // Worst case six bytes per code unit; reserve once, then write into it.
    const qsizetype start = out.size();
    // The two extra bytes are the quotation marks. Three units such as a, a line feed and é
    // reserve 20 bytes and fill 11: 1 + 2 + 6 and the marks.
    out.resize(start + 2 + 6 * s.size());
    char *p = out.data() + start;
    *p++ = '"';
    for (const QChar qc : s) {
        const char16_t c = qc.unicode();
        if (c < 0x80) {
            const char e = kJsonEscape[c];
            if (e == 0) {
                *p++ = static_cast<char>(c);
                continue;
            }
            *p++ = '\\';
            if (e != 'u') {
                *p++ = e;
                continue;
            }
        } else {
            *p++ = '\\';
        }
        *p++ = 'u';
        *p++ = kHex[(c >> 12) & 0xf];
        *p++ = kHex[(c >> 8) & 0xf];
        *p++ = kHex[(c >> 4) & 0xf];
        *p++ = kHex[c & 0xf];
    }
    *p++ = '"';
    // Cuts off the unused part of the reservation. p still points into this buffer because nothing
    // in the loop appends to out.
    out.resize(p - out.constData());
}

namespace {

template <class Map, class WriteValue>
void appendObject(QByteArray &out, const Map &map, WriteValue writeValue)
{
    out.append('{');
    bool first = true;
    for (const auto &[key, value] : map) {
        if (!first)
            out.append(", ");
        first = false;
        appendJsonString(out, key);
        out.append(": ");
        writeValue(out, value);
    }
    out.append('}');
}

} // namespace

void appendEntry(QByteArray &out, const Entry &entry)
{
    appendObject(out, entry, [](QByteArray &o, const QString &text) { appendJsonString(o, text); });
}

void appendDiary(QByteArray &out, const Diary &diary)
{
    appendObject(out, diary, [](QByteArray &o, const OwnerEntries &entries) {
        appendObject(o, entries, [](QByteArray &o2, const Entry &entry) { appendEntry(o2, entry); });
    });
}

QByteArray writeDiary(const Diary &diary)
{
    QByteArray out;
    appendDiary(out, diary);
    return out;
}

bool writeDiary(QIODevice &device, const Diary &diary, QString *error)
{
    constexpr qsizetype kPiece = 1 << 20;
    QByteArray buf;
    buf.reserve(kPiece + kPiece / 4);
    // Hands the buffer to the device once it holds a piece (or at the end).
    const auto flush = [&](bool force) {
        if (buf.size() < kPiece && !force)
            return true;
        const bool ok = writeAll(device, buf, error);
        // Keeps the allocated capacity for the next piece.
        buf.resize(0);
        return ok;
    };

    buf.append('{');
    bool firstOwner = true;
    for (const auto &[owner, entries] : diary) {
        if (!firstOwner)
            buf.append(", ");
        firstOwner = false;
        appendJsonString(buf, owner);
        buf.append(": {");
        bool firstEntry = true;
        for (const auto &[key, entry] : entries) {
            if (!firstEntry)
                buf.append(", ");
            firstEntry = false;
            appendJsonString(buf, key);
            buf.append(": ");
            appendEntry(buf, entry);
            // Checked after a whole entry, so the buffer may exceed a piece by that entry; the
            // extra quarter reserved above usually absorbs it.
            if (!flush(false))
                return false;
        }
        buf.append('}');
    }
    buf.append('}');
    return flush(true);
}

} // namespace store
