/*
 * Fills the shared FrameHooks with four callbacks: exporting settings, importing them, and the
 * reset confirmation, which gets false for a factory reset and true for uninstalling. Each
 * callback receives the window to work from.
 */
#include "ui/setup/MaintenanceActions.h"

#include "ui/app/FrameHooks.h"
#include "ui/setup/FactoryResetAlert.h"
#include "ui/setup/SettingsPanels.h"

namespace MaintenanceActions {

void install()
{
    FrameHooks &hooks = FrameHooks::shared();
    hooks.saveSettings = [](QWidget *window) { SettingsPanels::exportSettings(window); };
    hooks.loadSettings = [](QWidget *window) { SettingsPanels::importSettings(window); };
    hooks.factoryReset = [](QWidget *window) { FactoryResetAlert::confirm(false, window); };
    hooks.uninstall = [](QWidget *window) { FactoryResetAlert::confirm(true, window); };
}

} // namespace MaintenanceActions
