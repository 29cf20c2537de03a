#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

// Texts that follow the user's locale: dates from field templates (CLDR
// skeletons, through ICU), the order a file browser sorts names in, and the
// search that ignores letter case. Dates are shown in local time.
namespace LocaleTexts {

// The locale of the window's texts: German whatever the system's locale
// (the window speaks German only).
QLocale windowLocale();

// The date in local time, formatted by the locale's best pattern for the
// skeleton ("ddMMjm", "jm", "dMMjms", "dMMMM").
QString formatSkeleton(const QDateTime &date, const QString &skeleton, const QLocale &locale = QLocale());
// The locale's short time style (hours and minutes).
QString shortTime(const QDateTime &date, const QLocale &locale = QLocale());
// The short date of orders and versions: the time alone on the day of `now`,
// else day, month, hour and minute (no year, no seconds).
QString orderDateText(const QDateTime &date, const QDateTime &now, const QLocale &locale = QLocale());
// Day of month and full month name ("3. März").
QString dayMonthText(const QDate &day, const QLocale &locale = QLocale());

// The order a file browser uses: the locale's rules, letter case ignored,
// runs of digits by value; texts that differ only in case or width still
// have a fixed order, so only identical texts compare as equal.
int compareNames(const QString &a, const QString &b);

// Whether `text` contains `search`, ignoring letter case (locale-aware case
// folding), with composed and decomposed letters equal; accents count.
bool containsIgnoringCase(const QString &text, const QString &search, const QLocale &locale = QLocale());

} // namespace LocaleTexts
