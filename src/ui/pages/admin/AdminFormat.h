#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// Times of the administration pages in the user's locale: the day, the
// month as two digits, the hour and the minute (and the second), without
// the year.
namespace AdminFormat {

// The locale's short date without its year, the month with two digits.
QString dayMonthPattern(const QLocale &locale);
// The locale's short time, with seconds when asked.
QString timePattern(const QLocale &locale, bool seconds);
QString dayMonthTime(const QDateTime &time, bool seconds, const QLocale &locale = QLocale());

} // namespace AdminFormat
