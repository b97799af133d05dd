#include "backup/history.h"

#include <QDir>

// Interim: the history with in-place append replaces this.
namespace backup {

QString snapshotKey(const store::Moment &m)
{
    QString key = QStringLiteral("%1-%2-%3T%4:%5:%6")
                      .arg(m.date.year(), 4, 10, QLatin1Char('0'))
                      .arg(m.date.month(), 2, 10, QLatin1Char('0'))
                      .arg(m.date.day(), 2, 10, QLatin1Char('0'))
                      .arg(m.hour, 2, 10, QLatin1Char('0'))
                      .arg(m.minute, 2, 10, QLatin1Char('0'))
                      .arg(m.second, 2, 10, QLatin1Char('0'));
    if (m.microsecond != 0)
        key += QStringLiteral(".%1").arg(m.microsecond, 6, 10, QLatin1Char('0'));
    return key;
}

QString historyFilePath() { return QDir(store::back_path_default).filePath(store::kHistoryFileName); }

BackupResult 备份数据() { return {false, QStringLiteral("not built yet"), {}}; }

bool 清空备份(QString *error)
{
    if (error)
        *error = QStringLiteral("not built yet");
    return false;
}

RestoreOutcome 数据还原(const QString &) { return RestoreOutcome::NotFound; }

HistoryListing listSnapshots() { return {}; }

}  // namespace backup
