#pragma once

#include <QString>

// The login item: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/tessro.desktop,
// that starts this program when the user logs in.
namespace Autostart {

QString entryPath();

// True when the entry exists and is not switched off (Hidden=true or
// X-GNOME-Autostart-enabled=false).
bool isEnabled();

// Writes the entry for `program` (whole or not at all) or removes it. On failure
// returns false and sets `error` to a German description; the entry stays as it was.
bool enable(const QString &program, QString *error = nullptr);
bool disable(QString *error = nullptr);

} // namespace Autostart
