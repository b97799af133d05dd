// The streaming check of the backup history: any bytes in; when it accepts
// them, every snapshot it points at reads as a diary on its own.
#include "backup/history_scan.h"
#include "store/json_reader.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const backup::HistoryScan scan = backup::scanHistory(buffer);
    if (scan.status != backup::ScanStatus::Ok)
        return 0;
    if (scan.size != qint64(size))
        std::abort();
    for (const backup::SnapshotSpan &s : scan.snapshots) {
        if (s.valueBegin < 0 || s.valueEnd > scan.size || s.valueBegin >= s.valueEnd)
            std::abort();
        const QByteArrayView slice(bytes.constData() + s.valueBegin, s.valueEnd - s.valueBegin);
        if (store::readDiary(slice).status != store::ReadStatus::Ok)
            std::abort();
    }
    return 0;
}
