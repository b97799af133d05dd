// The date parser on arbitrary text: always a valid date; a date it found
// (not the fallback) survives the ISO and picture-folder forms.
#include "store/clock.h"
#include "store/dates.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const store::FixedClock fixed { store::Moment { QDate(2024, 11, 18) } };
    store::setClock(&fixed);
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QDate d = store::日期处理(text);
    if (!d.isValid() || d.year() < 1 || d.year() > 9999)
        std::abort();
    if (store::日期处理(store::isoDate(d)) != d || store::日期处理(store::YMD(d)) != d)
        std::abort();
    return 0;
}
