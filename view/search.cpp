// Search ("查找", "下一个") and the to-do controls ("待办事项" and the reminder box).
// The reminder pass itself (remind) is in main_view.cpp.

#include "store/queries.h"
#include "view/main_view.h"

#include <limits>
#include <optional>

namespace {

// The day count of the reminder box text: "提前" and "天" removed, white space
// (the ideographic space included) trimmed, then an optional sign, decimal
// digits and optionally a point and more digits; the fraction is cut off
// toward zero. Nothing for any other text. Counts beyond the range of int are
// held at its ends.
std::optional<int> reminderDays(QString text)
{
    text.remove(QStringLiteral("提前"));
    text.remove(QStringLiteral("天"));
    text = text.trimmed();

    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    const qsizetype digitsStart = i;
    qint64 value = 0;
    for (; i < text.size() && text[i].isDigit(); ++i) {
        value = std::min<qint64>(
            value * 10 + text[i].digitValue(), qint64(std::numeric_limits<int>::max()) + 1);
    }
    if (i == digitsStart)
        return std::nullopt;
    if (i < text.size() && text[i] == u'.') {
        const qsizetype fractionStart = ++i;
        while (i < text.size() && text[i].isDigit())
            ++i;
        if (i == fractionStart)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    if (negative)
        return static_cast<int>(-value);
    return static_cast<int>(std::min<qint64>(value, std::numeric_limits<int>::max()));
}

} // namespace

void 主界面::find_text()
{
    const QString needle = 查找内容V();
    if (needle.isEmpty())
        return; // the previous results stay
    const store::OwnerEntries &entries = 获取主人日记();
    std::optional<QStringList> found;
    if (m_requests.findEntries)
        found = m_requests.findEntries(当前主人(), needle);
    find_list = found ? std::move(*found) : store::findEntries(entries, needle);
    find_index = 0;
    if (!find_list->isEmpty())
        show_diary(find_list->first());
    if (m_requests.searched)
        m_requests.searched(当前主人(), needle);
}

// The next match; after the last one every press does nothing until the next
// search (no wrap-around). Only the dates were recorded, so after a change of
// the owner box the same dates are shown for the owner named there.
void 主界面::show_next()
{
    if (!find_list)
        return;
    if (find_index < find_list->size())
        ++find_index;
    if (find_index >= find_list->size())
        return;
    show_diary(find_list->at(find_index));
}

void 主界面::show_future_thing()
{
    if (const std::optional<int> days = reminderDays(提醒设置V()))
        remind(主人姓名V(), *days);
}

void 主界面::remind_day_num()
{
    show_future_thing();
}
