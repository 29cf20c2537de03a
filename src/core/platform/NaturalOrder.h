#pragma once

#include <QCollator>
#include <QLocale>

// Names in the order a person expects: numbers by value ("Mac 2" before
// "Mac 10"), case ignored. The C locale's collation ignores the numeric mode,
// so an English-speaking user's order stands in for it.
inline QCollator naturalCollator()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}
