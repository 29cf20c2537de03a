#pragma once

#include <QString>
#include <optional>

namespace BuiltinEngines {

// The id of the built-in engine that runs a catalogue model; none without a
// model or for one the catalogue lacks.
std::optional<QString> idForModel(const std::optional<QString> &model);

} // namespace BuiltinEngines
