#include "store/store_file.h"

#include "store/diary.h"

#include <QDir>

// Interim: the full load and write replace this.
namespace store {

QString 创建默认文件夹(const QString &homeFolder)
{
    return QDir(homeFolder).filePath(QStringLiteral("Orvo_fold/日记_Voranel_data"));
}

LoadReport 启动加载(const QString &homeFolder)
{
    back_path_default = 创建默认文件夹(homeFolder);
    QDir().mkpath(back_path_default);
    back_file_path = QDir(back_path_default).filePath(kPointerFileName);
    back_path = back_path_default;
    data_path = QDir(back_path).filePath(kStoreFileName);
    日记_dict.clear();
    return {};
}

bool 写入日记文件(QString *error)
{
    if (error)
        *error = QStringLiteral("not built yet");
    return false;
}

bool readPointerFile(const QString &, QString &) { return false; }

bool writePointerFile(const QString &, const QString &, QString *) { return false; }

}  // namespace store
