#include "ui/widgets/WindowFormat.h"

#include "core/gateway/ApiCallText.h"
#include "core/platform/LocaleTexts.h"
#include "core/platform/NumberText.h"

#include <cmath>

namespace WindowFormat {

QLocale locale() { return LocaleTexts::windowLocale(); }

QString decimal(double value, int decimals)
{
    if (!std::isfinite(value))
        return QStringLiteral("–");
    // No "-0,0" for a value that rounds to nothing.
    const double scale = std::pow(10.0, decimals);
    if (std::round(value * scale) == 0)
        value = 0;
    // Rounded as everywhere else (exact ties to the even digit), written with the comma.
    return NumberText::fixed(value, decimals).replace(u'.', locale().decimalPoint());
}

QString seconds(double value, int decimals) { return decimal(value, decimals) + QStringLiteral(" s"); }

QString timeOfDay(const QDateTime &time) { return ApiCallText::timeOfDay(time, locale()); }

QString skeleton(const QDateTime &time, const QString &skeleton)
{
    return LocaleTexts::formatSkeleton(time, skeleton, locale());
}

QString orderDate(const QDateTime &date, const QDateTime &now) { return LocaleTexts::orderDateText(date, now, locale()); }

QString dayMonth(const QDate &day) { return LocaleTexts::dayMonthText(day, locale()); }

} // namespace WindowFormat
