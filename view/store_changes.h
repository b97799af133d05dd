#pragma once

#include "store/conflict_copies.h"
#include "store/store_file.h"

namespace store {
struct UnnamedKept;
}

// What came into the diary from elsewhere, told to the person: what another
// computer or program wrote into the data folder while this program ran (the
// store file changed on disk, conflict copies a sync program left beside it;
// both are merged into the diary, never overwritten), and entries under the
// empty owner name that were written aside.
namespace view {

class Dialogs;

// Tells the person about a merge (nothing when there is nothing to tell).
void tellMerge(Dialogs &dialogs, const store::DiskMerge &merge, const store::ConflictCopiesMerge &copies);

// Tells the person about entries under the empty owner name that were
// written aside (where to, and how to bring them back) or could not be.
// Nothing when there were none.
void tellUnnamedEntries(Dialogs &dialogs, const store::UnnamedKept &kept);

} // namespace view
