#pragma once

#include <QString>
#include <QStringList>

// The steps of a UI script about the keyboard and the tray, as a person uses
// them on a desktop. Each returns an empty text when the rule holds, else why not.
namespace UiScriptKeys {

// Puts the keyboard focus on the first focusable widget named `stops[0]` (its
// window made active) and presses Tab from there: the focus goes to each
// further stop in turn, by the names a screen reader reads. A nameless stop
// counts as "<ohne Namen: Klasse>". `backwards` presses Shift+Tab instead.
QString tabOrder(const QStringList &stops, bool backwards = false);

// Opens the tray icon's menu where the tray shows the icon (at the pointer's
// place while no tray holds it) and checks that it offers `item`, enabled.
QString trayMenu(const QString &item);

// Closes an open pop-up menu, as Escape does.
QString closeMenu();

} // namespace UiScriptKeys
