#pragma once

#include "ui/app/UiScriptLooks.h"

class QWidget;

// The steps of a UI script about where the windows lie, the keyboard focus,
// what the keys a person presses do and how wide texts and fields are:
//   onscreen              the main window with its frame, and every open sheet,
//                         dialog and popover, lie within the screen's free area
//   move <x>,<y>          moves the main window (its frame) to the point
//   placed <x>,<y>,<w>x<h> the main window's frame stands at the point, its inside has the size
//   focusring <name>      the named control, focused from the keyboard, is drawn
//                         otherwise than without the focus, and a button's ring
//                         leaves its text (and symbol) alone
//   focused <name>        the keyboard focus is on a widget of the name
//   ringed <name>         the keyboard focus is on a widget of the name and its window
//                         shows it (a button draws its ring), as after Tab
//   press <keys>          presses the keys ("Ctrl+N", "Return") where the focus is
//   write <text>          types the text where the focus is, one key after the other
//   holds <name>=<text>   the field of the name holds exactly the text
//   wholefield <text>     a visible field holding exactly the text shows all of it
//   screen <path>         saves a picture of the whole screen, frames and popovers included
//   oneline <text>        every visible label showing the text shows it on one line
//   widest <name>=<px>    every visible widget of the name is at most that wide
//   whole <text>          the most prominent visible label that stands for the text (its
//                         tooltip or accessible name) shows it whole, not cut with "…"
//   least <name>=<px>     every visible widget of the name (not one inside another of the
//                         name, such as a header's own label) is at least that wide
//   over <title>          the window of that title lies over the main window (its middle
//                         within the main window's frame) and within the screen's free area
//   aligned <name>        every visible widget of the name starts at the same x on the screen
//   onerow <a> | <b> …    the first visible button of each name stands on one line with the
//                         others (its middle within the first one's height)
//   padded <name>=<px>    every visible button of the name keeps at least px between its
//                         text (with its symbol) and each side
//   unbroken <text>       every visible label that shows the text lays it out on one line
//   close <title>         closes the window of that title, as its frame's close button does
//   nobars <name>         no scroll bar shows in the named widget: all of it shows
//   idlebars <name>       no scroll bar shows in the named widget (or its window, for a
//                         window's title) while there is nothing to scroll
// Each prints "why <reason>" when its rule does not hold and answers nothing for another verb.
namespace UiScriptPlaces {

// Why `window` (a top-level window, `name` in the reason) does not lie within
// its screen's free area (a window without a screen does not): empty when it does.
QString offScreen(const QWidget *window, const QString &name);

std::optional<bool> attempt(const QString &verb, const QString &rest, const UiScriptLooks::Report &report);

} // namespace UiScriptPlaces
