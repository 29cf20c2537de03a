#pragma once

#include <QByteArray>

class QWidget;

// Brings a top-level window to the user, wherever it was: closed (hidden),
// minimised, or on another virtual desktop. What a click on the tray, the
// tray menu's "Tessro öffnen" and a second launch ask for.
//
// Qt's own raise() and activateWindow() leave a window on another desktop
// where it is (the window manager refuses to focus it there, and switching
// the user's desktop would be worse), so on X11 the window is first moved to
// the desktop the user looks at (_NET_CURRENT_DESKTOP, then a _NET_WM_DESKTOP
// request to the window manager) and then activated with a request as a
// pager or task bar sends it (_NET_ACTIVE_WINDOW, source 2), the launcher's
// startup id giving the time and ending its busy cursor. On Wayland a window
// cannot move itself: the launcher's XDG activation token lets the compositor
// bring it (Qt hands it over from XDG_ACTIVATION_TOKEN when it activates).
namespace WindowToFront {

// Shows `window`, out of its minimised state, on the current desktop and
// active. `activationToken` is the launcher's (an X startup id or a Wayland
// activation token), empty when there is none.
void bring(QWidget *window, const QByteArray &activationToken = {});

// The time an X startup id carries ("…_TIME<number>"), 0 when none.
quint32 startupTime(const QByteArray &startupId);

} // namespace WindowToFront
