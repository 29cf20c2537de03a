/*
 * Formats numbers and occasion lists for the texts of the wizard's steps.
 */
#include "ui/setup/StepFormat.h"

#include <QStringList>
#include <cmath>
#include <cstdio>

namespace StepFormat {

QString wholeNumber(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // 512 bytes hold any finite double printed with "%.0f", whose largest has 309 digits.
    char text[512];
    std::snprintf(text, sizeof text, "%.0f", value);
    return QString::fromLatin1(text);
}

QString occasionWords(const QList<Occasion> &occasions)
{
    QStringList words;
    for (Occasion occasion : occasions)
        words << Occasions::title(occasion);
    return words.join(QStringLiteral(", "));
}

} // namespace StepFormat
