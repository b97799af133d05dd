/*
 * Turns free text into a calendar date and a date into its stored forms. readDateText() collects
 * the numbers and checks them; 日期处理() adds the fallback to today, and dateKey() and
 * pictureFolderName() format its result.
 */
#include "store/dates.h"

#include "store/clock.h"

#include <QChar>
#include <QList>

namespace store {

QDate today()
{
    return clock().today();
}

std::optional<QDate> readDateText(QStringView text)
{
    QList<int> numbers;
    int value = 0;
    int digits = 0;
    const auto flush = [&] {
        if (digits > 0)
            numbers.append(value);
        value = 0;
        digits = 0;
    };
    // Iterate by code point: decimal digits above U+FFFF (mathematical digits)
    // count as well.
    for (const char32_t cp : text.toUcs4()) {
        const int d = QChar::digitValue(cp);
        // The category check matters for characters such as "²", which have a digit value but are
        // not decimal digits; they separate numbers.
        if (d < 0 || QChar::category(cp) != QChar::Number_DecimalDigit) {
            flush();
            continue;
        }
        // A fifth digit starts a new number, which also keeps value below 10000. "20240105" is cut
        // into 2024 and 105, only two numbers, so it names no date.
        if (digits == 4)
            flush();
        value = value * 10 + d;
        ++digits;
        if (numbers.size() > 3)
            break; // already too many: the answer is today
    }
    // Text may end in a digit, leaving the last number still open.
    flush();
    if (numbers.size() == 3) {
        const QDate d(numbers[0], numbers[1], numbers[2]);
        // QDate knows no year 0 (it goes from -1 to 1).
        if (numbers[0] > 0 && d.isValid())
            return d;
    }
    return std::nullopt;
}

QDate 日期处理(QStringView text)
{
    return readDateText(text).value_or(today());
}

QString YMD(QDate date)
{
    return QStringLiteral("%1年%2月%3日").arg(date.year()).arg(date.month()).arg(date.day());
}

QString isoDate(QDate date)
{
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString dateKey(QStringView text)
{
    return isoDate(日期处理(text));
}

QString pictureFolderName(QStringView text)
{
    return YMD(日期处理(text));
}

} // namespace store
