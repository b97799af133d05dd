#pragma once

#include "backup/history.h"
#include "store/diary.h"
#include "store/diary_handle.h"

// moc gives up on a file that names non-ASCII identifiers, so the test class
// reaches the program's Chinese names through these.
const store::Diary &liveDiary(const store::DiaryHandle &handle);
const QString &titleField();
const QString &textField();
void loadAt(store::DiaryHandle &handle, const QString &home);
backup::BackupResult takeSnapshot(store::DiaryHandle &handle);
bool clearBackups(store::DiaryHandle &handle, QString *error = nullptr, QString *keptAt = nullptr);
backup::RestoreOutcome restoreSnapshot(store::DiaryHandle &handle, const QString &key, QString *keptAt = nullptr);
