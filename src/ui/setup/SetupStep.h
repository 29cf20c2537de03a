#pragma once

#include <QList>
#include <QString>
#include <optional>

// The wizard's six steps, in the order of the wizard and its step list.
enum class SetupStep { welcome = 0, mac = 1, engines = 2, models = 3, peers = 4, done = 5 };

namespace SetupSteps {

const QList<SetupStep> &all();
int rawValue(SetupStep step);
// None outside 0 … 5.
std::optional<SetupStep> fromRawValue(int raw);
// "Willkommen", "Dieser Mac", "Engines", "Modelle", "Andere Macs", "Fertig".
QString title(SetupStep step);
// The number the step list shows: 1 … 6.
int number(SetupStep step);

} // namespace SetupSteps
