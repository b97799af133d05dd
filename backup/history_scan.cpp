#include "backup/history_scan.h"

#include "store/json_text.h"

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
static_assert(kSlack >= store::kJsonStepPadding);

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
            // Before the end of the file, a step never needs bytes past m_end;
            // at its end, bytes past m_end read as zeros (an error).
            const unsigned char *const limit = m_eof ? m_end : m_end - kLookAhead;
            while (q < limit) {
                const store::JsonStringStep step = store::readJsonStringStep<true>(q, m_end);
                switch (step.kind) {
                case store::JsonStringStep::Quote:
                    m_p = q + 1;
                    m_writingForm = writingForm;
                    return;
                case store::JsonStringStep::BadHex:
                    m_p = q;
                    fail(ScanStatus::NotJson, u"\\u is not followed by four hexadecimal digits"_qs);
                case store::JsonStringStep::BadEscape:
                    m_p = q;
                    fail(ScanStatus::NotJson, u"an unknown escape"_qs);
                case store::JsonStringStep::Control:
                    m_p = q;
                    fail(ScanStatus::NotJson,
                        q == m_end ? u"the text ends inside a string"_qs
                                   : u"a control character inside a string"_qs);
                case store::JsonStringStep::BadUtf8:
                    m_p = q;
                    fail(ScanStatus::NotJson, u"the text is not UTF-8"_qs);
                default:
                    break;
                }
                // Raw UTF-8, upper-case digits, or a character the program
                // writes otherwise: valid JSON, never the writing form.
                if (!step.inWritingForm())
                    writingForm = false;
                if constexpr (Decode) {
                    m_text.push_back(step.unit[0]);
                    if (step.units == 2)
                        m_text.push_back(step.unit[1]);
                }
                q += step.length;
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

} // namespace backup
