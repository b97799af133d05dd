// The store loader and the import reader: any bytes in, either a refusal or a
// diary that writes out in the writing form and reads back equal.
#include "store/json_reader.h"
#include "store/json_writer.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    store::DiaryReadResult first = store::readDiary(bytes);
    if (first.status != store::ReadStatus::Ok)
        return 0;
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
