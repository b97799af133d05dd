#pragma once

#include "store/conflict_copies.h"
#include "store/store_file.h"

// What another computer or program wrote into the data folder while this
// program ran: the store file changed on disk, and conflict copies a sync
// program left beside it. Both are merged into the diary, never overwritten.
namespace view {

// At start and whenever the program becomes active again: merges the
// conflict copies and a store file changed on disk into the diary, redraws
// the main view (keeping what is being typed and the caret), and tells the
// person once what came in and which entries now hold two versions. Does
// nothing while a command waits in a box or a dialog.
void mergeChangesFromElsewhere();

// Tells the person about a merge (nothing when there is nothing to tell).
void tellMerge(const store::DiskMerge &merge, const store::ConflictCopiesMerge &copies);

} // namespace view
