#include "store/journal_record.h"

#include "store/json_text.h"
#include "store/json_writer.h"

#include <array>

namespace store::journal_record {
namespace {

// ---- CRC-32 (reflected, polynomial 0xEDB88320: the zlib/PNG one) ----

constexpr std::array<quint32, 256> kCrcTable = [] {
    std::array<quint32, 256> t {};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}();

quint32 crcUpdate(quint32 crc, const char *data, qsizetype size)
{
    crc = ~crc;
    for (qsizetype i = 0; i < size; ++i)
        crc = kCrcTable[(crc ^ static_cast<unsigned char>(data[i])) & 0xff] ^ (crc >> 8);
    return ~crc;
}

// The part of a record line before the CRC: "<kind> <length> ".
QByteArray linePrefix(char kind, qsizetype length)
{
    QByteArray p;
    p.append(kind).append(' ').append(QByteArray::number(length)).append(' ');
    return p;
}

quint32 recordCrc(const QByteArray &prefix, const char *payload, qsizetype size)
{
    return crcUpdate(crcUpdate(0, prefix.constData(), prefix.size()), payload, size);
}

// ---- Reading the writing form back ----

// Reads exactly what the journal writes (and JSON white space around the
// separators): objects of objects of strings, ASCII with escapes.
class Reader {
public:
    Reader(const char *begin, const char *end)
        : m_p(begin)
        , m_end(end)
    {
    }

    bool atEnd()
    {
        skipSpace();
        return m_p == m_end;
    }

    bool string(QString &out)
    {
        skipSpace();
        if (m_p == m_end || *m_p != '"')
            return false;
        const char *after = decodeJsonString(m_p + 1, m_end, out, JsonStringBytes::Ascii);
        if (!after)
            return false;
        m_p = after;
        return true;
    }

    // Reads {"key": value, ...}, calling member(key) to read each value.
    template <class Member> bool object(Member &&member)
    {
        if (!expect('{'))
            return false;
        if (peek('}'))
            return expect('}');
        QString key;
        for (;;) {
            if (!string(key) || !expect(':') || !member(key))
                return false;
            if (peek('}'))
                return expect('}');
            if (!expect(','))
                return false;
        }
    }

    bool entry(Entry &out)
    {
        out.clear();
        return object([&](const QString &field) {
            QString text;
            if (!string(text))
                return false;
            out[field] = std::move(text);
            return true;
        });
    }

    bool ownerEntries(OwnerEntries &out)
    {
        out.clear();
        return object([&](const QString &key) { return entry(out[key]); });
    }

    bool diary(Diary &out)
    {
        out.clear();
        return object([&](const QString &owner) { return ownerEntries(out[owner]); });
    }

private:
    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }
    bool peek(char c)
    {
        skipSpace();
        return m_p != m_end && *m_p == c;
    }
    bool expect(char c)
    {
        if (!peek(c))
            return false;
        ++m_p;
        return true;
    }

    const char *m_p;
    const char *m_end;
};

} // namespace

void appendRecordLine(QByteArray &out, char kind, QByteArrayView payload)
{
    const QByteArray prefix = linePrefix(kind, payload.size());
    const quint32 crc = recordCrc(prefix, payload.constData(), payload.size());
    out.append(prefix);
    out.append(QByteArray::number(crc, 16).rightJustified(8, '0'));
    out.append(' ');
    out.append(payload);
    out.append('\n');
}

// ---- Payloads ----

// {<owner>: {}}
void appendOwnerPayload(QByteArray &out, const QString &owner)
{
    out.append('{');
    appendJsonString(out, owner);
    out.append(": {}}");
}

// {<owner>: {<key>: <entry>}}, or {<owner>: {<key>: {}}} for a removal.
void appendEntryPayload(QByteArray &out, const QString &owner, const QString &key, const Entry *entry)
{
    out.append('{');
    appendJsonString(out, owner);
    out.append(": {");
    appendJsonString(out, key);
    out.append(": ");
    if (entry)
        appendEntry(out, *entry);
    else
        out.append("{}");
    out.append("}}");
}

bool readHeaderFields(QByteArrayView payload, Entry &out)
{
    Reader reader(payload.data(), payload.data() + payload.size());
    return reader.entry(out) && reader.atEnd();
}

// One record line starting at `pos`: its kind and payload, and the position
// after it. False when the line is cut or damaged.
bool nextRecord(const QByteArray &bytes, qsizetype &pos, char &kind, QByteArrayView &payload)
{
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype p = pos;
    if (size - p < 2 || data[p + 1] != ' ')
        return false;
    kind = data[p];
    p += 2;
    qint64 length = 0;
    const qsizetype digitsStart = p;
    while (p < size && data[p] >= '0' && data[p] <= '9' && p - digitsStart < 12)
        length = length * 10 + (data[p++] - '0');
    if (p == digitsStart || p >= size || data[p] != ' ')
        return false;
    ++p;
    if (size - p < 9 || data[p + 8] != ' ')
        return false;
    bool hexOk = false;
    const quint32 crc = QByteArray(data + p, 8).toUInt(&hexOk, 16);
    if (!hexOk)
        return false;
    p += 9;
    if (size - p < length + 1 || data[p + length] != '\n')
        return false;
    if (recordCrc(linePrefix(kind, length), data + p, length) != crc)
        return false;
    payload = QByteArrayView(data + p, length);
    pos = p + length + 1;
    return true;
}

// Parses one change record and, when `diary` is given, applies it. The
// owner and the key it names go to `owner` and `key`.
bool applyRecord(char kind, QByteArrayView payload, Diary *diary, QString &owner, QString &key, Entry *prior)
{
    Reader reader(payload.data(), payload.data() + payload.size());
    Diary change;
    if (!reader.diary(change) || !reader.atEnd())
        return false;
    if (prior && kind == 'P' && change.size() == 1 && change.begin()->second.size() == 1)
        *prior = change.begin()->second.begin()->second;
    if (kind == 'D') {
        if (diary)
            *diary = std::move(change);
        return true;
    }
    if (change.size() != 1)
        return false;
    owner = change.begin()->first;
    const OwnerEntries &entries = change.begin()->second;
    key = entries.size() == 1 ? entries.begin()->first : QString();
    switch (kind) {
    case 'O':
        if (!entries.empty())
            return false;
        if (diary && diary->find(owner) == diary->end())
            (*diary)[owner];
        return true;
    case 'E':
        if (entries.size() != 1)
            return false;
        if (diary)
            (*diary)[owner][entries.begin()->first] = entries.begin()->second;
        return true;
    case 'P':
        // The entry as the store held it before this run first changed it:
        // read for the merge over a newer store, never applied by a replay.
        return entries.size() == 1;
    case 'A':
        return entries.size() == 1 && entries.begin()->second.empty();
    case 'R': {
        if (entries.size() != 1 || !entries.begin()->second.empty())
            return false;
        if (diary) {
            auto o = diary->find(owner);
            if (o != diary->end())
                o.value().erase(entries.begin()->first);
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace store::journal_record
