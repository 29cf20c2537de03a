/*
 * Derives date and time patterns from the locale's short formats by rewriting them. The year is
 * cut out of the date together with its separator, and the month and day are padded to two digits.
 * The seconds are removed from the time or added to it, and dayMonthTime joins both for the time
 * in local time.
 */
#include "ui/pages/admin/AdminFormat.h"

#include <QRegularExpression>

namespace AdminFormat {

QString dayMonthPattern(const QLocale &locale)
{
    QString pattern = locale.dateFormat(QLocale::ShortFormat);
    // The year with the separator that joins it to the rest.
    static const QRegularExpression yearLast(QStringLiteral("[^dM]*y+[^dM]*$"));
    static const QRegularExpression yearFirst(QStringLiteral("^[^dM]*y+[^dM]*"));
    static const QRegularExpression yearInside(QStringLiteral("y+[^dM]*"));
    // Tried in turn: a trailing year ("dd.MM.yy" loses ".yy"), a leading one ("yyyy-MM-dd" loses
    // "yyyy-"), then one inside; an empty result falls back to "dd.MM".
    pattern.remove(yearLast);
    pattern.remove(yearFirst);
    pattern.remove(yearInside);
    static const QRegularExpression month(QStringLiteral("M+"));
    pattern.replace(month, QStringLiteral("MM"));
    static const QRegularExpression day(QStringLiteral("d+"));
    pattern.replace(day, QStringLiteral("dd"));
    return pattern.isEmpty() ? QStringLiteral("dd.MM") : pattern;
}

QString timePattern(const QLocale &locale, bool seconds)
{
    QString pattern = locale.timeFormat(QLocale::ShortFormat);
    if (!seconds) {
        // One separator before the seconds goes with them, so "HH:mm:ss" becomes "HH:mm".
        static const QRegularExpression secondsPart(QStringLiteral("[^hHmaAp]?s+"));
        pattern.remove(secondsPart);
    } else if (!pattern.contains(u's')) {
        // A format without seconds gets ":ss" after its first "mm", so "h:mm AP" becomes "h:mm:ss
        // AP"; without "mm" it stays unchanged.
        const qsizetype at = pattern.indexOf(QStringLiteral("mm"));
        if (at >= 0)
            pattern.insert(at + 2, QStringLiteral(":ss"));
    }
    return pattern;
}

QString dayMonthTime(const QDateTime &time, bool seconds, const QLocale &locale)
{
    const QDateTime local = time.toLocalTime();
    return locale.toString(local, dayMonthPattern(locale) + u' ' + timePattern(locale, seconds));
}

} // namespace AdminFormat
