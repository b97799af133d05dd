#include "store/json_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define DIARY_ESCAPES_AVX2 1
#else
#define DIARY_ESCAPES_AVX2 0
#endif

namespace store {
namespace {

// The scratch the strings are decoded into before they get their own exact
// allocation. Grows to the longest string seen.
thread_local std::vector<char16_t> t_scratch;

// The four hexadecimal digits of \uXXXX, each in its place of the code unit
// (either case); a byte that is no digit sets a bit above the code unit's 16.
constexpr std::array<std::array<uint32_t, 256>, 4> kHexInPlace = [] {
    std::array<std::array<uint32_t, 256>, 4> t {};
    for (int place = 0; place < 4; ++place) {
        for (int c = 0; c < 256; ++c) {
            const uint8_t digit = kJsonHexDigit[c];
            t[place][c] = (digit & 0x80) ? 0x10000u : uint32_t(digit & 15) << (4 * (3 - place));
        }
    }
    return t;
}();

// Decodes the run of \uXXXX escapes at `s`, one at a time, as many as there
// are but no more than `most` (the caller has checked that the bytes and the
// room are there). Returns where the run ends; `bad` is set when an escape has
// no four digits.
Q_ALWAYS_INLINE const unsigned char *decodeEscapesOneByOne(
    const unsigned char *s, char16_t *&q, qsizetype most, bool &bad)
{
    while (most-- > 0 && s[0] == '\\' && s[1] == 'u') {
        const uint32_t unit
            = kHexInPlace[0][s[2]] | kHexInPlace[1][s[3]] | kHexInPlace[2][s[4]] | kHexInPlace[3][s[5]];
        if (unit > 0xffff) {
            bad = true;
            break;
        }
        *q++ = char16_t(unit);
        s += 6;
    }
    return s;
}

#if DIARY_ESCAPES_AVX2
// Four escapes at a time, while the next 24 bytes are four whole ones with
// their digits and 28 bytes can be read; whatever else is left to the one by
// one decoding (the end of a run, a bad digit). `room` is the code units q may
// still take.
__attribute__((target("avx2"))) const unsigned char *decodeEscapesByFour(
    const unsigned char *s, const unsigned char *end, char16_t *&q, qsizetype room)
{
    // Each 128-bit lane holds two escapes: bytes 0..5 and 6..11.
    const __m256i marks = _mm256_setr_epi8('\\', 'u', 0, 0, 0, 0, '\\', 'u', 0, 0, 0, 0, 0, 0, 0, 0, '\\',
        'u', 0, 0, 0, 0, '\\', 'u', 0, 0, 0, 0, 0, 0, 0, 0);
    // The digits, low byte of each code unit first: 4 5 2 3 | 10 11 8 9.
    const __m256i digits = _mm256_setr_epi8(4, 5, 2, 3, 10, 11, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, 4, 5, 2,
        3, 10, 11, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i weights = _mm256_setr_epi8(16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1,
        16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1);
    constexpr uint32_t kMarkBits = 0x00c300c3; // bytes 0, 1, 6, 7 of each lane
    constexpr uint32_t kDigitBits = 0x00ff00ff; // the eight gathered digits of each lane
    while (room >= 4 && end - s >= 28) {
        const __m256i x = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 12)),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(s)));
        if ((uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, marks))) & kMarkBits) != kMarkBits)
            break;
        const __m256i d = _mm256_shuffle_epi8(x, digits);
        const __m256i number = _mm256_sub_epi8(d, _mm256_set1_epi8('0'));
        const __m256i isNumber = _mm256_cmpeq_epi8(_mm256_min_epu8(number, _mm256_set1_epi8(9)), number);
        const __m256i letter
            = _mm256_sub_epi8(_mm256_or_si256(d, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
        const __m256i isLetter = _mm256_cmpeq_epi8(_mm256_min_epu8(letter, _mm256_set1_epi8(5)), letter);
        if ((uint32_t(_mm256_movemask_epi8(_mm256_or_si256(isNumber, isLetter))) & kDigitBits) != kDigitBits)
            break;
        const __m256i value
            = _mm256_blendv_epi8(_mm256_add_epi8(letter, _mm256_set1_epi8(10)), number, isNumber);
        // Two digits to a byte, then the bytes of each lane's two code units.
        const __m256i bytes = _mm256_maddubs_epi16(value, weights);
        const __m256i units = _mm256_packus_epi16(bytes, bytes);
        const uint32_t first = uint32_t(_mm256_extract_epi32(units, 0));
        const uint32_t second = uint32_t(_mm256_extract_epi32(units, 4));
        std::memcpy(q, &first, 4);
        std::memcpy(q + 2, &second, 4);
        q += 4;
        s += 24;
        room -= 4;
    }
    return s;
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

// Decodes the run of \uXXXX escapes at `s` (before `end`), writing at most
// `room` code units.
Q_ALWAYS_INLINE const unsigned char *decodeEscapeRun(
    const unsigned char *s, const unsigned char *end, char16_t *&q, qsizetype room, bool &bad)
{
#if DIARY_ESCAPES_AVX2
    if (kHasAvx2) {
        const unsigned char *after = decodeEscapesByFour(s, end, q, room);
        room -= (after - s) / 6;
        s = after;
    }
#endif
    return decodeEscapesOneByOne(s, q, std::min<qsizetype>((end - s) / 6, room), bad);
}

} // namespace

const char *decodeJsonString(const char *p, const char *end, QString &out, JsonStringBytes bytes)
{
    auto &scratch = t_scratch;
    if (scratch.size() < 256)
        scratch.resize(256);
    char16_t *q = scratch.data();
    char16_t *qEnd = q + scratch.size();
    const auto *s = reinterpret_cast<const unsigned char *>(p);
    const auto *sEnd = reinterpret_cast<const unsigned char *>(end);

    for (;;) {
        // Room for the two code units the widest step writes.
        if (qEnd - q < 2) {
            const size_t used = q - scratch.data();
            scratch.resize(scratch.size() * 2);
            q = scratch.data() + used;
            qEnd = scratch.data() + scratch.size();
        }
        if (s >= sEnd)
            return nullptr;
        // The writing form is mostly runs of \uXXXX (every character outside
        // ASCII): those are read without the general step.
        if (s[0] == '\\') {
            bool bad = false;
            s = decodeEscapeRun(s, sEnd, q, qEnd - q - 2, bad);
            if (bad)
                return nullptr;
            if (qEnd - q < 2 || s >= sEnd)
                continue;
        }
        const JsonStringStep step = readJsonStringStep(s, sEnd);
        if (step.kind == JsonStringStep::Quote) {
            ++s;
            break;
        }
        if (step.failed() || (step.kind == JsonStringStep::Utf8 && bytes == JsonStringBytes::Ascii))
            return nullptr;
        *q++ = step.unit[0];
        if (step.units == 2)
            *q++ = step.unit[1];
        s += step.length;
    }
    const qsizetype n = q - scratch.data();
    if (n == 0)
        out = QString(u""_qs);
    else
        out = QString(reinterpret_cast<const QChar *>(scratch.data()), n);
    return reinterpret_cast<const char *>(s);
}

bool decodeJsonStringText(QByteArrayView text, QString &out)
{
    if (text.isEmpty() || text.front() != '"')
        return false;
    const char *end = text.data() + text.size();
    QString decoded;
    if (decodeJsonString(text.data() + 1, end, decoded) != end)
        return false;
    out = std::move(decoded);
    return true;
}

} // namespace store
