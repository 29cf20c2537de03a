#pragma once

#include <QString>
#include <optional>

// The step of a UI script about the dialog, sheet, alert or popover open at
// that moment (a popover before a modal sheet, that before another dialog):
//   framed [<text>]  it lies within the screen's free area (a popover also
//                    within the window it opens from, with no blank foot
//                    below its content), every button of it shows whole
//                    inside it, the keyboard focus is in it, no label of it
//                    holds more than 4,100 characters nor, outside its
//                    scrolled parts, more than 14 lines; with a text, a label
//                    of it shows the text, and outside its scrolled parts each
//                    that does holds at most 700 characters
// It answers nothing for another verb, else why the step does not hold (empty when it does).
namespace UiScriptDialogs {

std::optional<QString> check(const QString &verb, const QString &rest);

} // namespace UiScriptDialogs
