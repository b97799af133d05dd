/*
 * Turns one owner's part of a diary into a Book and writes that book out in the wanted format.
 * selectEntries() picks and orders the entries; writeBook() then checks the target and passes the
 * book to writeFileBook() for a single file or to writeHtmlBook() for a folder. Both leave the
 * content to the writers in detail, take care of the target themselves and report through a
 * Result. The heading and text functions keep no state and work from the entry, date or book they
 * are given.
 */
#include "export/book.h"

#include "export/writers.h"
#include "store/atomic_file.h"
#include "store/dates.h"
#include "store/picture_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>

namespace book {
namespace {

const QString kWeekdays[] = { QStringLiteral("星期一"), QStringLiteral("星期二"), QStringLiteral("星期三"),
    QStringLiteral("星期四"), QStringLiteral("星期五"), QStringLiteral("星期六"), QStringLiteral("星期日") };

// What an earlier HTML export leaves in its folder: index.html and the
// pictures/ folder. Anything else means the folder is the person's own.
bool isEarlierHtmlExport(const QString &folder)
{
    const QDir dir(folder);
    // Hidden and system names are listed too, so that a stray hidden file also makes the folder
    // count as the person's own.
    const QStringList names
        = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (!names.contains(QStringLiteral("index.html")))
        return false;
    for (const QString &name : names) {
        if (name == QStringLiteral("index.html") && QFileInfo(dir.filePath(name)).isFile())
            continue;
        if (name == QStringLiteral("pictures") && QFileInfo(dir.filePath(name)).isDir()
            && !QFileInfo(dir.filePath(name)).isSymLink())
            continue;
        return false;
    }
    return true;
}

Result writeFileBook(const Book &book, Format format, const QString &target, const Progress &progress)
{
    Result result;
    bool cancelled = false;
    int pages = 0;
    // The writer runs inside this call, so cancelled and pages are captured by reference and
    // copied into the result only afterwards.
    const bool ok = store::writeFileAtomically(
        target,
        [&](QIODevice &device, QString *error) {
            // Our files are the account's alone.
            if (auto *file = qobject_cast<QFileDevice *>(&device))
                file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            switch (format) {
            case Format::Text:
                return detail::writeText(book, device, progress, &cancelled, error);
            case Format::Markdown:
                return detail::writeMarkdown(book, device, progress, &cancelled, error);
            case Format::Pdf:
                return detail::writePdf(book, device, progress, &cancelled, &pages, error);
            case Format::Html:
                break;
            }
            return false;
        },
        &result.error);
    result.ok = ok;
    result.cancelled = cancelled;
    result.pages = pages;
    if (ok || cancelled)
        result.error.clear();
    return result;
}

Result writeHtmlBook(const Book &book, const QString &target, const Progress &progress)
{
    Result result;
    const QFileInfo targetInfo(target);
    // A target that does not exist passes. isDir() follows a link, so a link to a folder has to be
    // turned away separately.
    if (targetInfo.exists()
        && (!targetInfo.isDir() || targetInfo.isSymLink() || !isEarlierHtmlExport(target))) {
        result.error = QStringLiteral("目标已存在，且不是以前导出的网页文件夹：%1").arg(target);
        return result;
    }
    // Both temporary folders are made in the target's own parent, so that moving one into place or
    // out of the way is a rename within one folder and not a copy.
    const QString parent = targetInfo.absolutePath();
    if (!QFileInfo(parent).isDir()) {
        result.error = QStringLiteral("文件夹不存在：%1").arg(parent);
        return result;
    }
    // A hidden folder beside the target, made with the account's rights only.
    QTemporaryDir temp(QDir(parent).filePath(QStringLiteral(".%1.export-XXXXXX").arg(targetInfo.fileName())));
    if (!temp.isValid()) {
        result.error = QStringLiteral("无法在此创建文件夹：%1（%2）").arg(parent, temp.errorString());
        return result;
    }
    // On this return and the failing ones below, temp still removes itself, taking the pages
    // written so far with it.
    if (!detail::writeHtml(book, temp.path(), progress, &result.cancelled, &result.error)) {
        if (result.cancelled)
            result.error.clear();
        return result;
    }
    QFile::setPermissions(
        temp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // An earlier export goes aside first and is removed once the new one is in place.
    QString old;
    if (targetInfo.exists()) {
        QTemporaryDir aside(
            QDir(parent).filePath(QStringLiteral(".%1.old-XXXXXX").arg(targetInfo.fileName())));
        // QTemporaryDir serves here to find an unused name: its empty folder is removed again, as
        // rename() needs the name to be free, and the earlier export takes its place.
        if (!aside.isValid() || !QDir().rmdir(aside.path()) || !QDir().rename(target, aside.path())) {
            result.error = QStringLiteral("无法替换以前导出的文件夹：%1").arg(target);
            return result;
        }
        // aside goes out of scope at the end of this block and would delete the earlier export,
        // which is still needed if the next rename fails.
        aside.setAutoRemove(false);
        old = aside.path();
    }
    if (!QDir().rename(temp.path(), target)) {
        if (!old.isEmpty())
            QDir().rename(old, target);
        result.error = QStringLiteral("无法创建文件夹：%1").arg(target);
        return result;
    }
    temp.setAutoRemove(false);
    if (!old.isEmpty())
        QDir(old).removeRecursively();
    result.ok = true;
    return result;
}

} // namespace

QStringList Book::pictures(const Entry &entry) const
{
    if (!options.pictures || !entry.date.isValid() || options.pictureBase.isEmpty())
        return {};
    return store::listPictures(store::pictureFolder(options.pictureBase, owner, entry.key));
}

Book selectEntries(const store::Diary &diary, const Options &options)
{
    Book book;
    book.owner = options.owner;
    book.options = options;
    const auto owner = diary.find(options.owner);
    if (owner == diary.end())
        return book;
    // One bound is enough to leave out the undated keys, since they cannot be compared with it.
    const bool ranged = options.from || options.to;
    std::vector<Entry> undated;
    for (const auto &[key, fields] : owner->second) {
        Entry entry { key, store::readDateText(key).value_or(QDate()), store::fieldText(fields, store::标题),
            store::fieldText(fields, store::内容) };
        if (!entry.date.isValid()) {
            if (!ranged)
                undated.push_back(std::move(entry));
            continue;
        }
        if ((options.from && entry.date < *options.from) || (options.to && entry.date > *options.to))
            continue;
        // first and last are found by comparison, not taken from the ends of the list, because the
        // stored order need not be that of the days.
        if (!book.first.isValid() || entry.date < book.first)
            book.first = entry.date;
        if (!book.last.isValid() || entry.date > book.last)
            book.last = entry.date;
        book.entries.push_back(std::move(entry));
    }
    if (options.order == Order::ByDate) {
        // Only dated entries are in the list yet, so the comparison never meets an invalid date;
        // the undated ones are appended afterwards.
        std::stable_sort(book.entries.begin(), book.entries.end(),
            [](const Entry &a, const Entry &b) { return a.date < b.date; });
        for (Entry &entry : undated)
            book.entries.push_back(std::move(entry));
    } else if (!undated.empty()) {
        // As stored: the undated keys keep their places among the others.
        book.entries.clear();
        // With A and B dated and an undated X stored between them, the first pass held A, B and
        // kept X apart. This second pass builds A, X, B anew, while first and last stay as found.
        // There are undated entries only when no bound is set.
        for (const auto &[key, fields] : owner->second) {
            const QDate date = store::readDateText(key).value_or(QDate());
            if (date.isValid()
                && ((options.from && date < *options.from) || (options.to && date > *options.to)))
                continue;
            book.entries.push_back(
                { key, date, store::fieldText(fields, store::标题), store::fieldText(fields, store::内容) });
        }
    }
    return book;
}

// Needs a valid date: dayOfWeek() is 0 for an invalid one, which would index before the array.
// entryHeading() tests for this first.
QString dateHeading(QDate date)
{
    return store::YMD(date) + QLatin1Char(' ') + kWeekdays[date.dayOfWeek() - 1];
}

QString entryHeading(const Entry &entry)
{
    return entry.date.isValid() ? dateHeading(entry.date) : entry.key;
}

QString monthHeading(QDate date)
{
    return QStringLiteral("%1年%2月").arg(date.year()).arg(date.month());
}

QString rangeText(const Book &book)
{
    if (!book.first.isValid())
        return {};
    if (book.first == book.last)
        return store::YMD(book.first);
    return QStringLiteral("%1 至 %2").arg(store::YMD(book.first), store::YMD(book.last));
}

QString bookTitle(const Book &book)
{
    return QStringLiteral("%1的日记").arg(book.owner);
}

QString countText(const Book &book)
{
    return QStringLiteral("共 %1 篇日记").arg(book.entries.size());
}

std::optional<Format> formatOfPath(const QString &path)
{
    // suffix() is what follows the last dot, so 日记.2024.PDF gives pdf.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QStringLiteral("pdf"))
        return Format::Pdf;
    if (suffix == QStringLiteral("html") || suffix == QStringLiteral("htm"))
        return Format::Html;
    if (suffix == QStringLiteral("txt"))
        return Format::Text;
    if (suffix == QStringLiteral("md") || suffix == QStringLiteral("markdown"))
        return Format::Markdown;
    return std::nullopt;
}

std::optional<Format> formatOfName(const QString &name)
{
    const QString n = name.toLower();
    if (n == QStringLiteral("pdf"))
        return Format::Pdf;
    if (n == QStringLiteral("html"))
        return Format::Html;
    if (n == QStringLiteral("txt"))
        return Format::Text;
    if (n == QStringLiteral("md"))
        return Format::Markdown;
    return std::nullopt;
}

Result writeBook(const Book &book, Format format, const QString &target, const Progress &progress)
{
    if (target.isEmpty()) {
        Result result;
        result.error = QStringLiteral("没有指定导出的位置");
        return result;
    }
    // HTML branches off before the folder test, because an existing folder is a possible target
    // there and an error for the other formats.
    if (format == Format::Html)
        return writeHtmlBook(book, target, progress);
    if (QFileInfo(target).isDir()) {
        Result result;
        result.error = QStringLiteral("目标是一个文件夹：%1").arg(target);
        return result;
    }
    return writeFileBook(book, format, target, progress);
}

namespace detail {

QString bodyText(const Entry &entry)
{
    // A text pasted or imported from elsewhere may break its lines with CR LF
    // or a lone CR; each is one line break, in every format.
    QString text = entry.text;
    if (text.contains(QLatin1Char('\r'))) {
        // CR LF has to go first: replacing the lone CRs first would make two line breaks of each
        // pair.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    // Line breaks at the end are dropped, so a text of nothing else becomes empty; those at the
    // start stay.
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

} // namespace detail
QString reviewHeading(int year)
{
    return QStringLiteral("%1年 年度回顾").arg(year);
}

QStringList reviewLines(const YearReview &review)
{
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QStringList lines { QStringLiteral("日记：%1篇").arg(review.entries),
        QStringLiteral("字数：%1").arg(chinese.toString(review.characters)),
        QStringLiteral("最长连续：%1天").arg(review.longestRun) };
    QStringList words;
    for (const auto &[word, count] : review.topWords)
        words << QStringLiteral("%1（%2）").arg(word).arg(count);
    if (!words.isEmpty())
        lines << QStringLiteral("最常用的词：") + words.join(u'、');
    return lines;
}

const YearReview *reviewBefore(const Book &book, qsizetype index)
{
    if (book.reviews.empty() || index < 0 || index >= qsizetype(book.entries.size()))
        return nullptr;
    const QDate date = book.entries[size_t(index)].date;
    if (!date.isValid())
        return nullptr;
    // With entries of 2023, 2023 and 2024, index 1 stops here and gives null, while indexes 0 and
    // 2 go on to the lookup. Index 0 has no entry before it to compare.
    if (index > 0) {
        const QDate before = book.entries[size_t(index - 1)].date;
        if (before.isValid() && before.year() == date.year())
            return nullptr;
    }
    // The pointer returned leads into book.reviews, so it holds only as long as the book keeps
    // that review.
    const auto it = book.reviews.find(date.year());
    return it == book.reviews.end() ? nullptr : &it->second;
}

} // namespace book
