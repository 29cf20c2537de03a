/*
 * Lists the wizard's steps and converts between a step, its raw int, its title and its 1-based
 * number. `fromRawValue` indexes `all()`, which relies on the list's order matching the enum
 * values.
 */
#include "ui/setup/SetupStep.h"

namespace SetupSteps {

const QList<SetupStep> &all()
{
    static const QList<SetupStep> steps{SetupStep::welcome, SetupStep::mac,   SetupStep::engines,
                                        SetupStep::models,  SetupStep::peers, SetupStep::done};
    return steps;
}

int rawValue(SetupStep step) { return int(step); }

std::optional<SetupStep> fromRawValue(int raw)
{
    // E.g. 6 or -1 gives none, while 4 gives `peers`.
    if (raw < 0 || raw >= all().size())
        return std::nullopt;
    return all().at(raw);
}

QString title(SetupStep step)
{
    switch (step) {
    case SetupStep::welcome: return QStringLiteral("Willkommen");
    case SetupStep::mac: return QStringLiteral("Dieser Rechner");
    case SetupStep::engines: return QStringLiteral("Engines");
    case SetupStep::models: return QStringLiteral("Modelle");
    case SetupStep::peers: return QStringLiteral("Andere Rechner");
    case SetupStep::done: return QStringLiteral("Fertig");
    }
    // Reached only for a value outside the enum's cases; it gives an empty title.
    return {};
}

// E.g. `peers` (raw 4) is shown as step 5.
int number(SetupStep step) { return rawValue(step) + 1; }

} // namespace SetupSteps
