#pragma once

#include <QCollator>
#include <QLocale>
#include <QStringList>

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

// The same order without the user's locale, so it is the same on every
// computer: letters compared without case and diacritics, runs of digits
// compared by their value ("Modell 2" before "Modell 10", "a-02" beside
// "a-2"); texts equal under these rules keep a fixed order by their exact
// characters.
namespace NaturalOrder {

// Negative, zero or positive as `a` sorts before, with or after `b`.
int compare(const QString &a, const QString &b);
inline bool less(const QString &a, const QString &b) { return compare(a, b) < 0; }
// Sorts the list ascending.
void sort(QStringList &list);

} // namespace NaturalOrder
