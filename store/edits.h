#pragma once

#include "store/diary.h"

// Every change of a diary goes through the edit operations of its handle
// (DiaryHandle::ensureOwner, setField, ..., store/diary_handle.h), so that a
// listener (the recovery journal) sees each one as it happens. Reading may use
// the handle's diary directly.
namespace store {

// Something that wants to hear about every change of a diary handle's diary.
class EditListener {
public:
    virtual ~EditListener() = default;
    virtual void ownerAdded(const QString &owner) = 0;
    virtual void entryChanged(const QString &owner, const QString &key, const Entry &entry) = 0;
    virtual void entryRemoved(const QString &owner, const QString &key) = 0;
    virtual void diaryReplaced(const Diary &diary) = 0;
};

} // namespace store
