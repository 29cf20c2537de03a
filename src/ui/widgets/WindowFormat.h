#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

// The one form of numbers and dates the window shows: German, whatever the
// system's locale ("4,1 s", "16:03", "10. Dezember"), for every text that
// no other rule fixes.
namespace WindowFormat {

// The German locale every text of the window is written in.
QLocale locale();

// The value with `decimals` places after a decimal comma, no group marks
// ("4,1", "1234,5"); "–" for a value that is not finite.
QString decimal(double value, int decimals);
// `decimal` with " s": "4,1 s".
QString seconds(double value, int decimals = 1);

// Hours, minutes and seconds ("16:03:07").
QString timeOfDay(const QDateTime &time);
// The date by its field template ("ddMMjm" gives "10.12., 16:03").
QString skeleton(const QDateTime &time, const QString &skeleton);
// The short date of orders and versions: the time alone on the day of `now`.
QString orderDate(const QDateTime &date, const QDateTime &now);
// "10. Dezember".
QString dayMonth(const QDate &day);

} // namespace WindowFormat
