#pragma once

#include <QList>
#include <QString>
#include <optional>

// The main window's side panel choice, stored by its raw value (the case name).
enum class SidePanel { orders, api, monitor, none };

namespace SidePanels {

const QList<SidePanel> &all();
QString rawValue(SidePanel panel);
// Exact match of a raw value; none for any other text.
std::optional<SidePanel> fromRawValue(const QString &raw);

} // namespace SidePanels
