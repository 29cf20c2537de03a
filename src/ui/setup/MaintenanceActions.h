#pragma once

// Registers the application menu's maintenance items with the window frame:
// saving and loading the settings, the factory reset and uninstalling.
namespace MaintenanceActions {
void install();
} // namespace MaintenanceActions
