/*
 * Locates a day's picture folder and lists its files in reading order. The path from pictureFolder
 * can go to listPictures, which sorts the names with naturalCompare and returns full paths;
 * pictureTitle cuts such a path down to a title. Nothing is cached, so a changed store::back_path
 * or folder shows at the next call.
 */
#include "view/picture_files.h"

#include "store/dates.h"
#include "store/diary.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace view {

int naturalCompare(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ie = i;
            qsizetype je = j;
            while (ie < a.size() && a.at(ie).isDigit())
                ++ie;
            while (je < b.size() && b.at(je).isDigit())
                ++je;
            // Compare the runs by value: strip leading zeros, then length, then digits.
            qsizetype is = i;
            qsizetype js = j;
            // Stops before the last digit, so a run of zeros keeps one: "000" equals "0".
            while (is + 1 < ie && a.at(is).digitValue() == 0)
                ++is;
            while (js + 1 < je && b.at(js).digitValue() == 0)
                ++js;
            // Without leading zeros the longer run is the larger number: in lake2 and lake10, 1
            // digit against 2 puts lake2 first. No run is converted to an integer, so long ones
            // cannot overflow.
            if (ie - is != je - js)
                return ie - is < je - js ? -1 : 1;
            for (; is < ie; ++is, ++js) {
                const int da = a.at(is).digitValue();
                const int db = b.at(js).digitValue();
                if (da != db)
                    return da < db ? -1 : 1;
            }
            i = ie;
            j = je;
            continue;
        }
        const QChar ca = a.at(i).toCaseFolded();
        const QChar cb = b.at(j).toCaseFolded();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // One name ran out first, and the shorter goes ahead: "lake" before "lake2".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

QString pictureFolder(const QString &ownerText, const QString &dateText)
{
    return store::back_path + QLatin1Char('/') + ownerText + QLatin1Char('/') + store::pictureFolderName(dateText);
}

QStringList listPictures(const QString &folder)
{
    const QDir dir(folder);
    QStringList names;
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString name = info.fileName();
        if (name.contains(QLatin1Char('.')) && !name.startsWith(QLatin1Char('.')))
            names.append(name);
    }
    // "a1.jpg" and "a01.jpg" compare as 0; the plain comparison then gives them a fixed order.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int c = naturalCompare(a, b);
        return c != 0 ? c < 0 : a < b;
    });
    QStringList paths;
    for (const QString &name : names)
        paths.append(dir.filePath(name));
    return paths;
}

QString pictureTitle(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last extension goes: "a.b.jpg" gives "a.b". No dot gives -1, so the name stays
    // whole.
    return dot > 0 ? name.left(dot) : name;
}

}  // namespace view
