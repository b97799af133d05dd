#pragma once

#include "store/diary.h"
#include "store/diary_handle.h"

#include <QString>

#include <functional>

// Reading the store file, which other programs may be writing at the same
// moment: a sync program, a copy, a file manager or `rsync --inplace` writing
// over it, another computer through a network folder. A read never crashes on
// a file cut shorter under it, and a file caught half-written is read again
// once it has settled instead of being called unreadable.
namespace store {

enum class StoreReadStatus {
    Ok,
    Missing, // nothing is there
    Unreadable, // it cannot be read or used, and it stayed so
};

struct StoreRead {
    StoreReadStatus status = StoreReadStatus::Missing;
    Diary diary; // filled when Ok
    // The file as it was when the read that counts began (exists is false when
    // missing): a write that lands during or after that read shows as a change.
    FileIdentity identity;
    QString detail; // what was wrong, for messages
    int reads = 0; // how many times the file was read
};

// How long a file that cannot be used but is still changing is waited for.
struct StoreReadRetry {
    // Reads at most; the last one's result stands.
    int reads = 10;
    // A file modified this recently (by the clock, store/clock.h) may still be
    // being written.
    qint64 recentMs = 3000;
    // Between two reads; empty: 250 ms.
    std::function<void()> wait;
};

// The file at `path` as it is now (a link is followed); exists is false when
// nothing is there.
FileIdentity identityOf(const QString &path);

// The retry the program uses; tests install their own (nullptr brings back
// the default). It must outlive its use.
const StoreReadRetry &storeReadRetry();
void setStoreReadRetry(const StoreReadRetry *retry);

// Reads and parses the store file at `path` (a link is followed). A file
// that cannot be used (not JSON, not shaped like a diary, a read error) while
// it is changing (its size or times moved during the read, it was replaced,
// or it was modified within retry.recentMs) is read again after a wait, up
// to retry.reads times, before it counts as unreadable; a usable file that
// changed during its read is read again too, so the diary returned is one
// version of the file, not a mix of two.
StoreRead readStoreFile(const QString &path, const StoreReadRetry &retry = storeReadRetry());

} // namespace store
