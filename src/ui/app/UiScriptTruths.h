#pragma once

#include <QString>
#include <optional>

// Steps of the window's test script (see UiScript) that check what the
// window tells a person, rather than how it looks:
//   reads <label>=<value>  a visible label showing <label> has, as the nearest
//                          text to its right in its row, a label showing <value>
//   shows <text>           a visible label shows exactly this text, not cut
//   hugs <name>            the named widget is as high as its content needs at
//                          its width, and no scroll bar shows inside it
//   shortnames <n>         no visible widget has an accessible name longer than
//                          n characters (a text shown whole stays in the widget)
//   title <text>           the topmost window (a dialog, else the main window)
//                          has this window title
// Each answers nothing for another verb, else why the step does not hold
// (empty when it does).
namespace UiScriptTruths {

std::optional<QString> check(const QString &verb, const QString &rest);

} // namespace UiScriptTruths
