// The store loader and the import reader: any bytes in, either a refusal or a
// diary that writes out in the writing form and reads back equal. The reader
// that takes the text a piece at a time (small pieces here, so that every
// boundary is met) must take exactly what the whole reader takes, giving the
// same diary.
#include "store/json_reader.h"
#include "store/json_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    store::DiaryReadResult first = store::readDiary(bytes);
    size_t at = 0;
    const std::optional<store::Diary> inPieces = store::readDiaryInPieces(
        [&](char *out, qint64 n) -> qint64 {
            const size_t count = std::min(size - at, size_t(std::min<qint64>(n, 7)));
            if (count > 0)
                std::memcpy(out, data + at, count);
            at += count;
            return qint64(count);
        },
        16);
    if (inPieces.has_value() != (first.status == store::ReadStatus::Ok))
        std::abort();
    if (first.status != store::ReadStatus::Ok)
        return 0;
    if (!(*inPieces == first.diary))
        std::abort();
    const QByteArray written = store::writeDiary(first.diary);
    for (const char c : written) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            std::abort(); // the writing form is printable ASCII only
    }
    store::DiaryReadResult second = store::readDiary(written);
    if (second.status != store::ReadStatus::Ok || !(second.diary == first.diary))
        std::abort();
    if (store::writeDiary(second.diary) != written)
        std::abort();
    return 0;
}
