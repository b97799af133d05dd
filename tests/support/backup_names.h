#pragma once

#include "backup/history.h"
#include "store/diary.h"

// moc gives up on a file that names non-ASCII identifiers, so the test class
// reaches the program's Chinese names through these.
store::Diary &liveDiary();
const QString &titleField();
const QString &textField();
void loadAt(const QString &home);
backup::BackupResult takeSnapshot();
bool clearBackups(QString *error = nullptr, QString *keptAt = nullptr);
backup::RestoreOutcome restoreSnapshot(const QString &key, QString *keptAt = nullptr);
