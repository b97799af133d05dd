#include "store/json_text.h"

#include <vector>

namespace store {
namespace {

// The scratch the strings are decoded into before they get their own exact
// allocation. Grows to the longest string seen.
thread_local std::vector<char16_t> t_scratch;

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
