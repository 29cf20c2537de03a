#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// Steps of the window's test script (see UiScript) about whether a person can
// read what the window says:
//   readable [<name>]  every text that the named widget (else every visible
//                      window: the main window, a dialog, a sheet, a popover)
//                      shows is shown whole, or ends in "…" and shows its
//                      beginning: a label's text within its room and within
//                      what its parents show of it (a scrolled view cuts nothing
//                      that scrolling brings in), a button's text within its
//                      button, a cell's or a header's text of a table or list
//                      whole or elided at its end, a field's text from its start
//                      (unless it is being typed in), and a short text (a time,
//                      a number, a state: at most shortText characters) whole
//   inview <text>      a visible label whose text begins with <text> lies
//                      whole within what its window shows, without scrolling
//   fills <text>       every visible wrapping label whose text (as read, without
//                      places to wrap) begins with <text> lays out no line wider
//                      than itself, and breaks a run without blanks only where
//                      its next character would not fit: an endless word uses
//                      the width
// Each answers nothing for another verb, else why the step does not hold
// (empty when it does).
namespace UiScriptReading {

// A text of at most this many characters is too short to be cut: what would
// be left of it before the "…" says nothing.
constexpr int shortText = 16;

std::optional<QString> check(const QString &verb, const QString &rest);

// Each text of `root` and the widgets in it that is shown neither whole nor
// ending in "…": "<widget> „<text>“: <how it is cut>".
QStringList cutTexts(QWidget *root);

} // namespace UiScriptReading
