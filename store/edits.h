#pragma once

#include "store/diary.h"

// Every change of the in-memory diary goes through these calls, so that a
// listener (the recovery journal) sees each one as it happens. Reading may use
// 日记_dict directly.
namespace store {

// The owner's entries; adds the owner (with no entries) at the end when missing.
OwnerEntries &ensureOwner(const QString &owner);

// Adds an empty entry (标题, 内容) at the end of the owner's map when the owner
// has none under `key` (adding the owner too when missing). Returns the entry.
Entry &ensureEntry(const QString &owner, const QString &key);

// Sets one field of an existing entry (adding the field when missing). False
// when the owner or the entry does not exist (nothing is stored then).
bool setField(const QString &owner, const QString &key, const QString &field, const QString &text);

// Removes an entry; false when there was none.
bool removeEntry(const QString &owner, const QString &key);

// Whole-diary changes: a restore, emptying, an import.
void replaceDiary(Diary diary);
void clearDiary();
void mergeDiary(const Diary &other);

// Something that wants to hear about every change (at most one: the journal).
class EditListener {
public:
    virtual ~EditListener() = default;
    virtual void ownerAdded(const QString &owner) = 0;
    virtual void entryChanged(const QString &owner, const QString &key, const Entry &entry) = 0;
    virtual void entryRemoved(const QString &owner, const QString &key) = 0;
    virtual void diaryReplaced(const Diary &diary) = 0;
};
void setEditListener(EditListener *listener);

}  // namespace store
