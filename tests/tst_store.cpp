#include "store/json_reader.h"
#include "store/json_writer.h"

#include <QTest>

using namespace store;

Q_DECLARE_METATYPE(store::ReadStatus)

namespace {

QByteArray bytes(const char *s)
{
    return QByteArray(s);
}

} // namespace

class TestStore : public QObject {
    Q_OBJECT

private slots:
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
};

QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
