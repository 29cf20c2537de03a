#pragma once

#include <QRect>

class QWidget;

// The one rule for a dialog, sheet or alert over the window: it stays within
// its screen's free area with its buttons, and the keyboard is in it.
namespace DialogFit {

// The inside size a window may have on a screen whose free area is `free`
// when its frame adds `margins` (title bar and borders).
QSize mostInside(const QRect &free, const QMargins &margins);

// The first control in `top`'s focus chain that takes the keyboard: enabled,
// reached by Tab and shown whenever `top` shows (so it may be asked before
// `top` first shows); with `skipScrollAreas`, a scroll area itself is passed
// over for a control inside it. Null when there is none.
QWidget *firstControl(QWidget *top, bool skipScrollAreas = false);

// Keeps `dialog` (a top-level window) within its screen's free area whenever
// it shows, its size changes or the window manager gives it its frame: a
// dialog larger than that area is made as large as the area (its content
// scrolls or gives way), one that runs past an edge is moved in. When it shows, it becomes the active window and the
// keyboard goes to its default button, else to its first control, unless a
// control of it already has the focus.
void keep(QWidget *dialog);

} // namespace DialogFit
