/*
 * Forwards to the diary handle, the store's field names and the backup functions: each function
 * here makes one call or names one value, hands its arguments on unchanged and adds no checks or
 * state of its own.
 */
#include "backup_names.h"

#include "store/store_file.h"

const store::Diary &liveDiary(const store::DiaryHandle &handle)
{
    return handle.日记_dict();
}
const QString &titleField()
{
    return store::标题;
}
const QString &textField()
{
    return store::内容;
}
void loadAt(store::DiaryHandle &handle, const QString &home)
{
    store::loadAtStartup(handle, home);
}
backup::BackupResult takeSnapshot(store::DiaryHandle &handle)
{
    return backup::备份数据(handle);
}
bool clearBackups(store::DiaryHandle &handle, QString *error, QString *keptAt)
{
    return backup::清空备份(handle, error, keptAt);
}
backup::RestoreOutcome restoreSnapshot(store::DiaryHandle &handle, const QString &key, QString *keptAt)
{
    return backup::数据还原(handle, key, keptAt);
}
