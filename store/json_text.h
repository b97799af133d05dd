#pragma once

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>

// JSON strings as the program's files hold them, in one place for every reader
// and writer: the store, the backup history and its index, the recovery
// journal.
//
// Reading: a string's body is read one step at a time (a character, an escape
// or the closing quotation mark). Escapes become UTF-16 code units as they
// are, so an unpaired surrogate escape (\ud800) reads back as it was written
// and a pair of them makes the character above U+FFFF. Raw bytes must be UTF-8
// (no overlong forms, no encoded surrogates); raw control characters are
// errors.
//
// Writing (the writing form): pure ASCII, the short escapes for " \ \b \f \n
// \r \t, lower-case \uXXXX for every other code unit outside U+0020..U+007E,
// the solidus as itself. kJsonEscape says which form each ASCII unit takes.
namespace store {

// For each UTF-16 code unit below 0x80, how the writing form writes it: 0 = as
// itself, 'u' = \u00xx, any other letter = the two-character escape \<letter>.
inline constexpr std::array<char, 128> kJsonEscape = [] {
    std::array<char, 128> t {};
    for (int c = 0; c < 0x20; ++c)
        t[c] = 'u';
    t['\b'] = 'b';
    t['\f'] = 'f';
    t['\n'] = 'n';
    t['\r'] = 'r';
    t['\t'] = 't';
    t['"'] = '"';
    t['\\'] = '\\';
    t[0x7f] = 'u';
    return t;
}();

// Hexadecimal digits: the value, with 0x10 added for an upper-case letter;
// 0x80 for every byte that is not a digit.
inline constexpr std::array<uint8_t, 256> kJsonHexDigit = [] {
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

// The byte after a backslash: the code unit it stands for; 0 when it is no
// short escape (u is read apart).
inline constexpr std::array<char16_t, 256> kJsonShortEscape = [] {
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

// One step through a string's body.
struct JsonStringStep {
    enum Kind : uint8_t {
        Plain, // an ASCII character as itself
        ShortEscape, // \" \\ \/ \b \f \n \r \t
        UnicodeEscape, // \uXXXX
        Utf8, // a character in UTF-8 (two code units above U+FFFF)
        Quote, // the closing quotation mark
        // Errors, each at the step's first byte:
        BadEscape, // a backslash followed by anything else
        BadHex, // \u without four hexadecimal digits
        Control, // a raw character below U+0020
        BadUtf8, // bytes that are not UTF-8
    };
    Kind kind;
    uint8_t length = 0; // bytes the step takes
    uint8_t units = 0; // code units in `unit`
    bool upperHex = false; // \u written with an upper-case digit
    char16_t unit[2] = {};

    bool failed() const { return kind >= BadEscape; }
    // True when the writing form writes the step's code unit this way.
    bool inWritingForm() const
    {
        switch (kind) {
        case Plain:
            return kJsonEscape[unit[0]] == 0;
        case ShortEscape:
            return unit[0] != u'/';
        case UnicodeEscape:
            return !upperHex && (unit[0] >= 0x80 || kJsonEscape[unit[0]] == 'u');
        default:
            return false;
        }
    }
};

// Reads the step at `s` (before `end`). Bytes a step would need past `end`
// count as zeros, so a string cut short fails as the same kind of error
// wherever the cut falls. With ZeroPadded the caller promises that the bytes
// after `end` are readable zeros (at least kJsonStepPadding of them), and they
// are read without a check, which the streaming history scan needs for speed.
inline constexpr int kJsonStepPadding = 6;
template <bool ZeroPadded = false>
Q_ALWAYS_INLINE JsonStringStep readJsonStringStep(const unsigned char *s, const unsigned char *end)
{
    using Step = JsonStringStep;
    const auto at = [s, end](int i) -> unsigned char {
        if constexpr (ZeroPadded)
            return s[i];
        else
            return end - s > i ? s[i] : 0;
    };
    const auto continuation = [](unsigned char b) { return (b & 0xc0) == 0x80; };
    const unsigned char c = *s;
    if (c >= 0x20 && c < 0x80 && c != '\\' && c != '"')
        return { Step::Plain, 1, 1, false, { char16_t(c), 0 } };
    if (c == '"')
        return { Step::Quote, 1 };
    if (c == '\\') {
        const unsigned char k = at(1);
        if (k == 'u') {
            const uint8_t a = kJsonHexDigit[at(2)], b = kJsonHexDigit[at(3)], d = kJsonHexDigit[at(4)],
                          e = kJsonHexDigit[at(5)];
            const uint8_t all = a | b | d | e;
            if (all & 0x80)
                return { Step::BadHex };
            const auto unit = char16_t(((a & 15) << 12) | ((b & 15) << 8) | ((d & 15) << 4) | (e & 15));
            return { Step::UnicodeEscape, 6, 1, (all & 0x10) != 0, { unit, 0 } };
        }
        const char16_t unit = kJsonShortEscape[k];
        if (unit == 0)
            return { Step::BadEscape };
        return { Step::ShortEscape, 2, 1, false, { unit, 0 } };
    }
    if (c < 0x80)
        return { Step::Control };
    if (c >= 0xc2 && c <= 0xdf) {
        const unsigned char c1 = at(1);
        if (!continuation(c1))
            return { Step::BadUtf8 };
        return { Step::Utf8, 2, 1, false, { char16_t(((c & 0x1f) << 6) | (c1 & 0x3f)), 0 } };
    }
    if (c >= 0xe0 && c <= 0xef) {
        const unsigned char c1 = at(1), c2 = at(2);
        if (!continuation(c1) || !continuation(c2))
            return { Step::BadUtf8 };
        const auto unit = char16_t(((c & 0x0f) << 12) | ((c1 & 0x3f) << 6) | (c2 & 0x3f));
        // Overlong forms and encoded surrogates are not UTF-8.
        if (unit < 0x800 || (unit >= 0xd800 && unit <= 0xdfff))
            return { Step::BadUtf8 };
        return { Step::Utf8, 3, 1, false, { unit, 0 } };
    }
    if (c >= 0xf0 && c <= 0xf4) {
        const unsigned char c1 = at(1), c2 = at(2), c3 = at(3);
        if (!continuation(c1) || !continuation(c2) || !continuation(c3))
            return { Step::BadUtf8 };
        const char32_t cp = (char32_t(c & 0x07) << 18) | (char32_t(c1 & 0x3f) << 12)
            | (char32_t(c2 & 0x3f) << 6) | char32_t(c3 & 0x3f);
        if (cp < 0x10000 || cp > 0x10ffff)
            return { Step::BadUtf8 };
        return { Step::Utf8, 4, 2, false,
            { char16_t(0xd800 + ((cp - 0x10000) >> 10)), char16_t(0xdc00 + ((cp - 0x10000) & 0x3ff)) } };
    }
    return { Step::BadUtf8 };
}

// What raw bytes a string may hold.
enum class JsonStringBytes {
    Utf8, // any JSON text
    Ascii, // the writing form only: a raw byte above 0x7f is an error
};

// Decodes the body of a JSON string, from just after its opening quotation
// mark, into UTF-16 code units. Returns the position just past the closing
// quotation mark, or nullptr when the string is not valid JSON (bad escape,
// raw control character, bytes that are not UTF-8, or not allowed by `bytes`,
// no closing mark before `end`).
const char *decodeJsonString(
    const char *p, const char *end, QString &out, JsonStringBytes bytes = JsonStringBytes::Utf8);

// Decodes one whole JSON string (quotation marks included, nothing around
// them). False when the text is anything else.
bool decodeJsonStringText(QByteArrayView text, QString &out);

} // namespace store
