#pragma once

#include <QString>
#include <optional>

// The port a user typed for the service.
namespace PortText {

inline constexpr int lowest = 1024;
inline constexpr int highest = 65535;

// Spaces and tabs at both ends removed, then an optional "+" or "-" and one
// or more digits 0 to 9, nothing else, within the 64-bit range; nothing otherwise.
std::optional<qint64> read(const QString &text);
// The port when the text reads as a number from 1024 to 65535.
std::optional<int> accepted(const QString &text);
// "Der Port muss eine Zahl zwischen 1024 und 65535 sein."
QString refusal();

} // namespace PortText
