#include "backup_names.h"

#include "store/store_file.h"

store::Diary &liveDiary()
{
    return store::日记_dict;
}
const QString &titleField()
{
    return store::标题;
}
const QString &textField()
{
    return store::内容;
}
void loadAt(const QString &home)
{
    store::loadAtStartup(store::theDiary(), home);
}
backup::BackupResult takeSnapshot()
{
    return backup::备份数据(store::theDiary());
}
bool clearBackups(QString *error, QString *keptAt)
{
    return backup::清空备份(store::theDiary(), error, keptAt);
}
backup::RestoreOutcome restoreSnapshot(const QString &key, QString *keptAt)
{
    return backup::数据还原(store::theDiary(), key, keptAt);
}
