#pragma once

#include <QRect>

class QWidget;

// Where a popover opens: below the control that opens it, above it where only
// there it has room, else lower on the side with more room (its content
// scrolls); moved in sideways where it would run past the window it opens
// from (or the screen's free area), and never larger than that, so its
// controls and texts are whole on a small screen too.
namespace PopoverPlace {

// The least height a popover is given beside its control before it covers the control.
constexpr int minimumRoom = 240;

// The popover's rectangle for a popover of `size` opened from `anchor` (the
// control, in screen coordinates) on a screen whose free area is `free`:
// centred under the anchor or starting at its left edge.
QRect place(QSize size, const QRect &anchor, const QRect &free, bool centred);

// The room a popover has: the screen's free area within the window's inside
// (both in screen coordinates), the free area alone where they do not meet.
QRect room(const QRect &screenFree, const QRect &window);

// Moves `popover` (a top-level pop-up) to its place for `anchor` within the
// anchor's window and screen, giving up size where they are smaller, puts the
// keyboard into it and shows it.
void show(QWidget *popover, QWidget *anchor, bool centred);

} // namespace PopoverPlace
