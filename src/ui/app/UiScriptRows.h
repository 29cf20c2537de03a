#pragma once

#include <QString>
#include <optional>

// Steps of the window's test script (see UiScript) about the rows of tables
// and lists and where a control stands:
//   rowheights [<name>]   every row of every visible table and list, of the named
//                         widget or else of every visible window, is as high as
//                         what it shows needs, a few pixels either way: its texts' lines at
//                         their widths (a text counting at most four lines), its
//                         other controls' heights, with its margins. Rows are those of
//                         item views and the widgets whose object name or class ends in
//                         "Row" or "Line" (the widget tables: occasions, orders, versions …)
//   beside <a>=<b>=<px>   a visible widget named a lies within px of one named b
// Each answers nothing for another verb, else why the step does not hold
// (empty when it does).
namespace UiScriptRows {

// The lines of a text that a row may take: a row as high as more has its text
// in too narrow a column, or is higher than its text.
constexpr int mostLines = 4;

std::optional<QString> check(const QString &verb, const QString &rest);

} // namespace UiScriptRows
