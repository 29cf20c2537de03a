#pragma once

#include <QDialog>

class UpdateManager;

// The kit's one update window for the whole process: made on first use,
// hidden (never destroyed) when closed, shown again by the next call.
namespace UpdateWindow {

// Makes the window on first use, then brings it to the front.
void show(UpdateManager &manager);
// The window, or null before the first show().
QDialog *current();
// Hides the window when it exists.
void close();
// Shows the manager's window through show() whenever it asks for it.
void follow(UpdateManager &manager);
// The window title: "<product> – Software-Update" or "… Software Update".
QString title(const UpdateManager &manager);

} // namespace UpdateWindow
