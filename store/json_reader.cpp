#include "store/json_reader.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <vector>

// simdjson finds the structure of the text and checks that it is UTF-8; the
// strings are decoded by decodeJsonString (store/json_text.h), straight into
// UTF-16, which is what the diary keeps (the writing form is almost all
// \uXXXX escapes, and going through UTF-8 would decode every character twice).
namespace store {

static_assert(kJsonReadPadding >= qsizetype(simdjson::SIMDJSON_PADDING));

namespace {

namespace od = simdjson::ondemand;

// Every entry has the same two field names: share their text instead of
// allocating it anew for each entry.
void internFieldName(QString &name)
{
    if (name == 标题)
        name = 标题;
    else if (name == 内容)
        name = 内容;
}

// The text a piece at a time: the bytes not yet taken sit at [pos, end) of
// one buffer; taking more moves them to its start and reads after them. The
// buffer grows only for a string longer than a piece.
class Pieces {
public:
    Pieces(const TextSource &source, qsizetype pieceSize)
        : m_source(source)
        , m_buffer(size_t(std::max<qsizetype>(pieceSize, 16)))
    {
    }

    // False when the text ended before `n` bytes were there (or a read failed).
    bool have(size_t n = 1)
    {
        while (m_end - m_pos < n) {
            if (!readMore())
                return false;
        }
        return true;
    }
    // Reads what comes next after the bytes there are; false at the end.
    bool readMore()
    {
        if (m_ended)
            return false;
        if (m_pos > 0) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_pos, m_end - m_pos);
            m_end -= m_pos;
            m_pos = 0;
        }
        if (m_end == m_buffer.size())
            m_buffer.resize(m_buffer.size() * 2);
        const qint64 n = m_source(m_buffer.data() + m_end, qint64(m_buffer.size() - m_end));
        if (n <= 0) {
            m_ended = true;
            m_failed = n < 0;
            return false;
        }
        m_end += size_t(n);
        return true;
    }
    const char *at() const { return m_buffer.data() + m_pos; }
    const char *end() const { return m_buffer.data() + m_end; }
    void take(size_t n) { m_pos += n; }
    bool failed() const { return m_failed; }

private:
    const TextSource &m_source;
    std::vector<char> m_buffer;
    size_t m_pos = 0;
    size_t m_end = 0;
    bool m_ended = false;
    bool m_failed = false;
};

// The store's shape read straight from the pieces, checking everything JSON
// asks of the text on the way (the strings by decodeJsonString). Any doubt
// ends the read with false: the caller then has the text read whole.
class PieceReader {
public:
    PieceReader(const TextSource &source, qsizetype pieceSize)
        : m_in(source, pieceSize)
    {
    }

    bool readTop(Diary &diary)
    {
        if (m_in.have(3) && std::memcmp(m_in.at(), "\xEF\xBB\xBF", 3) == 0)
            m_in.take(3);
        const bool read = readObject([&](QString &&owner) {
            // A repeated owner keeps its first place and takes the last value whole.
            auto [it, inserted] = diary.try_emplace(std::move(owner));
            if (!inserted)
                it.value().clear();
            OwnerEntries &entries = it.value();
            return readObject([&](QString &&key) {
                auto [e, new_] = entries.try_emplace(std::move(key));
                Entry &entry = e.value();
                if (!new_)
                    entry.clear();
                else
                    entry.reserve(2);
                return readObject([&](QString &&name) {
                    internFieldName(name);
                    QString text;
                    if (!readString(text))
                        return false;
                    entry.insert_or_assign(std::move(name), std::move(text));
                    return true;
                });
            });
        });
        // Nothing but white space may follow, and every byte must have been read.
        return read && !skipSpace() && !m_in.failed();
    }

private:
    // Skips JSON white space; false when the text ends.
    bool skipSpace()
    {
        while (m_in.have()) {
            const char c = *m_in.at();
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
                return true;
            m_in.take(1);
        }
        return false;
    }
    bool take(char c)
    {
        if (!skipSpace() || *m_in.at() != c)
            return false;
        m_in.take(1);
        return true;
    }

    // An object whose members `member` reads (it is handed the key; the
    // value's white space is skipped before it).
    template <class Member> bool readObject(const Member &member)
    {
        if (!take('{'))
            return false;
        if (!skipSpace())
            return false;
        if (*m_in.at() == '}') {
            m_in.take(1);
            return true;
        }
        for (;;) {
            QString key;
            if (!readString(key) || !take(':') || !skipSpace() || !member(std::move(key)) || !skipSpace())
                return false;
            const char c = *m_in.at();
            m_in.take(1);
            if (c == '}')
                return true;
            if (c != ',')
                return false;
        }
    }

    // A string, once its closing quotation mark is in the buffer.
    bool readString(QString &out)
    {
        if (!take('"'))
            return false;
        size_t scanned = 0; // bytes after the opening mark looked at so far
        for (;;) {
            const char *body = m_in.at();
            const char *from = body + scanned;
            const auto *mark = static_cast<const char *>(std::memchr(from, '"', size_t(m_in.end() - from)));
            if (!mark) {
                scanned = size_t(m_in.end() - body);
                if (!m_in.readMore())
                    return false;
                continue;
            }
            // Escaped when an odd number of backslashes stands before it.
            const char *b = mark;
            while (b > body && b[-1] == '\\')
                --b;
            if ((mark - b) % 2 == 1) {
                scanned = size_t(mark + 1 - body);
                continue;
            }
            if (decodeJsonString(body, mark + 1, out) != mark + 1)
                return false;
            m_in.take(size_t(mark + 1 - body));
            return true;
        }
    }

    Pieces m_in;
};

struct Failure {
    ReadStatus status;
    QString detail;
};

class Reader {
public:
    Reader(const char *textEnd, const std::function<bool(const char *)> *consumed)
        : m_end(textEnd)
        , m_consumed(consumed)
    {
    }

    // Walks the whole document into `diary`; a failure leaves `failure` set.
    bool readTop(od::document &doc, Diary &diary)
    {
        od::object owners;
        if (const auto err = doc.get_object().get(owners))
            return fail(err, ReadStatus::NotObject, u"the top level is not an object"_qs);
        for (auto ownerField : owners) {
            od::field field;
            if (const auto err = std::move(ownerField).get(field))
                return fail(err);
            QString name;
            if (!decodeKey(field, name))
                return false;
            od::object entries;
            if (const auto err = field.value().get_object().get(entries))
                return fail(err, ReadStatus::BadShape, u"the owner \"%1\" is not an object"_qs.arg(name));
            // A repeated owner keeps its first place and takes the last value whole.
            auto [it, inserted] = diary.try_emplace(name);
            if (!inserted)
                it.value().clear();
            if (!readEntries(entries, it.value(), name))
                return false;
        }
        // Nothing may follow the top-level object.
        if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS)
            return fail(simdjson::TRAILING_CONTENT);
        return true;
    }

    Failure failure { ReadStatus::NotJson, {} };
    // Memory of the text behind the walk went back.
    bool gaveBack() const { return m_gaveBack; }

private:
    bool readEntries(od::object &entries, OwnerEntries &out, const QString &owner)
    {
        for (auto entryField : entries) {
            od::field field;
            if (const auto err = std::move(entryField).get(field))
                return fail(err);
            QString key;
            if (!decodeKey(field, key))
                return false;
            od::object fields;
            if (const auto err = field.value().get_object().get(fields))
                return fail(err, ReadStatus::BadShape,
                    u"the entry \"%1\" of \"%2\" is not an object"_qs.arg(key, owner));
            auto [it, inserted] = out.try_emplace(key);
            Entry &entry = it.value();
            if (!inserted)
                entry.clear();
            else
                entry.reserve(2);
            if (!readFields(fields, entry, key, owner))
                return false;
            // Everything before this entry's key is behind the walk.
            if (m_consumed && ++m_entriesSinceTold == kTellEvery) {
                m_entriesSinceTold = 0;
                if ((*m_consumed)(field.key().raw()))
                    m_gaveBack = true;
            }
        }
        return true;
    }

    bool readFields(od::object &fields, Entry &entry, const QString &key, const QString &owner)
    {
        for (auto fieldField : fields) {
            od::field field;
            if (const auto err = std::move(fieldField).get(field))
                return fail(err);
            QString name;
            if (!decodeKey(field, name))
                return false;
            internFieldName(name);
            od::raw_json_string raw;
            if (const auto err = field.value().get_raw_json_string().get(raw))
                return fail(err, ReadStatus::BadShape,
                    u"the field \"%1\" of \"%2\" of \"%3\" is not a string"_qs.arg(name, key, owner));
            QString text;
            if (!decodeJsonString(raw.raw(), m_end, text))
                return fail(simdjson::STRING_ERROR);
            entry.insert_or_assign(std::move(name), std::move(text));
        }
        return true;
    }

    bool decodeKey(od::field &field, QString &out)
    {
        if (!decodeJsonString(field.key().raw(), m_end, out))
            return fail(simdjson::STRING_ERROR);
        return true;
    }

    bool fail(
        simdjson::error_code err, ReadStatus shapeStatus = ReadStatus::NotJson, QString shapeDetail = {})
    {
        if (err == simdjson::INCORRECT_TYPE && shapeStatus != ReadStatus::NotJson) {
            failure = { shapeStatus, std::move(shapeDetail) };
        } else {
            failure = { ReadStatus::NotJson, QString::fromLatin1(simdjson::error_message(err)) };
        }
        return false;
    }

    static constexpr int kTellEvery = 64;
    const char *m_end;
    const std::function<bool(const char *)> *m_consumed;
    int m_entriesSinceTold = 0;
    bool m_gaveBack = false;
};

DiaryReadResult readPadded(const char *data, qsizetype size, qsizetype capacity,
    const std::function<bool(const char *)> *consumed = nullptr)
{
    // A byte-order mark, as editors on some systems write it, is not part of the text.
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        data += 3;
        size -= 3;
        capacity -= 3;
    }
    const char *const end = data + size;

    od::parser parser;
    od::document doc;
    if (const auto err = parser.iterate(data, size_t(size), size_t(capacity)).get(doc))
        return { ReadStatus::NotJson, {}, QString::fromLatin1(simdjson::error_message(err)) };

    Reader reader(end, consumed);
    Diary diary;
    if (reader.readTop(doc, diary))
        return { ReadStatus::Ok, std::move(diary), {} };

    Failure failure = std::move(reader.failure);
    // (Not when the text behind the walk was given back: it reads as zeros.)
    if (failure.status != ReadStatus::NotJson && !reader.gaveBack()) {
        // The walk stops at the first value of the wrong kind and has not looked
        // at the rest: a text that is not JSON at all is reported as such.
        simdjson::dom::parser domParser;
        simdjson::dom::element root;
        if (const auto err = domParser.parse(data, size_t(size), false).get(root))
            failure = { ReadStatus::NotJson, QString::fromLatin1(simdjson::error_message(err)) };
    }
    return { failure.status, {}, std::move(failure.detail) };
}

} // namespace

DiaryReadResult readDiaryPadded(const QByteArray &json)
{
    if (json.capacity() - json.size() >= kJsonReadPadding)
        return readPadded(json.constData(), json.size(), json.capacity());
    return readDiary(QByteArrayView(json));
}

DiaryReadResult readDiaryInPlace(QByteArrayView paddedJson)
{
    return readPadded(paddedJson.constData(), paddedJson.size(), paddedJson.size() + kJsonReadPadding);
}

DiaryReadResult readDiaryInPlace(QByteArrayView paddedJson, const std::function<bool(const char *)> &consumed)
{
    return readPadded(
        paddedJson.constData(), paddedJson.size(), paddedJson.size() + kJsonReadPadding, &consumed);
}

DiaryReadResult readDiary(QByteArrayView json)
{
    QByteArray padded;
    padded.reserve(json.size() + kJsonReadPadding);
    padded.append(json);
    std::memset(padded.data() + padded.size(), 0, size_t(kJsonReadPadding));
    return readPadded(padded.constData(), padded.size(), padded.capacity());
}

std::optional<Diary> readDiaryInPieces(const TextSource &source, qsizetype pieceSize)
{
    PieceReader reader(source, pieceSize);
    Diary diary;
    if (!reader.readTop(diary))
        return std::nullopt;
    return diary;
}

} // namespace store
