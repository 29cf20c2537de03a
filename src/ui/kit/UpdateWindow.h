#pragma once

#include <QDialog>

class UpdateManager;

// The kit's update window of one manager: made on the manager's first
// request, hidden (never destroyed) when closed, shown again by the next
// request, gone with the manager.
namespace UpdateWindow {

// Brings `window` to the front, made for the manager first when there is none; returns it.
QDialog *show(UpdateManager &manager, QDialog *window = nullptr);
// Shows the manager's window through show() whenever it asks for it; the
// connection keeps the window.
void follow(UpdateManager &manager);
// The window title: "<product> – Software-Update" or "… Software Update".
QString title(const UpdateManager &manager);

} // namespace UpdateWindow
