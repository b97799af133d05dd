#include "backup/history_scan.h"

#include <QBuffer>
#include <QHash>
#include <QIODevice>

#include <array>
#include <cstring>
#include <memory>
#include <string>

namespace backup {
namespace {

constexpr qsizetype kPiece = qsizetype(1) << 20;
// The string loop looks this many bytes ahead without checking for the end of
// the data read so far (the widest step, \uXXXX, takes six).
constexpr qsizetype kLookAhead = 8;
// Zeroed bytes kept after the data, so that a look-ahead at the end of the
// file reads a zero (a control character: an error) rather than past the buffer.
constexpr qsizetype kSlack = 16;

// Hexadecimal digits: the value, 0x10 added for an upper-case letter, 0x80 for
// every byte that is not a digit.
constexpr std::array<uint8_t, 256> kHex = [] {
    std::array<uint8_t, 256> t {};
    for (auto &v : t)
        v = 0x80;
    for (int c = '0'; c <= '9'; ++c)
        t[c] = uint8_t(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        t[c] = uint8_t(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        t[c] = uint8_t(0x10 | (c - 'A' + 10));
    return t;
}();

// Code units below 0x80 that the program writes as \u00xx: the control
// characters without a short escape, and U+007F.
constexpr std::array<bool, 128> kWrittenAsU = [] {
    std::array<bool, 128> t {};
    for (int c = 0; c < 0x20; ++c)
        t[c] = true;
    t['\b'] = t['\f'] = t['\n'] = t['\r'] = t['\t'] = false;
    t[0x7f] = true;
    return t;
}();

// The byte after a backslash: the code unit it stands for, 0 when it is no
// escape (u is handled apart).
constexpr std::array<char16_t, 256> kShortEscape = [] {
    std::array<char16_t, 256> t {};
    t['"'] = u'"';
    t['\\'] = u'\\';
    t['/'] = u'/';
    t['b'] = u'\b';
    t['f'] = u'\f';
    t['n'] = u'\n';
    t['r'] = u'\r';
    t['t'] = u'\t';
    return t;
}();

inline bool isContinuation(unsigned char c)
{
    return (c & 0xc0) == 0x80;
}

// The first byte of a JSON value that is not an object (for telling a wrong
// shape from text that is no JSON at all).
inline bool startsOtherValue(int c)
{
    return c == '"' || c == '[' || c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n';
}

struct Failure {
    ScanStatus status;
    qint64 offset;
    QString what;
};

class Scanner {
public:
    explicit Scanner(QIODevice &device)
        : m_device(device)
        , m_buf(new unsigned char[kPiece + kSlack])
        , m_p(m_buf.get())
        , m_end(m_buf.get())
    {
        std::memset(m_buf.get(), 0, kSlack);
    }

    HistoryScan scanHistory()
    {
        HistoryScan result;
        try {
            while (m_end - m_p < 3 && refill()) { }
            if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0) {
                m_p += 3;
                m_writingForm = false;
            }
            skipSpace(false);
            const int c = peek();
            if (c != '{') {
                if (c == -1)
                    fail(ScanStatus::NotJson, u"the file holds no JSON text"_qs);
                fail(startsOtherValue(c) ? ScanStatus::NotObject : ScanStatus::NotJson,
                    u"the top level is not an object"_qs);
            }
            object<0>();
            skipSpace(false);
            if (peek() != -1)
                fail(ScanStatus::NotJson, u"text follows the closing brace"_qs);
            result.status = ScanStatus::Ok;
            result.size = offset(m_p);
            result.writingForm = m_writingForm;
            result.snapshots = std::move(m_snapshots);
        } catch (const Failure &f) {
            result.status = f.status;
            result.size = f.offset;
            result.detail
                = f.status == ScanStatus::ReadError ? f.what : u"byte %1: %2"_qs.arg(f.offset).arg(f.what);
        }
        return result;
    }

    bool singleString(QString &out)
    {
        try {
            if (peek() != '"')
                return false;
            ++m_p;
            m_text.clear();
            string<true>();
            if (peek() != -1)
                return false;
        } catch (const Failure &) {
            return false;
        }
        out = QString(reinterpret_cast<const QChar *>(m_text.data()), qsizetype(m_text.size()));
        return true;
    }

private:
    qint64 offset(const unsigned char *q) const { return m_base + (q - m_buf.get()); }

    [[noreturn]] void fail(ScanStatus status, QString what)
    {
        throw Failure { status, offset(m_p), std::move(what) };
    }

    // Keeps the unread bytes, moved to the front of the buffer, and reads more
    // after them. False at the end of the file.
    bool refill()
    {
        if (m_eof)
            return false;
        unsigned char *buf = m_buf.get();
        const qsizetype keep = m_end - m_p;
        if (keep > 0 && m_p != buf)
            std::memmove(buf, m_p, size_t(keep));
        m_base += m_p - buf;
        m_p = buf;
        m_end = buf + keep;
        const qint64 n = m_device.read(reinterpret_cast<char *>(buf + keep), kPiece - keep);
        if (n < 0)
            throw Failure { ScanStatus::ReadError, offset(m_end), m_device.errorString() };
        if (n == 0)
            m_eof = true;
        m_end += n;
        std::memset(const_cast<unsigned char *>(m_end), 0, kSlack);
        return n > 0;
    }

    int peek()
    {
        if (m_p == m_end && !refill())
            return -1;
        return *m_p;
    }

    // Skips the blanks between two tokens. The writing form has one blank
    // after a comma or a colon and none anywhere else.
    void skipSpace(bool oneBlank)
    {
        qint64 n = 0;
        bool blanksOnly = true;
        for (;;) {
            if (m_p == m_end && !refill())
                break;
            const unsigned char c = *m_p;
            if (c == '\n' || c == '\r' || c == '\t')
                blanksOnly = false;
            else if (c != ' ')
                break;
            ++m_p;
            ++n;
        }
        if (oneBlank ? (n != 1 || !blanksOnly) : n != 0)
            m_writingForm = false;
    }

    // Level 0: the history (snapshots); 1: a snapshot (owners); 2: an owner
    // (entries); 3: an entry (fields). m_p is at the opening brace.
    template <int Level> void object()
    {
        ++m_p;
        skipSpace(false);
        int c = peek();
        if (c == '}') {
            ++m_p;
            return;
        }
        for (;;) {
            if (c != '"')
                fail(ScanStatus::NotJson,
                    c == -1 ? u"the text ends inside an object"_qs : u"a key was expected"_qs);
            ++m_p;
            if constexpr (Level == 0) {
                m_text.clear();
                string<true>();
                m_key = QString(reinterpret_cast<const QChar *>(m_text.data()), qsizetype(m_text.size()));
            } else {
                string<false>();
            }
            skipSpace(false);
            if (peek() != ':')
                fail(ScanStatus::NotJson, u"a colon was expected"_qs);
            ++m_p;
            skipSpace(true);
            c = peek();
            if constexpr (Level < 3) {
                if (c != '{')
                    wrongValue(c, Level);
                const qint64 begin = offset(m_p);
                object<Level + 1>();
                if constexpr (Level == 0)
                    addSnapshot(begin, offset(m_p));
            } else {
                if (c != '"')
                    wrongValue(c, Level);
                ++m_p;
                string<false>();
            }
            skipSpace(false);
            c = peek();
            if (c == '}') {
                ++m_p;
                return;
            }
            if (c != ',')
                fail(ScanStatus::NotJson,
                    c == -1 ? u"the text ends inside an object"_qs
                            : u"a comma or a closing brace was expected"_qs);
            ++m_p;
            skipSpace(true);
            c = peek();
        }
    }

    [[noreturn]] void wrongValue(int c, int level)
    {
        // An object where a field's text should be is JSON all the same.
        if (!startsOtherValue(c) && !(level == 3 && c == '{'))
            fail(ScanStatus::NotJson, c == -1 ? u"the text ends early"_qs : u"a value was expected"_qs);
        static const char *const what[] = {
            "the snapshot \"%1\" is not an object",
            "an owner in the snapshot \"%1\" is not an object",
            "an entry in the snapshot \"%1\" is not an object",
            "a field in the snapshot \"%1\" is not a string",
        };
        fail(ScanStatus::BadShape, QString::fromLatin1(what[level]).arg(m_key));
    }

    void addSnapshot(qint64 begin, qint64 end)
    {
        const auto it = m_keyIndex.constFind(m_key);
        if (it == m_keyIndex.cend()) {
            m_keyIndex.insert(m_key, m_snapshots.size());
            m_snapshots.push_back({ m_key, begin, end });
        } else {
            // A repeated key: first place, last value. The program never writes one.
            SnapshotSpan &span = m_snapshots[*it];
            span.valueBegin = begin;
            span.valueEnd = end;
            m_writingForm = false;
        }
    }

    // Checks one string from just after its opening quotation mark to just past
    // its closing one; with Decode, its code units go to m_text.
    template <bool Decode> void string()
    {
        const unsigned char *q = m_p;
        bool writingForm = m_writingForm;
        for (;;) {
            const unsigned char *const limit = m_eof ? m_end : m_end - kLookAhead;
            while (q < limit) {
                const unsigned char c = *q;
                if (c == '\\') {
                    const unsigned char k = q[1];
                    if (k == 'u') {
                        const uint8_t a = kHex[q[2]], b = kHex[q[3]], d = kHex[q[4]], e = kHex[q[5]];
                        const uint8_t all = a | b | d | e;
                        if (all & 0x80) {
                            m_p = q;
                            fail(ScanStatus::NotJson, u"\\u is not followed by four hexadecimal digits"_qs);
                        }
                        const auto unit
                            = char16_t(((a & 15) << 12) | ((b & 15) << 8) | ((d & 15) << 4) | (e & 15));
                        // Upper-case digits, or a character the program writes otherwise.
                        if ((all & 0x10) || (unit < 0x80 && !kWrittenAsU[unit]))
                            writingForm = false;
                        if constexpr (Decode)
                            m_text.push_back(unit);
                        q += 6;
                        continue;
                    }
                    const char16_t unit = kShortEscape[k];
                    if (unit == 0) {
                        m_p = q;
                        fail(ScanStatus::NotJson, u"an unknown escape"_qs);
                    }
                    if (k == '/')
                        writingForm = false;
                    if constexpr (Decode)
                        m_text.push_back(unit);
                    q += 2;
                    continue;
                }
                if (c == '"') {
                    m_p = q + 1;
                    m_writingForm = writingForm;
                    return;
                }
                if (c < 0x80) {
                    if (c < 0x20) {
                        m_p = q;
                        fail(ScanStatus::NotJson,
                            q == m_end ? u"the text ends inside a string"_qs
                                       : u"a control character inside a string"_qs);
                    }
                    if (c == 0x7f)
                        writingForm = false;
                    if constexpr (Decode)
                        m_text.push_back(c);
                    ++q;
                    continue;
                }
                // Raw UTF-8: valid JSON, never the writing form.
                writingForm = false;
                char32_t cp = 0;
                int len = 0;
                if (c >= 0xc2 && c <= 0xdf && isContinuation(q[1])) {
                    cp = (char32_t(c & 0x1f) << 6) | (q[1] & 0x3f);
                    len = 2;
                } else if (c >= 0xe0 && c <= 0xef && isContinuation(q[1]) && isContinuation(q[2])) {
                    cp = (char32_t(c & 0x0f) << 12) | (char32_t(q[1] & 0x3f) << 6) | (q[2] & 0x3f);
                    // Overlong forms and encoded surrogates are not UTF-8.
                    if (cp >= 0x800 && (cp < 0xd800 || cp > 0xdfff))
                        len = 3;
                } else if (c >= 0xf0 && c <= 0xf4 && isContinuation(q[1]) && isContinuation(q[2])
                    && isContinuation(q[3])) {
                    cp = (char32_t(c & 0x07) << 18) | (char32_t(q[1] & 0x3f) << 12)
                        | (char32_t(q[2] & 0x3f) << 6) | (q[3] & 0x3f);
                    if (cp >= 0x10000 && cp <= 0x10ffff)
                        len = 4;
                }
                if (len == 0) {
                    m_p = q;
                    fail(ScanStatus::NotJson, u"the text is not UTF-8"_qs);
                }
                if constexpr (Decode) {
                    if (cp < 0x10000) {
                        m_text.push_back(char16_t(cp));
                    } else {
                        m_text.push_back(char16_t(0xd800 + ((cp - 0x10000) >> 10)));
                        m_text.push_back(char16_t(0xdc00 + ((cp - 0x10000) & 0x3ff)));
                    }
                }
                q += len;
            }
            m_p = q;
            if (m_eof)
                fail(ScanStatus::NotJson, u"the text ends inside a string"_qs);
            refill();
            q = m_p;
        }
    }

    QIODevice &m_device;
    std::unique_ptr<unsigned char[]> m_buf;
    const unsigned char *m_p;
    const unsigned char *m_end;
    qint64 m_base = 0; // file offset of the buffer's first byte
    bool m_eof = false;
    bool m_writingForm = true;
    std::u16string m_text;
    QString m_key; // the snapshot being read
    std::vector<SnapshotSpan> m_snapshots;
    QHash<QString, size_t> m_keyIndex;
};

} // namespace

HistoryScan scanHistory(QIODevice &device)
{
    Scanner scanner(device);
    return scanner.scanHistory();
}

bool decodeJsonStringText(QByteArrayView text, QString &out)
{
    QByteArray copy = text.toByteArray();
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    Scanner scanner(buffer);
    return scanner.singleString(out);
}

} // namespace backup
