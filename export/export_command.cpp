/*
 * Decides from the raw arguments whether an export is wanted and then runs it, from parsing to the
 * exit code. The stages each stop at the first failure: arguments, format and dates, the check of
 * the target against the diary's own files, the stored diary, the owner, and then selection, year
 * reviews and writing. The target is written only after the stages before it have passed. Failures
 * and progress go to standard error; help, version and the closing line go to standard output.
 */
#include "export/export_command.h"

#include "export/book.h"
#include "export/own_files.h"
#include "store/atomic_file.h"
#include "store/dates.h"
#include "store/diary.h"
#include "store/json_reader.h"
#include "store/store_file.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>

#include <cstdio>
#include <cstring>
#include <optional>

#include <unistd.h>

namespace book {
namespace {

// The flush after each line keeps standard output and standard error in the order the lines were
// said.
void say(FILE *to, const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

// The data folder as the start-up load finds it, without creating anything:
// the folder the pointer file names, or the default one.
QString dataFolderOf(const QString &defaultFolder)
{
    const QString pointed = store::pointedDataFolder(defaultFolder);
    return pointed.isEmpty() ? defaultFolder : pointed;
}

// Qt's own notes (a missing runtime folder and the like) are no business of
// the person running the command; real failures are reported in its words.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Debug, info and warning messages are dropped. After a fatal one Qt ends the program once
    // this handler returns, so its text has to be out by then.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        say(stderr, message);
}

// A day in any form the date box reads; a year alone stands for its first
// day (`--from`) or its last (`--to`).
std::optional<QDate> dateOption(const QCommandLineParser &parser, const QString &name, bool *bad)
{
    // An option left out gives an empty result without touching *bad, which is how the caller
    // tells it from unreadable text.
    if (!parser.isSet(name))
        return std::nullopt;
    const QString text = parser.value(name).trimmed();
    std::optional<QDate> date = store::readDateText(text);
    static const QRegularExpression year(QStringLiteral("^\\d{1,4}年?$"));
    // Tried only when the date reader found nothing. With --from, 2024年 loses its last character
    // and gives 2024-01-01; with --to it gives 2024-12-31. Year 0 leaves the date empty and is
    // reported below as unreadable.
    if (!date && year.match(text).hasMatch()) {
        const int y = text.left(text.size() - (text.endsWith(QStringLiteral("年")) ? 1 : 0)).toInt();
        if (y > 0)
            date = name == QStringLiteral("from") ? QDate(y, 1, 1) : QDate(y, 12, 31);
    }
    if (!date) {
        say(stderr,
            QStringLiteral("无法识别的日期：--%1 %2（请写成 2024-01-05 或 2024年1月5日 这样的年、月、日）")
                .arg(name, text));
        *bad = true;
    }
    return date;
}

} // namespace

bool wantsExport(int argc, char **argv)
{
    // Reads the raw arguments, so it needs no application object. The nine characters compared
    // include the equals sign: --export=a.pdf matches, --exported does not.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--export") == 0 || std::strncmp(argv[i], "--export=", 9) == 0)
            return true;
    }
    return false;
}

int runExportCommand(int argc, char **argv, const QString &homeFolder, const ReviewFiller &fillReviews)
{
    // No window is ever shown: the fonts and the PDF writer need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Set, like the platform above, before the application object is made, because Qt loads its
    // platform plugin and may already print notes while constructing it.
    qInstallMessageHandler(quietMessages);
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("voranel-diary"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Voranel日记软件：把一位主人的日记导出为 PDF 书、网页文件夹、纯文本或 Markdown，不打开窗口。\n"
        "只读取数据文件夹中最后保存的日记，不改动其中任何文件，程序开着时也可以导出。\n"
        "退出码：0 完成；1 参数有误；2 没有这位主人；3 日记数据文件无法读取；4 "
        "无法写入导出的文件，或它是日记自己的文件。"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption exportOption(QStringLiteral("export"),
        QStringLiteral("导出到 FILE（HTML 时是要创建的文件夹）。"), QStringLiteral("FILE"));
    const QCommandLineOption ownerOption(QStringLiteral("owner"),
        QStringLiteral("导出这位主人的日记（默认：第一位主人）。"), QStringLiteral("NAME"));
    const QCommandLineOption fromOption(QStringLiteral("from"),
        QStringLiteral("从这一天起（含）；只写年份时从该年1月1日起。"), QStringLiteral("DATE"));
    const QCommandLineOption toOption(QStringLiteral("to"),
        QStringLiteral("到这一天止（含）；只写年份时到该年12月31日止。"), QStringLiteral("DATE"));
    const QCommandLineOption formatOption(QStringLiteral("format"),
        QStringLiteral("pdf、html、txt 或 md（默认按 FILE 的扩展名）。"), QStringLiteral("pdf|html|txt|md"));
    const QCommandLineOption noPicturesOption(QStringLiteral("no-pictures"), QStringLiteral("不包含图片。"));
    const QCommandLineOption storedOrderOption(
        QStringLiteral("stored-order"), QStringLiteral("按存储的顺序，而不是按日期。"));
    const QCommandLineOption yearReviewOption(
        QStringLiteral("year-review"), QStringLiteral("每年的日记前加一页“年度回顾”（PDF 和 HTML）。"));
    parser.addOptions({ exportOption, ownerOption, fromOption, toOption, formatOption, noPicturesOption,
        storedOrderOption });
    // Without a filler the parser does not know the option, so --year-review is refused as unknown
    // and missing from the help.
    if (fillReviews)
        parser.addOption(yearReviewOption);
    // parse() only reports, whereas process() would print and end the program itself with its own
    // exit code. Help and version are therefore answered by hand below.
    if (!parser.parse(QCoreApplication::arguments())) {
        say(stderr, parser.errorText());
        return kExportBadArguments;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        say(stdout, parser.helpText());
        return kExportDone;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        say(stdout, QStringLiteral("voranel-diary 2.0"));
        return kExportDone;
    }
    if (!parser.positionalArguments().isEmpty()) {
        say(stderr,
            QStringLiteral("多余的参数：%1").arg(parser.positionalArguments().join(QLatin1Char(' '))));
        return kExportBadArguments;
    }
    const QString target = parser.value(exportOption);
    if (target.isEmpty()) {
        say(stderr, QStringLiteral("--export 需要一个文件名"));
        return kExportBadArguments;
    }

    std::optional<book::Format> format;
    if (parser.isSet(formatOption)) {
        format = book::formatOfName(parser.value(formatOption));
        if (!format) {
            say(stderr,
                QStringLiteral("未知的格式：%1（可用：pdf、html、txt、md）").arg(parser.value(formatOption)));
            return kExportBadArguments;
        }
    } else {
        format = book::formatOfPath(target);
        if (!format) {
            say(stderr,
                QStringLiteral("无法从文件名看出要导出的格式：%1（请用 --format pdf|html|txt|md 指定）")
                    .arg(target));
            return kExportBadArguments;
        }
    }
    bool badDate = false;
    book::Options options;
    options.from = dateOption(parser, QStringLiteral("from"), &badDate);
    options.to = dateOption(parser, QStringLiteral("to"), &badDate);
    // Tested after both options are read, so that two bad dates are both reported in one run.
    if (badDate)
        return kExportBadArguments;
    // Equal dates pass and make a one-day book; a limit left out skips the comparison.
    if (options.from && options.to && *options.from > *options.to) {
        say(stderr, QStringLiteral("开始日期在结束日期之后"));
        return kExportBadArguments;
    }
    options.order = parser.isSet(storedOrderOption) ? book::Order::AsStored : book::Order::ByDate;
    options.pictures = !parser.isSet(noPicturesOption);

    const QString defaultFolder = store::创建默认文件夹(homeFolder.isEmpty() ? QDir::homePath() : homeFolder);
    const QString folder = dataFolderOf(defaultFolder);
    // One path for the check and the write.
    const QString absoluteTarget = QFileInfo(target).absoluteFilePath();
    // Asked before the store is looked for, so a refused target is reported even when the data
    // folder is missing. The default folder is passed too, as it differs from the one in use when
    // the pointer file names another.
    const QString refusal = book::ownFilesRefusal(absoluteTarget, *format, { folder, defaultFolder });
    if (!refusal.isEmpty()) {
        say(stderr, refusal);
        return kExportFailed;
    }

    // A data folder that is gone (a drive not mounted, a share that is down)
    // is named as such; nothing is made in its place.
    if (!QFileInfo(folder).isDir()) {
        say(stderr, QStringLiteral("找不到日记数据文件夹：%1").arg(folder));
        return kExportUnreadableStore;
    }
    // The store as it was last written, read without changing anything.
    const QString storePath = store::storeFilePathIn(folder);
    if (!QFileInfo(storePath).isFile()) {
        say(stderr, QStringLiteral("找不到日记数据文件：%1").arg(storePath));
        return kExportUnreadableStore;
    }
    store::FileBytes bytes;
    QString problem;
    if (!bytes.load(storePath, &problem)) {
        say(stderr, QStringLiteral("无法读取日记数据文件：%1（%2）").arg(storePath, problem));
        return kExportUnreadableStore;
    }
    store::DiaryReadResult read = store::readDiaryInPlace(bytes.bytes());
    if (read.status != store::ReadStatus::Ok) {
        say(stderr, QStringLiteral("日记数据文件无法读取：%1（%2）").arg(storePath, read.detail));
        return kExportUnreadableStore;
    }
    store::Diary &diary = read.diary;
    // Entries under an empty name are dropped before the owners are listed, so that name can be
    // neither the default nor chosen with --owner.
    diary.erase(QString());

    QStringList owners;
    for (const auto &[name, entries] : diary)
        owners << name;
    if (parser.isSet(ownerOption)) {
        options.owner = parser.value(ownerOption);
        if (!diary.contains(options.owner)) {
            say(stderr,
                QStringLiteral("日记里没有名为“%1”的主人。已有的主人：%2")
                    .arg(options.owner,
                        owners.isEmpty() ? QStringLiteral("（无）") : owners.join(QStringLiteral("、"))));
            return kExportUnknownOwner;
        }
    } else if (owners.isEmpty()) {
        say(stderr, QStringLiteral("日记里还没有主人"));
        return kExportUnknownOwner;
    } else {
        options.owner = owners.first();
    }
    options.pictureBase = folder;

    // Asking for reviews in a text or Markdown book is no error; the wish is dropped. fillReviews
    // is tested first because without it the option was never added, and Qt complains when asked
    // about an option it does not know.
    options.yearReviews = fillReviews && parser.isSet(yearReviewOption)
        && (*format == book::Format::Pdf || *format == book::Format::Html);
    // Selection comes first, so the filler works on a book that already has its entries. An empty
    // selection is not treated as an error here.
    book::Book b = book::selectEntries(diary, options);
    if (options.yearReviews)
        fillReviews(b);
    const bool showProgress = ::isatty(STDERR_FILENO);
    int lastPercent = -1;
    const book::Result result
        = book::writeBook(b, *format, absoluteTarget, [&](qsizetype done, qsizetype total) {
              // The carriage return rewrites the same line, and only when the whole number
              // changes: 3 entries give 33, 66 and 100, while 1000 entries cause about a hundred
              // redraws. Returning true each time means the command line does not cancel an
              // export.
              const int percent = total > 0 ? int(done * 100 / total) : 100;
              if (showProgress && percent != lastPercent) {
                  lastPercent = percent;
                  std::fprintf(stderr, "\r%s %d%%", QStringLiteral("导出中…").toUtf8().constData(), percent);
                  std::fflush(stderr);
              }
              return true;
          });
    if (showProgress && lastPercent >= 0)
        std::fputs("\n", stderr);
    if (!result.ok) {
        say(stderr, QStringLiteral("导出失败：%1").arg(result.error));
        return kExportFailed;
    }
    QString done = QStringLiteral("已把%1的 %2 篇日记导出到 %3")
                       .arg(options.owner)
                       .arg(b.entries.size())
                       .arg(QDir::toNativeSeparators(absoluteTarget));
    if (result.pages > 0)
        done += QStringLiteral("（%1 页）").arg(result.pages);
    say(stdout, done);
    return kExportDone;
}

} // namespace book
