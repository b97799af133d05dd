#pragma once

#include <QString>
#include <QStringView>

// Freeing a replaced history after the person's wait, not during it.
//
// A history that starts afresh is a new file renamed over the old one, which
// may hold gigabytes (51 whole diaries). When the rename drops the old file's
// last name the kernel frees every block of it inside the rename, seconds for
// a diary kept for years, while the person waits for the close. So, just
// before the rename, the old file gets a second, hidden name in the same
// folder (a hard link): the rename then only drops one name, and the file is
// freed later, by removing that name in a thread of its own, once the window
// is gone. The process waits for that thread before it exits.
//
// The second name, ".日记数据_dict(备份).txt.freeing-<pid>-<n>", is never a
// history, a store or a conflict copy to anything that reads the data folder.
// One left behind by a process killed while freeing is removed by the next
// start (freeLeftovers). Where the file system makes no hard links, the
// rename frees the old file itself, as it always did.
namespace backup {

// Whether `fileName` (a name in a folder, no path) is such a second name.
bool isFreeingName(QStringView fileName);

// Gives the history at `historyPath` (a link to it is followed) a second name
// in its folder and returns that name; empty when there is no file or the
// file system refuses the link.
QString holdForFreeing(const QString &historyPath);

// The name holdForFreeing gave is removed by the next startFreeing (or
// finishFreeing); the file is freed then, unless it still has another name.
void freeLater(const QString &heldPath);

// Starts removing, in a thread of its own, every name handed to freeLater
// so far. Nothing waits for it here.
void startFreeing();

// Starts what is left, then waits until everything started has been removed.
// Called before the process exits, once the windows are gone and the diary
// is written.
void finishFreeing();

// Removes, in a thread of its own, the second names left in `folder` by
// processes that did not get to free them (killed while freeing). The caller
// does not wait; finishFreeing does.
void freeLeftovers(const QString &folder);

} // namespace backup
