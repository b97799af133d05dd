#include "files.h"
#include "store/atomic_file.h"
#include "store/clock.h"
#include "store/json_reader.h"
#include "store/json_text.h"
#include "store/json_writer.h"
#include "store/merge.h"
#include "store/private_files.h"
#include "store/store_file.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace store;

Q_DECLARE_METATYPE(store::ReadStatus)
Q_DECLARE_METATYPE(store::SharedDiaryKind)

namespace {

QByteArray bytes(const char *s)
{
    return QByteArray(s);
}

QByteArray fixture(const QString &name)
{
    QFile f(QStringLiteral(DIARY_TEST_DATA "/store/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return f.readAll();
}

// The text handed out as a file read would, never more than asked for.
TextSource sourceOf(const QByteArray &text)
{
    return [text, at = qsizetype(0)](char *out, qint64 size) mutable -> qint64 {
        const qint64 n = std::min<qint64>(size, text.size() - at);
        std::memcpy(out, text.constData() + at, size_t(n));
        at += n;
        return n;
    };
}

// A string's body read one step at a time, as the general step reads it.
const char *decodeStepByStep(const char *p, const char *end, QString &out)
{
    const auto *s = reinterpret_cast<const unsigned char *>(p);
    const auto *e = reinterpret_cast<const unsigned char *>(end);
    out.clear();
    while (s < e) {
        const JsonStringStep step = readJsonStringStep(s, e);
        if (step.failed())
            return nullptr;
        s += step.length;
        if (step.kind == JsonStringStep::Quote)
            return reinterpret_cast<const char *>(s);
        out.append(QStringView(step.unit, step.units));
    }
    return nullptr;
}

// The diary that escapes.txt holds. The fixtures were made by another JSON
// writer that produces the same form (Python's json.dumps), not by ours.
Diary escapesDiary()
{
    Diary d;
    OwnerEntries &zs = d[u"张三"_qs];
    zs[u"2024-01-05"_qs] = Entry { { 标题, u"引号\"反斜杠\\斜线/"_qs }, { 内容, u"\b\f\n\r\t"_qs } };
    const QString controls = QString(QChar(0)) + QChar(1) + QChar(0x1f) + QChar(0x7f);
    zs[u"controls"_qs] = Entry { { u"t"_qs, controls } };
    zs[u"printable"_qs] = Entry { { u"t"_qs, u" !~AZaz09{}[]:,"_qs } };
    zs[u"beyond ASCII"_qs] = Entry { { u"t"_qs, u"\u0080\u00e9\u07ff\u0800\uffff"_qs } };
    zs[u"above U+FFFF"_qs] = Entry { { u"t"_qs, u"😀\U0010FFFF\U00020000"_qs } };
    zs[u"2024-11-18"_qs] = Entry { { 标题, u"日记"_qs }, { 内容, u"今天天气很好。\n\n"_qs } };
    d[u"🙂"_qs][QString()] = emptyEntry();
    d[u"空"_qs];
    return d;
}

// A diary shaped like a person's: a few owners, many days of Chinese text.
Diary sampleDiary(int owners, int days, int chars)
{
    Diary d;
    for (int o = 0; o < owners; ++o) {
        OwnerEntries &entries = d[u"主人%1"_qs.arg(o)];
        for (int day = 0; day < days; ++day) {
            QString text;
            for (int c = 0; c < chars; ++c)
                text += QChar(0x4e00 + (o * 7919 + day * 31 + c) % 20000);
            entries[QDate(2020, 1, 1).addDays(day).toString(Qt::ISODate)]
                = Entry { { 标题, u"第%1天"_qs.arg(day) }, { 内容, text + u'\n' } };
        }
    }
    return d;
}

// Passes the first `limit` bytes on to another device, then fails, as a full
// disk or a lost network drive does.
class FailingDevice : public QIODevice {
public:
    FailingDevice(QIODevice &target, qint64 limit)
        : m_target(target)
        , m_limit(limit)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override
    {
        const qint64 room = m_limit - m_written;
        if (room <= 0) {
            setErrorString(u"No space left on device"_qs);
            return -1;
        }
        const qint64 n = m_target.write(data, qMin(len, room));
        if (n > 0)
            m_written += n;
        return n;
    }

private:
    QIODevice &m_target;
    qint64 m_limit;
    qint64 m_written = 0;
};

const QString kStamp = u".unreadable-20241118-103000"_qs;

int modeOf(const QString &path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Sets the umask for as long as it lives.
class Umask {
public:
    explicit Umask(mode_t mask)
        : m_old(::umask(mask))
    {
    }
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

// Every member that changes an owner's entries, by name.
using EntriesChange = std::pair<const char *, std::function<void(OwnerEntries &)>>;
const std::vector<EntriesChange> &entryChanges()
{
    static const std::vector<EntriesChange> changes {
        { "operator[] on a new key", [](OwnerEntries &m) { m[u"2024-01-03"_qs] = emptyEntry(); } },
        { "operator[] on a key there", [](OwnerEntries &m) { m[u"2024-01-01"_qs][内容] = u"改"_qs; } },
        { "insert",
            [](OwnerEntries &m) {
                m.insert({ u"2024-01-03"_qs, emptyEntry() });
            } },
        { "try_emplace", [](OwnerEntries &m) { m.try_emplace(u"2024-01-03"_qs); } },
        { "insert_or_assign", [](OwnerEntries &m) { m.insert_or_assign(u"2024-01-01"_qs, emptyEntry()); } },
        { "erase a key", [](OwnerEntries &m) { m.erase(u"2024-01-01"_qs); } },
        { "erase at a position", [](OwnerEntries &m) { m.erase(m.find(u"2024-01-02"_qs)); } },
        { "through find", [](OwnerEntries &m) { m.find(u"2024-01-02"_qs).value()[标题] = u"改"_qs; } },
        { "through begin", [](OwnerEntries &m) { m.begin().value()[标题] = u"改"_qs; } },
        { "through nth", [](OwnerEntries &m) { m.nth(1).value()[内容] = u"改"_qs; } },
        { "through at", [](OwnerEntries &m) { m.at(u"2024-01-01"_qs)[标题] = u"改"_qs; } },
        { "through edit", [](OwnerEntries &m) { m.edit().pop_back(); } },
        { "clear", [](OwnerEntries &m) { m.clear(); } },
        { "swap",
            [](OwnerEntries &m) {
                OwnerEntries other { { u"x"_qs, emptyEntry() } };
                m.swap(other);
            } },
    };
    return changes;
}

} // namespace

class TestStore : public QObject {
    Q_OBJECT

private:
    store::DiaryHandle m_diary;
    FixedClock m_clock { Moment { QDate(2024, 11, 18), 10, 30, 0, 250 } };
    const ClockScope m_usingClock { m_clock }; // for the whole run
    std::optional<QTemporaryDir> m_home; // a fresh home folder for every test function

    QString home() const { return m_home->path(); }
    QString defaultFolder() const { return home() + u"/Orvo_fold/日记_Voranel_data"_qs; }

private slots:
    void init()
    {
        m_home.emplace();
        QVERIFY(m_home->isValid());
        m_diary.reset();
    }
    // Every text that reads is compared through the writing form, which keeps
    // all three levels in order.
    void readValid_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("written");

        const QByteArray oneEntry = R"({"\u5f20\u4e09": {"2024-01-05": {"\u6807\u9898": "\u4f60\u597d", )"
                                    R"("\u5185\u5bb9": "\u4eca\u5929\n"}}})";
        QTest::newRow("writing form") << oneEntry << oneEntry;
        QTest::newRow("raw UTF-8") << bytes(
            "{\"张三\": {\"2024-01-05\": {\"标题\": \"你好\", \"内容\": \"今天\\n\"}}}")
                                   << oneEntry;
        QTest::newRow("upper-case hex") << bytes(R"({"\u5F20\u4E09": {"2024-01-05": {"\u6807\u9898": )"
                                                 R"("\u4F60\u597D", "\u5185\u5bb9": "\u4ECA\u5929\u000A"}}})")
                                        << oneEntry;
        QTest::newRow("blanks and line breaks") << bytes(
            "\r\n {\n\t\"张三\" :\n {\"2024-01-05\":{\"标题\":\"你好\",\"内容\":\"今天\\n\"}\r\n}\n} \n")
                                                << oneEntry;
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF") + oneEntry << oneEntry;
        QTest::newRow("short escapes") << bytes("{\"a\": {\"d\": {\"t\": \"\\\"\\\\\\/\\b\\f\\n\\r\\t\"}}}")
                                       << bytes("{\"a\": {\"d\": {\"t\": \"\\\"\\\\/\\b\\f\\n\\r\\t\"}}}");
        QTest::newRow("surrogate pair escaped") << bytes(R"({"a": {"d": {"t": "\ud83d\ude00x"}}})")
                                                << bytes(R"({"a": {"d": {"t": "\ud83d\ude00x"}}})");
        QTest::newRow("four-byte UTF-8") << bytes("{\"a\": {\"d\": {\"t\": \"\xF0\x9F\x98\x80x\"}}}")
                                         << bytes(R"({"a": {"d": {"t": "\ud83d\ude00x"}}})");
        QTest::newRow("two-byte UTF-8 and U+007F") << bytes("{\"a\": {\"d\": {\"t\": \"\xC3\xA9\x7F\"}}}")
                                                   << bytes(R"({"a": {"d": {"t": "\u00e9\u007f"}}})");
        // An unpaired surrogate, as the program itself writes it, reads back unchanged.
        QTest::newRow("unpaired surrogates") << bytes(R"({"a": {"d": {"t": "\ud800x\udc00"}}})")
                                             << bytes(R"({"a": {"d": {"t": "\ud800x\udc00"}}})");
        QTest::newRow("empty diary") << bytes("{}") << bytes("{}");
        QTest::newRow("empty owner") << bytes(R"({"a": {}, "b": {}})") << bytes(R"({"a": {}, "b": {}})");
        QTest::newRow("entry without fields") << bytes(R"({"a": {"d": {}}})") << bytes(R"({"a": {"d": {}}})");
        QTest::newRow("other fields kept in order")
            << bytes(R"({"a": {"d": {"z": "1", "\u5185\u5bb9": "", "x": ""}}})")
            << bytes(R"({"a": {"d": {"z": "1", "\u5185\u5bb9": "", "x": ""}}})");
        QTest::newRow("empty keys and texts")
            << bytes(R"({"": {"": {"": ""}}})") << bytes(R"({"": {"": {"": ""}}})");
        QTest::newRow("duplicate owner")
            << bytes(R"({"a": {"x": {"t": "1"}}, "b": {}, "a": {"y": {"t": "2"}}})")
            << bytes(R"({"a": {"y": {"t": "2"}}, "b": {}})");
        QTest::newRow("duplicate entry")
            << bytes(R"({"a": {"x": {"t": "1", "u": "1"}, "y": {}, "x": {"u": "2"}}})")
            << bytes(R"({"a": {"x": {"u": "2"}, "y": {}}})");
        QTest::newRow("duplicate field") << bytes(R"({"a": {"x": {"t": "1", "u": "1", "t": "2"}}})")
                                         << bytes(R"({"a": {"x": {"t": "2", "u": "1"}}})");
    }

    void readValid()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, written);
        const DiaryReadResult result = readDiary(json);
        QCOMPARE(result.detail, QString());
        QCOMPARE(result.status, ReadStatus::Ok);
        QCOMPARE(writeDiary(result.diary), written);
        // Read a piece at a time, every piece boundary falling somewhere else.
        for (const qsizetype piece : { 1, 5, 16, 4096 }) {
            const std::optional<Diary> inPieces = readDiaryInPieces(sourceOf(json), piece);
            QVERIFY2(inPieces.has_value(), qPrintable(u"pieces of %1"_qs.arg(piece)));
            QCOMPARE(writeDiary(*inPieces), written);
        }
    }

    void readInvalid_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<ReadStatus>("status");

        QTest::newRow("empty file") << QByteArray() << ReadStatus::NotJson;
        QTest::newRow("blanks only") << bytes(" \n") << ReadStatus::NotJson;
        QTest::newRow("byte-order mark only") << bytes("\xEF\xBB\xBF") << ReadStatus::NotJson;
        QTest::newRow("two byte-order marks") << bytes("\xEF\xBB\xBF\xEF\xBB\xBF{}") << ReadStatus::NotJson;
        QTest::newRow("array") << bytes("[]") << ReadStatus::NotObject;
        QTest::newRow("string") << bytes(R"("x")") << ReadStatus::NotObject;
        QTest::newRow("number") << bytes("42") << ReadStatus::NotObject;
        QTest::newRow("null") << bytes("null") << ReadStatus::NotObject;
        QTest::newRow("owner is a string") << bytes(R"({"a": "x"})") << ReadStatus::BadShape;
        QTest::newRow("owner is an array") << bytes(R"({"a": {}, "b": []})") << ReadStatus::BadShape;
        QTest::newRow("entry is a string") << bytes(R"({"a": {"d": "x"}})") << ReadStatus::BadShape;
        QTest::newRow("entry is null") << bytes(R"({"a": {"d": null}})") << ReadStatus::BadShape;
        QTest::newRow("field is a number") << bytes(R"({"a": {"d": {"t": 1}}})") << ReadStatus::BadShape;
        QTest::newRow("field is an object") << bytes(R"({"a": {"d": {"t": {}}}})") << ReadStatus::BadShape;
        QTest::newRow("last field is false")
            << bytes(R"({"a": {"d": {"t": "x"}}, "b": {"d": {"t": "y", "u": false}}})")
            << ReadStatus::BadShape;
        // A wrong kind of value early in a text that is broken later on.
        QTest::newRow("bad shape, then broken") << bytes(R"({"a": 1, "b": })") << ReadStatus::NotJson;
        QTest::newRow("cut off") << bytes(R"({"a": {"d": {"t": "x"}})") << ReadStatus::NotJson;
        QTest::newRow("cut in a string") << bytes("{\"a\": {\"d\": {\"t\": \"x") << ReadStatus::NotJson;
        QTest::newRow("trailing text") << bytes(R"({} x)") << ReadStatus::NotJson;
        QTest::newRow("two objects") << bytes(R"({}{})") << ReadStatus::NotJson;
        QTest::newRow("extra brace") << bytes(R"({"a": {}}})") << ReadStatus::NotJson;
        QTest::newRow("trailing comma") << bytes(R"({"a": {},})") << ReadStatus::NotJson;
        QTest::newRow("missing colon") << bytes(R"({"a" {}})") << ReadStatus::NotJson;
        QTest::newRow("single quotes") << bytes("{'a': {}}") << ReadStatus::NotJson;
        QTest::newRow("key not a string") << bytes(R"({a: {}})") << ReadStatus::NotJson;
        QTest::newRow("unknown escape") << bytes(R"({"a": {"d": {"t": "\x41"}}})") << ReadStatus::NotJson;
        QTest::newRow("bad hex") << bytes(R"({"a": {"d": {"t": "\u12g4"}}})") << ReadStatus::NotJson;
        QTest::newRow("short \\u") << bytes(R"({"a": {"d": {"t": "\u12"}}})") << ReadStatus::NotJson;
        QTest::newRow("bad escape in a key") << bytes(R"({"\q": {}})") << ReadStatus::NotJson;
        QTest::newRow("raw tab in a string")
            << bytes("{\"a\": {\"d\": {\"t\": \"x\ty\"}}}") << ReadStatus::NotJson;
        QTest::newRow("raw line feed in a key") << bytes("{\"a\nb\": {}}") << ReadStatus::NotJson;
        QTest::newRow("Latin-1 byte") << bytes("{\"caf\xE9\": {}}") << ReadStatus::NotJson;
        QTest::newRow("overlong UTF-8")
            << bytes("{\"a\": {\"d\": {\"t\": \"\xC0\xAF\"}}}") << ReadStatus::NotJson;
        QTest::newRow("UTF-8 surrogate")
            << bytes("{\"a\": {\"d\": {\"t\": \"\xED\xA0\x80\"}}}") << ReadStatus::NotJson;
        QTest::newRow("cut UTF-8 sequence")
            << bytes("{\"a\": {\"d\": {\"t\": \"\xE4\xBD\"}}}") << ReadStatus::NotJson;
        QTest::newRow("invalid UTF-8 outside strings") << bytes("{\"a\": {}}\xFF") << ReadStatus::NotJson;
        QTest::newRow("UTF-16 text") << QByteArray("\xFF\xFE{\0}\0", 6) << ReadStatus::NotJson;
    }

    void readInvalid()
    {
        QFETCH(QByteArray, json);
        QFETCH(ReadStatus, status);
        const DiaryReadResult result = readDiary(json);
        QCOMPARE(result.status, status);
        QVERIFY(result.diary.empty());
        QVERIFY(!result.detail.isEmpty());
        // The piece reader takes none of it (the whole read then tells why).
        for (const qsizetype piece : { 1, 5, 16, 4096 })
            QVERIFY2(!readDiaryInPieces(sourceOf(json), piece), qPrintable(u"pieces of %1"_qs.arg(piece)));
    }

    // A diary of long texts (much longer than a piece, so the buffer grows and
    // every escape is cut by some boundary) reads in pieces as it reads whole;
    // a read that fails half-way gives nothing, not half a diary.
    void longTextsReadInPieces()
    {
        Diary d = escapesDiary();
        QString longText;
        for (int i = 0; i < 3000; ++i)
            longText += QChar(char16_t(0x4e00 + i * 7 % 20000)) + (i % 50 == 0 ? u"\n\"\\ a"_qs : QString());
        d[u"张三"_qs][u"2024-12-31"_qs] = Entry { { 标题, longText.left(100) }, { 内容, longText } };
        const QByteArray text = writeDiary(d);
        for (const qsizetype piece : { qsizetype(7), qsizetype(1000), qsizetype(4096), kJsonPieceSize }) {
            const std::optional<Diary> inPieces = readDiaryInPieces(sourceOf(text), piece);
            QVERIFY(inPieces.has_value());
            QVERIFY(*inPieces == d);
        }
        qsizetype given = 0;
        const TextSource failing = [&](char *out, qint64 size) -> qint64 {
            if (given >= text.size() / 2)
                return -1;
            const qint64 n = std::min<qint64>(size, text.size() / 2 - given);
            std::memcpy(out, text.constData() + given, size_t(n));
            given += n;
            return n;
        };
        QVERIFY(!readDiaryInPieces(failing, 4096));
    }

    // A buffer with room after its end is read in place; one without is copied.
    // Both must give the same diary, whatever lies after the end.
    void readPaddedBuffer()
    {
        const QByteArray text = R"({"a": {"d": {"t": "\u4f60"}}})";
        QByteArray roomy;
        roomy.reserve(text.size() + kJsonReadPadding);
        roomy.append(text);
        std::memset(roomy.data() + roomy.size(), '"', size_t(kJsonReadPadding));
        const DiaryReadResult inPlace = readDiaryPadded(roomy);
        QCOMPARE(inPlace.status, ReadStatus::Ok);
        QCOMPARE(writeDiary(inPlace.diary), text);

        const QByteArray raw = QByteArray::fromRawData(text.constData(), text.size() - 1); // cut off
        QCOMPARE(readDiaryPadded(raw).status, ReadStatus::NotJson);
    }

    // Runs of \uXXXX are decoded several at a time; whatever the run's length,
    // wherever a bad digit or the text's end falls, and whatever follows the
    // run, the result must be what reading one step at a time gives. The text
    // sits in a buffer that ends where it ends, so a read past it is caught by
    // the sanitizer build.
    void escapeRunsDecodeAsStepByStep_data()
    {
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("closing mark") << bytes("\"");
        QTest::newRow("short escape") << bytes("\\n\"");
        QTest::newRow("ASCII") << bytes("ab\"");
        QTest::newRow("raw UTF-8") << bytes("\xe4\xbd\xa0\"");
        QTest::newRow("escape cut short") << bytes("\\u4f");
        QTest::newRow("text ends") << bytes("");
    }
    void escapeRunsDecodeAsStepByStep()
    {
        QFETCH(QByteArray, after);
        const QByteArray escapes[] = { "\\u4f60", "\\u597D", "\\uD83D", "\\ude00", "\\u000a", "\\uFFFF" };
        for (int run = 0; run <= 13; ++run) {
            QByteArray good;
            for (int i = 0; i < run; ++i)
                good += escapes[(i * 5 + run) % std::size(escapes)];
            // The run as it is, then with each of its digits (and each
            // escape's u) spoilt in turn.
            std::vector<QByteArray> texts { good + after };
            for (int at = 0; at < good.size(); ++at) {
                if (good[at] == '\\')
                    continue;
                for (const char spoilt : { 'g', 'G', '/', ':', '@', '`', '\"', '\x80' }) {
                    QByteArray bad = good;
                    bad[at] = spoilt;
                    texts.push_back(bad + after);
                }
            }
            for (const QByteArray &text : texts) {
                std::vector<char> exact(text.begin(), text.end());
                const char *begin = exact.data();
                const char *end = begin + exact.size();
                QString expected;
                const char *expectedEnd = decodeStepByStep(begin, end, expected);
                QString decoded;
                const char *decodedEnd = decodeJsonString(begin, end, decoded);
                const QByteArray what = "run of " + QByteArray::number(run) + ": " + text;
                QVERIFY2(decodedEnd == expectedEnd, what.constData());
                if (expectedEnd)
                    QVERIFY2(decoded == expected, what.constData());
            }
        }
    }

    // ---- The writing form ----

    void writingForm_data()
    {
        QTest::addColumn<Diary>("diary");
        QTest::addColumn<QString>("golden");
        QTest::newRow("every escape class") << escapesDiary() << u"escapes.txt"_qs;
        QTest::newRow("empty diary") << Diary() << u"empty.txt"_qs;
        Diary emptyOwners;
        emptyOwners[u"a"_qs];
        emptyOwners[u"李四"_qs];
        QTest::newRow("empty owners") << emptyOwners << u"empty-owners.txt"_qs;
    }

    void writingForm()
    {
        QFETCH(Diary, diary);
        QFETCH(QString, golden);
        const QByteArray expected = fixture(golden);
        QCOMPARE(writeDiary(diary), expected);

        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QString error;
        QVERIFY(writeDiary(buffer, diary, &error));
        QCOMPARE(buffer.data(), expected);

        // And it reads back as the same diary, order included.
        const DiaryReadResult back = readDiary(expected);
        QCOMPARE(back.status, ReadStatus::Ok);
        QVERIFY(back.diary == diary);
    }

    // A file with raw UTF-8 text, other blanks and separators is written back
    // in the escaped form.
    void rawUtf8RoundTrip()
    {
        const DiaryReadResult result = readDiary(fixture(u"raw-utf8.txt"_qs));
        QCOMPARE(result.status, ReadStatus::Ok);
        QVERIFY(result.diary == escapesDiary());
        QCOMPARE(writeDiary(result.diary), fixture(u"escapes.txt"_qs));
    }

    // The device writer hands the text over in pieces; put together they are
    // the same text.
    void writeLargeDiaryInPieces()
    {
        const Diary diary = sampleDiary(2, 400, 700);
        const QByteArray whole = writeDiary(diary);
        QVERIFY(whole.size() > 3 * (1 << 20));
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(writeDiary(buffer, diary));
        QVERIFY(buffer.data() == whole);
        const DiaryReadResult back = readDiary(whole);
        QCOMPARE(back.status, ReadStatus::Ok);
        QVERIFY(back.diary == diary);
    }

    void writeToFailingDevice()
    {
        const Diary diary = sampleDiary(1, 800, 600);
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        FailingDevice device(sink, 1500000);
        QString error;
        QVERIFY(!writeDiary(device, diary, &error));
        QCOMPARE(error, u"No space left on device"_qs);
    }

    // ---- Atomic writes ----

    void atomicWriteReplaces()
    {
        const QString path = home() + u"/文件.txt"_qs;
        QVERIFY(files::write(path, "old"));
        QString error;
        QVERIFY(writeFileAtomically(path, QByteArrayView("new content"), &error));
        QCOMPARE(files::read(path), QByteArray("new content"));
        QCOMPARE(files::namesIn(home()), QStringList { u"文件.txt"_qs });
    }

    // However far a write gets before it fails, the old file stays whole and
    // no temporary file is left behind.
    void atomicWriteInterrupted_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::newRow("nothing written") << qint64(0);
        QTest::newRow("one byte") << qint64(1);
        QTest::newRow("first piece") << qint64(1 << 20);
        QTest::newRow("all but the last byte") << qint64(-1);
    }

    void atomicWriteInterrupted()
    {
        QFETCH(qint64, limit);
        const Diary diary = sampleDiary(1, 1000, 600);
        const QByteArray full = writeDiary(diary);
        if (limit < 0)
            limit = full.size() - 1;
        const QString path = home() + u"/日记数据_dict.txt"_qs;
        const QByteArray old = fixture(u"escapes.txt"_qs);
        QVERIFY(files::write(path, old));

        QString error;
        const bool ok = writeFileAtomically(
            path,
            [&](QIODevice &device, QString *bodyError) {
                FailingDevice failing(device, limit);
                return writeDiary(failing, diary, bodyError);
            },
            &error);
        QVERIFY(!ok);
        QVERIFY(!error.isEmpty());
        QCOMPARE(files::read(path), old);
        QCOMPARE(files::namesIn(home()), QStringList { u"日记数据_dict.txt"_qs });
    }

    void atomicWriteIntoMissingFolder()
    {
        const QString path = home() + u"/missing/file.txt"_qs;
        QString error;
        QVERIFY(!writeFileAtomically(path, QByteArrayView("x"), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFileInfo::exists(home() + u"/missing"_qs));
    }

    // ---- The account's alone ----

    // Whatever the umask, a written file is 0600; one it replaces keeps the
    // bits of 0600 its owner left, never more.
    void atomicWriteIsPrivate_data()
    {
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("before"); // -1: no file yet
        QTest::addColumn<int>("after");
        QTest::newRow("new, umask 022") << 0022 << -1 << 0600;
        QTest::newRow("new, umask 000") << 0000 << -1 << 0600;
        QTest::newRow("new, umask 277") << 0277 << -1 << 0600;
        QTest::newRow("was 0644") << 0022 << 0644 << 0600;
        QTest::newRow("was 0666") << 0000 << 0666 << 0600;
        QTest::newRow("was 0640") << 0022 << 0640 << 0600;
        QTest::newRow("was 0600") << 0022 << 0600 << 0600;
        QTest::newRow("was 0400") << 0022 << 0400 << 0400;
        QTest::newRow("was 0200") << 0022 << 0200 << 0200;
    }
    void atomicWriteIsPrivate()
    {
        QFETCH(int, umask);
        QFETCH(int, before);
        QFETCH(int, after);
        const QString path = home() + u"/日记数据_dict.txt"_qs;
        if (before >= 0) {
            QVERIFY(files::write(path, "old"));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(before)) == 0);
        }
        {
            const Umask scoped { mode_t(umask) };
            QString error;
            QVERIFY2(writeFileAtomically(path, QByteArrayView("new"), &error), qPrintable(error));
        }
        QCOMPARE(modeOf(path), after);
        ::chmod(QFile::encodeName(path).constData(), 0600);
        QCOMPARE(files::read(path), QByteArray("new"));
        QCOMPARE(files::namesIn(home()), QStringList { u"日记数据_dict.txt"_qs });
    }

    // A link stays a link: the file it names gets the content, and the mode.
    void atomicWriteThroughALink()
    {
        const Umask mask(022);
        const QString target = home() + u"/elsewhere/store.txt"_qs;
        QVERIFY(files::write(target, "old"));
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0644) == 0);
        const QString link = home() + u"/日记数据_dict.txt"_qs;
        QVERIFY(QFile::link(target, link));
        QVERIFY(writeFileAtomically(link, QByteArrayView("new")));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(files::read(target), QByteArray("new"));
        QCOMPARE(modeOf(target), 0600);
    }

    // Folders made with their parents are 0700 whatever the umask; folders
    // that exist already keep their modes.
    void privateFoldersAreMadeWithTheirParents_data()
    {
        QTest::addColumn<int>("umask");
        QTest::newRow("022") << 0022;
        QTest::newRow("000") << 0000;
        QTest::newRow("277") << 0277;
    }
    void privateFoldersAreMadeWithTheirParents()
    {
        QFETCH(int, umask);
        const QString mine = home() + u"/mine"_qs;
        QVERIFY(QDir().mkpath(mine));
        QVERIFY(::chmod(QFile::encodeName(mine).constData(), 0755) == 0);
        const QString deep = mine + u"/a/b/../c//日记/"_qs;
        {
            const Umask scoped { mode_t(umask) };
            QString error;
            QVERIFY2(makePrivateFolder(deep, &error), qPrintable(error));
            QVERIFY(makePrivateFolder(deep)); // already there
        }
        QVERIFY(QFileInfo(mine + u"/a/c/日记"_qs).isDir());
        QCOMPARE(modeOf(mine), 0755);
        QCOMPARE(modeOf(mine + u"/a"_qs), 0700);
        QCOMPARE(modeOf(mine + u"/a/b"_qs), 0700);
        QCOMPARE(modeOf(mine + u"/a/c"_qs), 0700);
        QCOMPARE(modeOf(mine + u"/a/c/日记"_qs), 0700);

        // A file in the way is no folder.
        QVERIFY(files::write(mine + u"/file"_qs, "x"));
        QString error;
        QVERIFY(!makePrivateFolder(mine + u"/file/sub"_qs, &error));
        QVERIFY(!error.isEmpty());
    }

    // Files opened for appending: a new one is 0600 whatever the umask; an
    // existing one loses what goes beyond 0600 and keeps its content.
    void privateFilesForAppending()
    {
        const QString fresh = home() + u"/fresh.journal"_qs;
        const QString old = home() + u"/old.journal"_qs;
        QVERIFY(files::write(old, "kept"));
        QVERIFY(::chmod(QFile::encodeName(old).constData(), 0664) == 0);
        {
            const Umask mask(0277);
            for (const QString &path : { fresh, old }) {
                const int fd = openPrivateFile(path, O_WRONLY | O_CREAT | O_APPEND);
                QVERIFY(fd >= 0);
                QCOMPARE(::write(fd, "+", 1), ssize_t(1));
                ::close(fd);
            }
        }
        QCOMPARE(modeOf(fresh), 0600);
        QCOMPARE(modeOf(old), 0600);
        QCOMPARE(files::read(old), QByteArray("kept+"));
        QVERIFY(::chmod(QFile::encodeName(old).constData(), 0604) == 0);
        QVERIFY(makeFilePrivate(old));
        QCOMPARE(modeOf(old), 0600);
    }

    // ---- Reading whole files ----

    // Large files go into memory of their own (huge pages), small ones into an
    // array; either way the bytes are the file's and zeros follow them, also
    // when the file ends on a page or huge-page boundary.
    void mappedOrCopied_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("small") << qint64(100);
        QTest::newRow("one MiB, page boundary") << qint64(1 << 20);
        QTest::newRow("one MiB and a byte") << qint64((1 << 20) + 1);
        QTest::newRow("page minus a few bytes") << qint64(3 * (1 << 20) - 7);
        QTest::newRow("huge page minus the padding") << qint64(4 * (1 << 20) - kJsonReadPadding);
    }

    void mappedOrCopied()
    {
        QFETCH(qint64, size);
        const QByteArray head = "{\"a\": {\"d\": {\"t\": \"";
        const QByteArray tail = "\"}}}";
        QByteArray text = head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
        for (qsizetype i = head.size(); i < text.size() - tail.size(); i += 4096)
            text[i] = 'y';
        const QString path = home() + u"/big.txt"_qs;
        QVERIFY(files::write(path, text));

        FileBytes file;
        QString error;
        QVERIFY(file.load(path, &error));
        QCOMPARE(file.bytes().size(), size);
        QVERIFY(file.bytes() == QByteArrayView(text));
        const char *end = file.bytes().constData() + size;
        QVERIFY(std::all_of(end, end + kJsonReadPadding, [](char c) { return c == 0; }));
        const DiaryReadResult result = readDiaryInPlace(file.bytes());
        QCOMPARE(result.status, ReadStatus::Ok);
        QCOMPARE(fieldText(result.diary.at(u"a"_qs).at(u"d"_qs), u"t"_qs).size(),
            size - head.size() - tail.size());

        // The same file without its last brace is not JSON.
        QVERIFY(files::write(path, text.chopped(1)));
        QVERIFY(file.load(path));
        QCOMPARE(readDiaryInPlace(file.bytes()).status, ReadStatus::NotJson);
    }

    // A large store is walked once from its start: the file's memory behind
    // the walk goes back to the system while the diary grows, and what is
    // read is exactly what a whole-file read gives.
    void largeFileIsGivenBackBehindTheWalk_data()
    {
        QTest::addColumn<QByteArray>("last");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("walked"); // false: refused before the walk began
        QTest::newRow("whole") << QByteArray("\"t\": \"末\"") << true << true;
        QTest::newRow("last field not a string") << QByteArray("\"t\": 1") << false << true;
        QTest::newRow("cut short") << QByteArray("\"t\": \"末") << false << false;
    }

    void largeFileIsGivenBackBehindTheWalk()
    {
        QFETCH(QByteArray, last);
        QFETCH(bool, readable);
        QFETCH(bool, walked);
        // Three owners of 4,000 entries of 1 KB: 12 MB, six huge pages of it.
        QByteArray text = "{";
        const QByteArray body = QString(340, u'日').toUtf8();
        for (int owner = 0; owner < 3; ++owner) {
            text += "\"" + QByteArray::number(owner) + "\": {";
            for (int day = 0; day < 4000; ++day)
                text += (day ? ", \"" : "\"") + QByteArray::number(day) + "\": {\"标题\": \"题"
                    + QByteArray::number(day) + "\", \"内容\": \"" + body + "\"}";
            text += "}, ";
        }
        text += "\"last\": {\"d\": {" + last + "}}}";
        const QString path = home() + u"/big.txt"_qs;
        QVERIFY(files::write(path, text));

        FileBytes file;
        QVERIFY(file.load(path));
        std::vector<const char *> told;
        const DiaryReadResult read = readDiaryInPlace(file.bytes(), [&](const char *upTo) {
            told.push_back(upTo);
            return file.dropBefore(upTo);
        });
        const DiaryReadResult whole = readDiary(text);
        QCOMPARE(read.status == ReadStatus::Ok, readable);
        QCOMPARE(whole.status == ReadStatus::Ok, readable);
        const QByteArrayView bytes = file.bytes();
        if (!walked) {
            QVERIFY(told.empty());
            QVERIFY(bytes == QByteArrayView(text));
            return;
        }
        QVERIFY(std::is_sorted(told.begin(), told.end()));
        QVERIFY(told.size() >= 12000 / 64 - 1);
        // Given back: the first huge pages read as zeros now, the rest is the file.
        QVERIFY(std::all_of(bytes.begin(), bytes.begin() + (4 << 20), [](char c) { return c == 0; }));
        QVERIFY(bytes.sliced(10 << 20) == QByteArrayView(text).sliced(10 << 20));
        if (readable) {
            QVERIFY(read.diary == whole.diary);
            QCOMPARE(fieldText(read.diary.at(u"2"_qs).at(u"3999"_qs), 内容).size(), 340);
        }
    }

    void missingFileNotRead()
    {
        FileBytes file;
        QString error;
        QVERIFY(!file.load(home() + u"/none.txt"_qs, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(file.bytes().isEmpty());
    }

    // ---- Pointer file ----

    void pointerFileRoundTrip_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << u"/data/日记"_qs;
        QTest::newRow("blanks and line feed kept") << u" /data/x \n"_qs;
        QTest::newRow("astral characters") << u"/data/😀"_qs;
    }

    void pointerFileRoundTrip()
    {
        QFETCH(QString, folder);
        const QString path = home() + u"/back_path.txt"_qs;
        QVERIFY(writePointerFile(path, folder));
        QCOMPARE(files::read(path), folder.toUtf8());
        QString back;
        QVERIFY(readPointerFile(path, back));
        QCOMPARE(back, folder);
        QCOMPARE(files::namesIn(home()), QStringList { u"back_path.txt"_qs });
    }

    // ---- Start-up load ----

    void loadFreshHome()
    {
        const LoadReport report = loadAtStartup(m_diary, home());
        QCOMPARE(m_diary.back_path_default(), defaultFolder());
        QVERIFY(QFileInfo(m_diary.back_path_default()).isDir());
        QCOMPARE(m_diary.back_file_path(), defaultFolder() + u"/back_path.txt"_qs);
        QCOMPARE(m_diary.back_path(), defaultFolder());
        QCOMPARE(m_diary.data_path(), defaultFolder() + u"/日记数据_dict.txt"_qs);
        QVERIFY(m_diary.日记_dict().empty());
        QVERIFY(report.unreadableStoreKeptAt.isEmpty());
        QVERIFY(report.storeProblem.isEmpty());
        QVERIFY(report.pointerFolderProblem.isEmpty());
        // Loading writes nothing.
        QVERIFY(files::namesIn(defaultFolder()).isEmpty());
    }

    // "%H" stands for the home folder. An empty expected folder means the default one.
    void loadPointerFile_data()
    {
        QTest::addColumn<QByteArray>("pointer");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("problem");
        QTest::newRow("plain") << bytes("%H/data") << u"%H/data"_qs << false;
        QTest::newRow("trailing line feed kept") << bytes("%H/data\n") << u"%H/data\n"_qs << false;
        QTest::newRow("CRLF read as LF") << bytes("%H/data\r\n") << u"%H/data\n"_qs << false;
        QTest::newRow("CR read as LF") << bytes("%H/data\r") << u"%H/data\n"_qs << false;
        QTest::newRow("inner line ends") << bytes("%H/a\r\nb\rc\n\rd") << u"%H/a\nb\nc\n\nd"_qs << false;
        QTest::newRow("blanks kept") << bytes("%H/data  ") << u"%H/data  "_qs << false;
        QTest::newRow("Chinese and blanks") << bytes("%H/我的/日记 数据") << u"%H/我的/日记 数据"_qs << false;
        QTest::newRow("byte-order mark") << bytes("\xEF\xBB\xBF%H/data") << u"%H/data"_qs << false;
        QTest::newRow("empty") << QByteArray() << QString() << false;
        QTest::newRow("not UTF-8") << bytes("%H/caf\xE9") << QString() << false;
        QTest::newRow("a file, not a folder") << bytes("%H/a-file") << QString() << true;
    }

    void loadPointerFile()
    {
        QFETCH(QByteArray, pointer);
        QFETCH(QString, expected);
        QFETCH(bool, problem);
        QVERIFY(files::write(home() + u"/a-file"_qs, "not a folder"));
        QVERIFY(files::write(defaultFolder() + u"/back_path.txt"_qs, pointer.replace("%H", home().toUtf8())));
        if (expected.isEmpty())
            expected = defaultFolder();
        expected.replace(u"%H"_qs, home());
        // A store in the folder the pointer names (or in the default one).
        QVERIFY(files::write(expected + u"/日记数据_dict.txt"_qs, fixture(u"escapes.txt"_qs)));

        const LoadReport report = loadAtStartup(m_diary, home());
        QCOMPARE(m_diary.back_path(), expected);
        QCOMPARE(m_diary.data_path(), expected + u"/日记数据_dict.txt"_qs);
        QVERIFY(QFileInfo(m_diary.back_path()).isDir());
        QCOMPARE(!report.pointerFolderProblem.isEmpty(), problem);
        QVERIFY(m_diary.日记_dict() == escapesDiary());
    }

    // A data folder that is gone (a drive not mounted, a share that is down)
    // is reported, never made: what a close wrote there would hide under the
    // mount point once the drive is back. "%H" stands for the home folder.
    void loadPointerToMissingFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("link"); // made as a link to "%H/unmounted", when given
        QTest::newRow("never there") << u"%H/移动硬盘/日记"_qs << QString();
        QTest::newRow("line feed at the end") << u"%H/新/数据\n"_qs << QString();
        QTest::newRow("under a file") << u"%H/a-file/data"_qs << QString();
        QTest::newRow("a link to what is gone") << u"%H/链接"_qs << u"%H/链接"_qs;
    }
    void loadPointerToMissingFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, link);
        folder.replace(u"%H"_qs, home());
        QVERIFY(files::write(home() + u"/a-file"_qs, "not a folder"));
        if (!link.isEmpty())
            QVERIFY(QFile::link(home() + u"/unmounted"_qs, link.replace(u"%H"_qs, home())));
        QVERIFY(QDir().mkpath(defaultFolder()));
        QVERIFY(writePointerFile(defaultFolder() + u"/back_path.txt"_qs, folder));
        // The default folder's store is not taken in its place.
        QVERIFY(files::write(defaultFolder() + u"/日记数据_dict.txt"_qs, fixture(u"escapes.txt"_qs)));
        const QStringList homeBefore = files::namesIn(home());

        const LoadReport report = loadAtStartup(m_diary, home());
        QCOMPARE(report.missingDataFolder, folder);
        QVERIFY(report.pointerFolderProblem.isEmpty());
        QCOMPARE(m_diary.back_path(), folder);
        QCOMPARE(m_diary.data_path(), storeFilePathIn(folder));
        QVERIFY(m_diary.日记_dict().empty());
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(files::namesIn(home()), homeBefore);
        // Nor does a store write make it.
        m_diary.ensureEntry(u"甲"_qs, u"2024-11-18"_qs);
        QVERIFY(!writeStoreFile(m_diary));
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(files::namesIn(home()), homeBefore);

        // Once it is there again, the same pointer loads it.
        QVERIFY(QFile::remove(home() + u"/a-file"_qs));
        if (!link.isEmpty())
            QVERIFY(QDir().mkpath(home() + u"/unmounted"_qs));
        else
            QVERIFY(QDir().mkpath(folder));
        QVERIFY(files::write(storeFilePathIn(folder), fixture(u"escapes.txt"_qs)));
        m_diary.replaceWholeDiary({});
        const LoadReport again = loadAtStartup(m_diary, home());
        QVERIFY(again.missingDataFolder.isEmpty());
        QCOMPARE(m_diary.back_path(), folder);
        QVERIFY(m_diary.日记_dict() == escapesDiary());
    }

    void loadStore_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("loaded");
        QTest::newRow("writing form") << fixture(u"escapes.txt"_qs) << fixture(u"escapes.txt"_qs);
        QTest::newRow("raw UTF-8") << fixture(u"raw-utf8.txt"_qs) << fixture(u"escapes.txt"_qs);
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBF") + fixture(u"escapes.txt"_qs) << fixture(u"escapes.txt"_qs);
        QTest::newRow("empty-name owner dropped")
            << bytes(R"({"a": {"d": {}}, "": {"x": {"t": "y"}}, "b": {}})")
            << bytes(R"({"a": {"d": {}}, "b": {}})");
        QTest::newRow("only an empty-name owner") << bytes(R"({"": {}})") << bytes("{}");
        QTest::newRow("empty diary") << bytes("{}") << bytes("{}");
    }

    void loadStore()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, loaded);
        QVERIFY(files::write(defaultFolder() + u"/日记数据_dict.txt"_qs, file));
        const LoadReport report = loadAtStartup(m_diary, home());
        QCOMPARE(writeDiary(m_diary.日记_dict()), loaded);
        QVERIFY(report.unreadableStoreKeptAt.isEmpty());
        QVERIFY(report.storeProblem.isEmpty());
        // A usable file stays where it is, as it is.
        QCOMPARE(files::read(m_diary.data_path()), file);
    }

    void loadUnusableStore_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("not JSON") << bytes("日记：今天很好");
        QTest::newRow("cut off") << fixture(u"escapes.txt"_qs).chopped(1);
        QTest::newRow("not UTF-8") << bytes("{\"\xD5\xC5\xC8\xFD\": {}}");
        QTest::newRow("array") << bytes("[{}]");
        QTest::newRow("owner not an object") << bytes(R"({"a": {}, "b": "x"})");
        QTest::newRow("entry not an object") << bytes(R"({"a": {"2024-01-01": []}})");
        QTest::newRow("field not a string") << bytes(R"({"a": {"2024-01-01": {"标题": null}}})");
    }

    // The file is kept aside under a name of its own, byte for byte; the diary
    // starts empty, and the next close writes a new store without touching it.
    void loadUnusableStore()
    {
        QFETCH(QByteArray, file);
        const QString store = defaultFolder() + u"/日记数据_dict.txt"_qs;
        QVERIFY(files::write(store, file));

        const LoadReport report = loadAtStartup(m_diary, home());
        QVERIFY(m_diary.日记_dict().empty());
        QCOMPARE(report.unreadableStoreKeptAt, store + kStamp);
        QVERIFY(report.storeProblem.isEmpty());
        QCOMPARE(files::read(store + kStamp), file);
        QVERIFY(!QFileInfo::exists(store));

        m_diary.ensureEntry(u"甲"_qs, u"2024-11-18"_qs);
        m_diary.setField(u"甲"_qs, u"2024-11-18"_qs, 标题, u"新"_qs);
        m_diary.setField(u"甲"_qs, u"2024-11-18"_qs, 内容, u"x\n"_qs);
        QString error;
        QVERIFY(writeStoreFile(m_diary, &error));
        QCOMPARE(files::read(store),
            bytes(R"({"\u7532": {"2024-11-18": {"\u6807\u9898": "\u65b0", )"
                  R"("\u5185\u5bb9": "x\n"}}})"));
        QCOMPARE(files::read(store + kStamp), file);
    }

    // A second unusable file at the same second never replaces the first one kept.
    void unusableStoresKeptApart()
    {
        const QString store = defaultFolder() + u"/日记数据_dict.txt"_qs;
        QVERIFY(files::write(store, "first"));
        QCOMPARE(loadAtStartup(m_diary, home()).unreadableStoreKeptAt, store + kStamp);
        QVERIFY(files::write(store, "second"));
        QCOMPARE(loadAtStartup(m_diary, home()).unreadableStoreKeptAt, store + kStamp + u"-2"_qs);
        QVERIFY(files::write(store, "third"));
        QCOMPARE(loadAtStartup(m_diary, home()).unreadableStoreKeptAt, store + kStamp + u"-3"_qs);
        QCOMPARE(files::read(store + kStamp), QByteArray("first"));
        QCOMPARE(files::read(store + kStamp + u"-2"_qs), QByteArray("second"));
        QCOMPARE(files::read(store + kStamp + u"-3"_qs), QByteArray("third"));
    }

    // When the unusable file cannot even be moved aside (here: every name for
    // it is taken), the close must not write over it.
    void unusableStoreThatCannotMoveIsNeverReplaced()
    {
        const QString store = defaultFolder() + u"/日记数据_dict.txt"_qs;
        QVERIFY(files::write(store, "not a diary"));
        QVERIFY(files::write(store + kStamp, "taken"));
        for (int n = 2; n < 1000; ++n)
            QVERIFY(files::write(store + kStamp + u"-%1"_qs.arg(n), "taken"));

        const LoadReport report = loadAtStartup(m_diary, home());
        QVERIFY(m_diary.日记_dict().empty());
        QVERIFY(report.unreadableStoreKeptAt.isEmpty());
        QVERIFY(!report.storeProblem.isEmpty());

        m_diary.ensureEntry(u"甲"_qs, u"2024-11-18"_qs);
        QString error;
        QVERIFY(!writeStoreFile(m_diary, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(files::read(store), QByteArray("not a diary"));
        QCOMPARE(files::read(store + kStamp), QByteArray("taken"));
    }

    // Something that is not a file at all under the store's name is kept aside too.
    void folderInPlaceOfStore()
    {
        const QString store = defaultFolder() + u"/日记数据_dict.txt"_qs;
        QVERIFY(files::write(store + u"/inside.txt"_qs, "kept"));
        const LoadReport report = loadAtStartup(m_diary, home());
        QVERIFY(m_diary.日记_dict().empty());
        QCOMPARE(report.unreadableStoreKeptAt, store + kStamp);
        QCOMPARE(files::read(store + kStamp + u"/inside.txt"_qs), QByteArray("kept"));
        m_diary.ensureOwner(u"甲"_qs);
        QVERIFY(writeStoreFile(m_diary));
        QVERIFY(QFileInfo(store).isFile());
    }

    // ---- Store write ----

    void storeWriteAndLoadBack()
    {
        loadAtStartup(m_diary, home());
        m_diary.replaceWholeDiary(escapesDiary());
        QString error;
        QVERIFY(writeStoreFile(m_diary, &error));
        QCOMPARE(files::read(m_diary.data_path()), fixture(u"escapes.txt"_qs));
        QCOMPARE(files::namesIn(defaultFolder()), QStringList { u"日记数据_dict.txt"_qs });

        m_diary.replaceWholeDiary({});
        loadAtStartup(m_diary, home());
        QVERIFY(m_diary.日记_dict() == escapesDiary());
    }

    void storeWriteLeavesFileWhenDiaryEmpty()
    {
        const QString store = defaultFolder() + u"/日记数据_dict.txt"_qs;
        QVERIFY(files::write(store, R"({"": {}})"));
        loadAtStartup(m_diary, home());
        QVERIFY(m_diary.日记_dict().empty());
        QVERIFY(writeStoreFile(m_diary));
        QCOMPARE(files::read(store), QByteArray(R"({"": {}})"));

        QFile::remove(store);
        QVERIFY(writeStoreFile(m_diary));
        QVERIFY(!QFileInfo::exists(store));
    }

    void storeWriteFailureReported()
    {
        loadAtStartup(m_diary, home());
        m_diary.setDataFolder(home() + u"/gone"_qs);
        m_diary.ensureOwner(u"甲"_qs);
        QString error;
        QVERIFY(!writeStoreFile(m_diary, &error));
        QVERIFY(!error.isEmpty());
    }

    // Each handle keeps its own diary, folders and memory of the store file:
    // loading or writing through one leaves the others as they were, and a
    // write through one is a change on disk that another merges at its own
    // write instead of overwriting it.
    void handlesKeepTheirOwnState()
    {
        QVERIFY(files::write(defaultFolder() + u"/日记数据_dict.txt"_qs,
            R"({"甲": {"2024-01-01": {"标题": "t", "内容": "x\n"}}})"));
        DiaryHandle first;
        DiaryHandle second;
        loadAtStartup(first, home());
        loadAtStartup(second, home());
        QVERIFY(m_diary.日记_dict().empty());
        QVERIFY(m_diary.data_path().isEmpty());
        QCOMPARE(second.data_path(), first.data_path());

        QVERIFY(first.setField(u"甲"_qs, u"2024-01-01"_qs, 内容, u"first\n"_qs));
        first.ensureEntry(u"乙"_qs, u"2024-02-02"_qs);
        QVERIFY(writeStoreFile(first));
        QVERIFY(!storeChangedOnDisk(first));
        QVERIFY(storeChangedOnDisk(second));
        QCOMPARE(fieldText(second.日记_dict().at(u"甲"_qs).at(u"2024-01-01"_qs), 内容), u"x\n"_qs);
        QVERIFY(m_diary.日记_dict().empty());

        second.ensureEntry(u"丙"_qs, u"2024-03-03"_qs);
        QString error;
        QVERIFY2(writeStoreFile(second, &error), qPrintable(error));
        loadAtStartup(m_diary, home());
        QCOMPARE(fieldText(m_diary.日记_dict().at(u"甲"_qs).at(u"2024-01-01"_qs), 内容), u"first\n"_qs);
        QCOMPARE(m_diary.日记_dict().count(u"乙"_qs), size_t(1));
        QCOMPARE(m_diary.日记_dict().count(u"丙"_qs), size_t(1));
    }

    // ---- An owner's entries shared between copies ----

    // Every way of changing an owner's entries changes that copy alone. A
    // change that reached the other copy too (the store's merge base keeps
    // one) would look unchanged to the merge, which would then take the other
    // computer's version over the person's writing.
    void changingACopyLeavesTheOtherAsItWas_data()
    {
        QTest::addColumn<int>("change");
        for (size_t i = 0; i < entryChanges().size(); ++i)
            QTest::newRow(entryChanges()[i].first) << int(i);
    }

    void changingACopyLeavesTheOtherAsItWas()
    {
        QFETCH(int, change);
        OwnerEntries original {
            { u"2024-01-01"_qs, Entry { { 标题, u"元旦"_qs }, { 内容, u"一\n"_qs } } },
            { u"2024-01-02"_qs, Entry { { 标题, u"次日"_qs }, { 内容, u"二\n"_qs } } },
        };
        const OwnerEntries before(original.map()); // a body of its own
        OwnerEntries copy = original;
        QVERIFY(copy.sharesBodyWith(original));

        entryChanges()[size_t(change)].second(copy);
        QVERIFY(!copy.sharesBodyWith(original));
        QVERIFY(original.map() == before.map());
        QVERIFY(copy.map() != before.map());
        QVERIFY(copy != original);

        // And the other way round: the original changed, the copy kept.
        const OwnerEntries changed(copy.map());
        OwnerEntries again = copy;
        entryChanges()[size_t(change)].second(original);
        QVERIFY(original.map() != before.map());
        QVERIFY(again.map() == changed.map());
    }

    // The load keeps the store's diary as the merge base without copying an
    // owner's entries; the first change of an owner makes its entries the
    // diary's own, and the base keeps what the store holds. A store write
    // makes the written diary the base again, shared.
    void mergeBaseSharesTheDiaryUntilItChanges()
    {
        QVERIFY(files::write(defaultFolder() + u"/日记数据_dict.txt"_qs,
            R"({"甲": {"2024-01-01": {"标题": "t", "内容": "x\n"}}, "乙": {"2024-01-02": {"标题": "u", "内容": "y\n"}}})"));
        DiaryHandle d;
        loadAtStartup(d, home());
        const auto shared = [&d](const char16_t *owner) {
            return d.日记_dict().at(QString::fromUtf16(owner))
                .sharesBodyWith(d.knownStore().diary.at(QString::fromUtf16(owner)));
        };
        QVERIFY(d.knownStore().hasBase);
        QVERIFY(shared(u"甲"));
        QVERIFY(shared(u"乙"));

        QVERIFY(d.setField(u"甲"_qs, u"2024-01-01"_qs, 内容, u"改了\n"_qs));
        QVERIFY(!shared(u"甲"));
        QVERIFY(shared(u"乙"));
        QCOMPARE(fieldText(d.knownStore().diary.at(u"甲"_qs).at(u"2024-01-01"_qs), 内容), u"x\n"_qs);
        QVERIFY(d.removeEntry(u"乙"_qs, u"2024-01-02"_qs));
        QCOMPARE(d.knownStore().diary.at(u"乙"_qs).size(), size_t(1));

        QVERIFY(writeStoreFile(d));
        QVERIFY(shared(u"甲"));
        QVERIFY(shared(u"乙"));
        QCOMPARE(fieldText(d.knownStore().diary.at(u"甲"_qs).at(u"2024-01-01"_qs), 内容), u"改了\n"_qs);
    }

    // ---- A diary file someone shared ----

    void sharedDiaryIsToldApart_data()
    {
        using K = SharedDiaryKind;
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<SharedDiaryKind>("kind");
        QTest::newRow("a shared diary")
            << bytes(R"({"张三": {"2024-11-18": {"标题": "t", "内容": "x\n"}, "2024-11-19": {"内容": "y"}},)"
                     R"( "李四": {"2024-01-01": {"标题": "元旦"}}, "王五": {}})")
            << K::Mergeable;
        QTest::newRow("the store's writing form") << bytes(
            R"({"\u7532": {"2024-11-18": {"\u6807\u9898": "", )"
            R"("\u5185\u5bb9": "x\n"}}})") << K::Mergeable;
        QTest::newRow("date keys of any text")
            << bytes(R"({"张三": {"picture day": {"标题": "", "内容": ""}, "../x": {"标题": "/"}}})")
            << K::Mergeable;
        // Nothing to merge, nothing harmed: taken as a diary without owners.
        QTest::newRow("an empty object") << bytes("{}") << K::Mergeable;
        QTest::newRow("an owner named like a snapshot among others")
            << bytes(R"({"2024-11-18T10:00:00": {}, "张三": {"2024-11-18": {"内容": "x"}}})") << K::Mergeable;
        QTest::newRow("the history form")
            << bytes(R"({"2024-11-17T21:00:00": {"张三": {"2024-11-17": {"标题": "t", "内容": "x"}}},)"
                     R"( "2024-11-18T22:30:15.123456": {"张三": {"2024-11-18": {"标题": "", "内容": ""}}}})")
            << K::BackupHistory;
        // These read like a diary: the snapshot times would come in as owners.
        QTest::newRow("the history of owners without entries")
            << bytes(R"({"2024-11-18T10:00:00": {"张三": {}, "李四": {}}})") << K::BackupHistory;
        QTest::newRow("the history of an empty diary")
            << bytes(R"({"2024-11-18T10:00:00": {}, "2024-11-18T10:00:01.000001": {}})") << K::BackupHistory;
        QTest::newRow("the history with a byte-order mark")
            << bytes("\xEF\xBB\xBF{\"2024-11-18T10:00:00\": {\"张三\": {\"2024-11-18\": {\"标题\": \"\"}}}}")
            << K::BackupHistory;
        QTest::newRow("an entry of neither title nor text")
            << bytes(R"({"张三": {"2024-11-18": {"备注": "x"}}})") << K::NotEntries;
        QTest::newRow("an empty entry") << bytes(R"({"张三": {"2024-11-18": {}}})") << K::NotEntries;
        QTest::newRow("one empty entry among good ones")
            << bytes(R"({"张三": {"2024-11-18": {"标题": "t"}}, "李四": {"2024-11-19": {}}})")
            << K::NotEntries;
        QTest::newRow("an entry that is not an object")
            << bytes(R"({"张三": {"2024-11-18": "x"}})") << K::WrongShape;
        QTest::newRow("an owner that is not an object") << bytes(R"({"张三": []})") << K::WrongShape;
        QTest::newRow("an array") << bytes(R"([{"张三": {}}])") << K::Unreadable;
        QTest::newRow("not JSON") << bytes("张三: 2024-11-18") << K::Unreadable;
    }

    void sharedDiaryIsToldApart()
    {
        QFETCH(QByteArray, file);
        QFETCH(SharedDiaryKind, kind);
        const SharedDiary read = readSharedDiary(file);
        QCOMPARE(read.kind, kind);
        if (kind == SharedDiaryKind::Mergeable)
            QCOMPARE(writeDiary(read.diary), writeDiary(readDiary(file).diary));
        else
            QVERIFY(read.diary.empty());
    }

    // The diary's own files are known whatever the path to them.
    void ownFilesAreKnownByIdentity_data()
    {
        QTest::addColumn<QString>("chosen"); // in the home folder
        QTest::addColumn<bool>("own");
        QTest::newRow("the file") << u"数据/日记数据_dict.txt"_qs << true;
        QTest::newRow("another spelling") << u"数据/../数据//日记数据_dict.txt"_qs << true;
        QTest::newRow("a link") << u"链接.txt"_qs << true;
        QTest::newRow("a link to its folder") << u"文件夹链接/日记数据_dict.txt"_qs << true;
        QTest::newRow("a hard link") << u"硬链接.txt"_qs << true;
        QTest::newRow("a copy") << u"副本.txt"_qs << false;
        QTest::newRow("not there") << u"没有.txt"_qs << false;
    }

    void ownFilesAreKnownByIdentity()
    {
        QFETCH(QString, chosen);
        QFETCH(bool, own);
        const QString store = home() + u"/数据/日记数据_dict.txt"_qs;
        QVERIFY(files::write(store, "{}"));
        QVERIFY(files::write(home() + u"/副本.txt"_qs, "{}"));
        QVERIFY(QFile::link(store, home() + u"/链接.txt"_qs));
        QVERIFY(QFile::link(home() + u"/数据"_qs, home() + u"/文件夹链接"_qs));
        QVERIFY(::link(QFile::encodeName(store).constData(),
                    QFile::encodeName(home() + u"/硬链接.txt"_qs).constData())
            == 0);
        const QString other = home() + u"/其他.txt"_qs;
        QVERIFY(files::write(other, "{}"));
        QCOMPARE(isOneOfFiles(home() + u'/' + chosen, { home() + u"/缺少.txt"_qs, store, other }), own);
        QCOMPARE(isOneOfFiles(home() + u'/' + chosen, { home() + u"/缺少.txt"_qs }), false);
    }
};

QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
