/*
 * Formats sizes with a German decimal comma; negative digit counts become zero.
 */
#include "core/setup/GigabyteText.h"

#include <QLocale>

QString gigabyteText(int digits, double value)
{
    static const QLocale german(QLocale::German, QLocale::Germany);
    return german.toString(value, 'f', digits < 0 ? 0 : digits) + QStringLiteral(" GB");
}
