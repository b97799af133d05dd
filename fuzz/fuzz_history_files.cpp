// The backup history as the program meets it on disk: the history, the index
// beside it and a rollback record, all three from the input. Listing,
// restoring and taking a snapshot must never crash, and after a snapshot that
// succeeded the history lists it (last, or in the place of an earlier
// snapshot taken under the same key).
#include "backup/history.h"
#include "backup/history_index.h"
#include "backup/rollback_record.h"
#include "fuzz_support.h"
#include "store/clock.h"
#include "store/diary.h"
#include "store/diary_handle.h"

// The diary this program works on.
static store::DiaryHandle handle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const store::FixedClock fixed { store::Moment { QDate(2024, 11, 18), 10, 30, 5, 123456 } };
    store::setClock(&fixed);
    fuzz::application();
    const QList<QByteArray> parts = fuzz::splitInput(data, size, 3);
    const QString folder = fuzz::freshFolder("history_files");
    handle.setFolders(folder, folder);
    const QString history = backup::historyFilePath(handle);
    fuzz::writeFile(history, parts[0]);
    if (!parts[1].isEmpty())
        fuzz::writeFile(history + QStringLiteral(".index"), parts[1]);
    if (!parts[2].isEmpty())
        fuzz::writeFile(backup::rollbackRecordPath(history), parts[2]);

    const backup::HistoryListing listing = backup::listSnapshots(handle);
    backup::数据还原(handle, listing.keys.isEmpty() ? QStringLiteral("x") : listing.keys.first());

    handle.clearDiary();
    handle.ensureEntry(QStringLiteral("张三"), QStringLiteral("2024-11-18"));
    const backup::BackupResult r = backup::备份数据(handle);
    if (r.ok) {
        const backup::HistoryListing after = backup::listSnapshots(handle);
        if (!after.readable || after.keys.isEmpty()
            || !after.keys.contains(QStringLiteral("2024-11-18T10:30:05.123456")))
            std::abort();
    }
    return 0;
}
