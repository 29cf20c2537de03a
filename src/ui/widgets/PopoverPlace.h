#pragma once

#include <QRect>

class QWidget;

// Where a popover opens: below the control that opens it, above it where only
// there it has room, else lower on the side with more room (its content
// scrolls); moved in sideways where it would run past the screen's free area,
// and never larger than that area, so its controls and texts are whole on a
// small screen too.
namespace PopoverPlace {

// The least height a popover is given beside its control before it covers the control.
constexpr int minimumRoom = 240;

// The popover's rectangle for a popover of `size` opened from `anchor` (the
// control, in screen coordinates) on a screen whose free area is `free`:
// centred under the anchor or starting at its left edge.
QRect place(QSize size, const QRect &anchor, const QRect &free, bool centred);

// Moves `popover` (a top-level pop-up) to its place for `anchor` on the
// anchor's screen, giving up size where the screen is smaller, and shows it.
void show(QWidget *popover, QWidget *anchor, bool centred);

} // namespace PopoverPlace
