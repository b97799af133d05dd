#include "store/store_file.h"

#include "store/atomic_file.h"
#include "store/clock.h"
#include "store/diary.h"
#include "store/json_reader.h"
#include "store/json_writer.h"
#include "store/private_files.h"
#include "store/unnamed_owner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace store {
namespace {

// A store file that could neither be used nor moved aside at start-up. The
// store write never replaces it: the person's diary may be in there.
QString s_keptStorePath;

// "20241118-103000" for the names of files moved aside.
QString timestamp(const Moment &m)
{
    return QStringLiteral("%1%2%3-%4%5%6")
        .arg(m.date.year(), 4, 10, QLatin1Char('0'))
        .arg(m.date.month(), 2, 10, QLatin1Char('0'))
        .arg(m.date.day(), 2, 10, QLatin1Char('0'))
        .arg(m.hour, 2, 10, QLatin1Char('0'))
        .arg(m.minute, 2, 10, QLatin1Char('0'))
        .arg(m.second, 2, 10, QLatin1Char('0'));
}

// Renames the file to "<name>.unreadable-<timestamp>" in its own folder, with
// "-2", "-3", ... appended when that name is taken: an earlier file kept aside
// is never replaced. Returns the new path, or an empty string.
QString moveAside(const QString &path)
{
    const QString base = path + QStringLiteral(".unreadable-") + timestamp(clock().now());
    for (int n = 1; n < 1000; ++n) {
        const QString target = n == 1 ? base : base + QStringLiteral("-%1").arg(n);
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        // QFile::rename never replaces an existing file.
        if (QFile::rename(path, target)) {
            makeFilePrivate(target);
            return target;
        }
        if (!QFileInfo::exists(target))
            return {};
    }
    return {};
}

// Steps 5 and 6: the diary from the store file at data_path.
void loadStore(LoadReport &report)
{
    日记_dict.clear();
    s_keptStorePath.clear();
    const QFileInfo info(data_path);
    if (!info.exists() && !info.isSymLink())
        return;

    FileBytes file;
    QString problem;
    if (file.load(data_path, &problem)) {
        DiaryReadResult result = readDiaryInPlace(file.bytes());
        if (result.status == ReadStatus::Ok) {
            日记_dict = std::move(result.diary);
            // An owner under the empty name is not kept, but its entries are.
            const UnnamedKept unnamed = keepUnnamedOwnerAside(日记_dict, back_path);
            report.unnamedEntries = unnamed.entries;
            report.unnamedKeptAt = unnamed.keptAt;
            report.unnamedProblem = unnamed.error;
            return;
        }
        problem = result.detail;
    }
    report.unreadableStoreKeptAt = moveAside(data_path);
    if (report.unreadableStoreKeptAt.isEmpty()) {
        s_keptStorePath = data_path;
        report.storeProblem = problem;
    }
}

} // namespace

QString 创建默认文件夹(const QString &homeFolder)
{
    return QDir(homeFolder).filePath(QStringLiteral("Orvo_fold/日记_Voranel_data"));
}

QString storeFilePathIn(const QString &folder)
{
    return QDir(folder).filePath(kStoreFileName);
}

LoadReport 启动加载(const QString &homeFolder)
{
    LoadReport report;

    // Steps 1 and 2.
    back_path_default = 创建默认文件夹(homeFolder);
    makePrivateFolder(back_path_default);
    back_file_path = QDir(back_path_default).filePath(kPointerFileName);
    back_path = back_path_default;

    // Step 3: the pointer file names the data folder, taken as it is written.
    QString pointed;
    if (readPointerFile(back_file_path, pointed) && !pointed.isEmpty()) {
        // A folder that is not there is made, with its parents; where that
        // fails, this run uses the default folder.
        if (QFileInfo(pointed).isDir() || makePrivateFolder(pointed)) {
            back_path = pointed;
        } else {
            report.pointerFolderProblem = QStringLiteral("无法创建数据文件夹：%1").arg(pointed);
        }
    }

    // Step 4.
    data_path = storeFilePathIn(back_path);

    // Steps 5 and 6.
    loadStore(report);
    return report;
}

bool 写入日记文件(QString *error)
{
    if (日记_dict.empty())
        return true;
    if (!s_keptStorePath.isEmpty() && s_keptStorePath == data_path
        && (QFileInfo::exists(data_path) || QFileInfo(data_path).isSymLink())) {
        if (error)
            *error = QStringLiteral("日记数据文件无法读取，为免覆盖其中的日记，没有写入：%1").arg(data_path);
        return false;
    }
    const Diary &diary = 日记_dict;
    return writeFileAtomically(
        data_path,
        [&diary](QIODevice &device, QString *bodyError) { return writeDiary(device, diary, bodyError); },
        error);
}

bool readPointerFile(const QString &path, QString &folder)
{
    QByteArray bytes;
    if (!readWholeFile(path, bytes))
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    folder = text;
    return true;
}

bool writePointerFile(const QString &path, const QString &folder, QString *error)
{
    return writeFileAtomically(path, folder.toUtf8(), error);
}

} // namespace store
