#pragma once

#include <QString>

// The start-up load and the store write: the data folder, the pointer file
// and the diary store file.
namespace store {

struct LoadReport {
    // An existing store file that could not be used was moved aside to this
    // path (never overwritten); empty when the load was clean.
    QString unreadableStoreKeptAt;
    // The pointer file named a folder that could not be created; the default
    // folder is used for this run. Empty when all went well.
    QString pointerFolderProblem;
};

// The default data folder inside a home folder: home/Orvo_fold/日记_Voranel_data.
QString 创建默认文件夹(const QString &homeFolder);

// Start-up load: sets back_path_default, back_file_path, back_path, data_path
// and 日记_dict (steps 1 to 6 of the load).
LoadReport 启动加载(const QString &homeFolder);

// The store write of the close: when the diary holds at least one owner,
// atomically replaces the store file at data_path with the whole diary in the
// writing form. An empty diary leaves the file untouched (and succeeds).
bool 写入日记文件(QString *error = nullptr);

// Reads the pointer file: its whole content as UTF-8, CR and CRLF read as LF,
// otherwise untrimmed. False when it does not exist or cannot be read.
bool readPointerFile(const QString &path, QString &folder);

// Writes the pointer file atomically: the folder path as UTF-8, no line feed.
bool writePointerFile(const QString &path, const QString &folder, QString *error = nullptr);

}  // namespace store
