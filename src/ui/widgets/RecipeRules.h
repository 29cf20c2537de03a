#pragma once

#include "core/config/Role.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The rules of the recipe panel and its controls: the footer's status line,
// the options group's summary, when a disclosure is open, the seed menu and
// the role menu.
namespace RecipeRules {

// The footer's status line, by the first rule that applies.
QString statusText(bool ready, const QStringList &changes, std::optional<qint64> base,
                   const std::optional<QString> &status);
// The indicator beside it: a spinner while busy, else a dot when changes exist.
enum class Indicator { none, spinner, dot };
Indicator indicator(bool busy, const QStringList &changes);
// The status line is in the brand colour unless busy or without changes.
bool statusInBrandColor(bool busy, const QStringList &changes);
bool primaryEnabled(bool enabled, bool ready);

// The wish history: shown with two entries or more; markers "•" then "→".
bool historyShown(const QStringList &entries);
QString historyMarker(int index);
QString historyHelp();

// A disclosure shows open while expanded or changed.
bool disclosureOpen(bool expanded, bool changed);
// The options group's summary line, empty when it is not shown.
QString optionsSummary(bool expanded, const QStringList &summary);
QString optionsHelp(bool expanded);
// "ui.recipeOptions", shared by every options group.
bool optionsExpanded();
void setOptionsExpanded(bool expanded);

QString seedCaption(bool newSeed);
QStringList seedItems(const std::optional<quint64> &seed);
QString seedHelp();

// The roles of the occasions in the given order, each in stored order.
QList<Role> roleItems(const QList<Occasion> &occasions);
QString roleHelp(const QString &selection);

} // namespace RecipeRules
