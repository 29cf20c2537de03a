#pragma once

#include <QColor>
#include <QString>
#include <functional>
#include <optional>

// Further steps of the window's test script (see UiScript), for the look of
// the pages rather than their function:
//   size <w>x<h>          resizes the main window
//   sized <w>x<h>         the main window has this size (as it opened, or as the user left it)
//   shot <name>           saves the open sheet (else the main window) as <name>.png into
//                         the folder TESSRO_UI_SHOTS names (else the current folder)
//   pick <button>=<item>  chooses the item of the menu that the named button opens
//                         (or of the named choice box)
//   menu <button>=<re>    the items of the menu that the named button opens (filled as when
//                         it opens, separators left out), joined with " | ", match <re>
//   rows <table>=<re>     the rows of the named table, each its cells' texts joined with
//                         " | ", the rows joined with " || ", match <re>
//   uncut <name>          no text of the named widget or of the widgets in it is cut: buttons
//                         and one-line labels are as wide as their text, a label ending in "…"
//                         had no room in its row for its whole text, an empty field shows
//                         its whole placeholder, and a table that elides a cell's text leaves
//                         no free width beside its columns; prints "cut <what>" for each
//   once <text>           exactly one visible label shows a text containing <text>
//   times <n> <text>      waits until exactly n visible labels show a text containing <text>
//   contrast <name>=<min> the text of the named widget, as drawn, stands against its
//                         background with at least that contrast ratio (WCAG)
// Each answers nothing for another verb, else whether the step is done.
namespace UiScriptLooks {

using Report = std::function<void(const QString &)>;

std::optional<bool> attempt(const QString &verb, const QString &rest, const Report &report);
// The screenshot verbs "size", "sized" and "shot".
std::optional<bool> attemptShot(const QString &verb, const QString &rest, const Report &report);

// The WCAG contrast ratio of two colours (1 … 21).
double contrastRatio(const QColor &a, const QColor &b);

} // namespace UiScriptLooks
