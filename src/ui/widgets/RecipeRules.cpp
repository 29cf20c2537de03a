/*
 * Maps readiness, busy state, the change list and the base version to footer text, indicator,
 * colour and button enablement. The same kind of mapping yields the history markers, disclosure
 * state and the seed and role menus. Only the options-expanded pair touches stored state, through
 * Settings.
 */
#include "ui/widgets/RecipeRules.h"

#include "core/config/Settings.h"

namespace RecipeRules {

QString statusText(bool ready, const QStringList &changes, std::optional<qint64> base,
                   const std::optional<QString> &status)
{
    // The checks run in order: not ready beats everything, a non-empty status beats the change
    // summary, and no base means a new order. Example: base 3 with changes {"Stil", "Format"}
    // gives "2 Änderungen gegenüber Version 3: Stil, Format".
    if (!ready)
        return QStringLiteral("Wartet auf das Modell – siehe Hinweis oben.");
    if (status && !status->isEmpty())
        return *status;
    if (!base)
        return QStringLiteral("Neuer Auftrag – ergibt Version 1");
    const QString against = QStringLiteral(" gegenüber Version ") + QString::number(*base);
    if (changes.isEmpty())
        return QStringLiteral("Keine Änderung") + against;
    if (changes.size() == 1)
        return QStringLiteral("1 Änderung") + against + QStringLiteral(": ") + changes.first();
    return QString::number(changes.size()) + QStringLiteral(" Änderungen") + against + QStringLiteral(": ")
        + changes.join(QStringLiteral(", "));
}

Indicator indicator(bool busy, const QStringList &changes)
{
    // Busy wins over changes, so the spinner shows even when changes exist.
    if (busy)
        return Indicator::spinner;
    return changes.isEmpty() ? Indicator::none : Indicator::dot;
}

bool statusInBrandColor(bool busy, const QStringList &changes) { return !busy && !changes.isEmpty(); }

bool primaryEnabled(bool enabled, bool ready) { return enabled && ready; }

// A single entry is not shown as a history; two or more are.
bool historyShown(const QStringList &entries) { return entries.size() >= 2; }

// Only index 0 gets the bullet; every later index gets the arrow.
QString historyMarker(int index) { return index == 0 ? QStringLiteral("•") : QStringLiteral("→"); }

QString historyHelp()
{
    return QStringLiteral("Das geht mit an die KI – frühere Wünsche bleiben gültig, außer du hebst sie auf.");
}

// A changed disclosure shows open even when the user has not expanded it.
bool disclosureOpen(bool expanded, bool changed) { return expanded || changed; }

QString optionsSummary(bool expanded, const QStringList &summary)
{
    // The summary is empty when the group is expanded, or when there is nothing to summarise.
    if (expanded || summary.isEmpty())
        return {};
    return summary.join(QStringLiteral(" · "));
}

QString optionsHelp(bool expanded)
{
    return expanded ? QStringLiteral("Optionen zuklappen") : QStringLiteral("Optionen aufklappen – Engine, Format, Stil …");
}

bool optionsExpanded() { return Settings::recipeOptionsExpanded(); }

void setOptionsExpanded(bool expanded) { Settings::setRecipeOptionsExpanded(expanded); }

QString seedCaption(bool newSeed) { return newSeed ? QStringLiteral("neu") : QStringLiteral("beibehalten"); }

QStringList seedItems(const std::optional<quint64> &seed)
{
    QString keep = QStringLiteral("Beibehalten");
    // Without a seed the first item is plain "Beibehalten"; with seed 42 it reads "Beibehalten
    // (42)". The keep item is always index 0 and the reroll item index 1.
    if (seed)
        keep += QStringLiteral(" (") + QString::number(*seed) + u')';
    return {keep, QStringLiteral("Neu würfeln")};
}

QString seedHelp()
{
    return QStringLiteral("Gleicher Startwert: Das Ergebnis bleibt nah an der Grundlage. Neu: ein anderer Zufall.");
}

QList<Role> roleItems(const QList<Occasion> &occasions)
{
    QList<Role> items;
    // Roles are appended without deduplication, so an occasion listed twice contributes its roles
    // twice.
    for (Occasion occasion : occasions)
        items += Roles::forOccasion(occasion);
    return items;
}

QString roleHelp(const QString &selection)
{
    // Falls back to the general help when the selection names no role or the role has no note.
    const std::optional<Role> role = Roles::named(selection);
    if (role && role->note)
        return *role->note;
    return QStringLiteral("Welche Engine und welches Modell den Auftrag rechnet");
}

} // namespace RecipeRules
