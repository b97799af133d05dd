// The recovery journal left by a run that did not end: any bytes in, read and
// replayed onto a diary without crashing; a replay applies only whole records.
#include "store/diary_handle.h"
#include "fuzz_support.h"
#include "store/diary.h"
#include "store/journal.h"

// The diary this program works on.
static store::DiaryHandle handle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::application();
    const QString folder = fuzz::freshFolder("journal");
    const QString storePath = folder + QStringLiteral("/日记数据_dict.txt");
    fuzz::writeFile(
        store::journalPath(folder), QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    store::Journal journal(handle, folder, storePath);
    const store::JournalSummary seen = journal.inspect();
    store::Diary diary;
    const store::JournalSummary replayed = journal.replay(diary);
    if (seen.state != store::JournalSummary::State::Pending && !diary.empty())
        std::abort(); // nothing is applied from a journal that is not pending
    if (replayed.records > seen.records)
        std::abort();
    return 0;
}
