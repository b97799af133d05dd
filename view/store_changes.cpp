/*
 * Turns the outcome of a merge, or of setting unnamed entries aside, into a message for the
 * person. Both functions only read their arguments and show at most one information dialog per
 * call. tellMerge() collects a paragraph for each thing that happened and joins them, while
 * tellUnnamedEntries() chooses between two texts.
 */
#include "view/store_changes.h"

#include "store/diary.h"
#include "store/unnamed_owner.h"
#include "window_kit/dialogs.h"

#include <QDir>
#include <QStringList>

namespace view {

void tellMerge(Dialogs &dialogs, const store::DiskMerge &merge, const store::ConflictCopiesMerge &copies)
{
    QStringList parts;
    if (!merge.unreadableKeptAt.isEmpty())
        parts << QStringLiteral(
            "日记数据文件被其他程序改成了无法读取的内容，已原样移到：\n%1\n程序中的日记不受影响，"
            "关闭窗口时照常保存。")
                     .arg(QDir::toNativeSeparators(merge.unreadableKeptAt));
    if (!merge.problem.isEmpty())
        parts << merge.problem;
    if (!copies.merged.isEmpty())
        parts << QStringLiteral("同步程序留下的冲突副本已合并到日记中：\n  %1\n这些文件已移到：\n%2")
                     .arg(
                         copies.merged.join(QStringLiteral("\n  ")), QDir::toNativeSeparators(copies.keptIn));
    if (!copies.unreadable.isEmpty())
        parts << QStringLiteral("以下冲突副本无法读取，没有合并，已移到“%1”：\n  %2")
                     .arg(QDir::toNativeSeparators(copies.keptIn),
                         copies.unreadable.join(QStringLiteral("\n  ")));
    if (!copies.error.isEmpty())
        parts << copies.error;
    // An entry can be listed by both the disk merge and the conflict copies; the check names it
    // once.
    QList<store::MergedEntry> both = merge.bothKept;
    for (const store::MergedEntry &e : copies.bothKept) {
        if (!both.contains(e))
            both << e;
    }
    if (!both.isEmpty()) {
        QStringList names;
        for (const store::MergedEntry &e : both)
            names << QStringLiteral("%1  %2").arg(e.owner, e.key);
        parts << QStringLiteral("以下日记在这台电脑和另一处都有改动，两个版本都保留在日记中"
                                "（另一处的版本在“%1”一行之后），请查看后整理：\n  %2")
                     .arg(store::kOtherComputerMark, names.join(QStringLiteral("\n  ")));
    }
    // With no paragraphs collected, no dialog appears.
    if (!parts.isEmpty())
        dialogs.information(QStringLiteral("提醒"), parts.join(QStringLiteral("\n\n")));
}

void tellUnnamedEntries(Dialogs &dialogs, const store::UnnamedKept &kept)
{
    // Silent unless there are entries and an outcome to report, either a path or an error.
    if (kept.entries <= 0 || (kept.keptAt.isEmpty() && kept.error.isEmpty()))
        return;
    // A path takes precedence: if an error is set as well, only the path is shown.
    if (!kept.keptAt.isEmpty()) {
        dialogs.information(QStringLiteral("提醒"),
            QStringLiteral("有%1篇日记没有主人姓名，已经另存到：\n%2\n\n"
                           "可以用菜单“导入数据”导入这个文件，并为这些日记输入主人姓名。")
                .arg(kept.entries)
                .arg(QDir::toNativeSeparators(kept.keptAt)));
        return;
    }
    dialogs.information(QStringLiteral("提醒"),
        QStringLiteral("有%1篇日记没有主人姓名，无法另存（%2）。\n"
                       "这些日记暂时留在日记数据中，关闭窗口时照常保存。")
            .arg(kept.entries)
            .arg(kept.error));
}

} // namespace view
