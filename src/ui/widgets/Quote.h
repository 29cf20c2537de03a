#pragma once

#include <QString>

// A text from outside (a prompt, an order's or an engine's name, a model, a
// path, an engine's error) quoted in a question, an alert or a sheet: a few
// lines at most, cut with "…". Only the start of the text is looked at, so a
// text of megabytes costs what a short one does; a cut never splits a
// character (a letter with its accents, an emoji of several code points).
namespace Quote {

// The longest run without a space a quote keeps as it is (a line in a dialog
// holds about this many characters): a longer one is cut after it in a line,
// and may wrap after each such run (a zero-width space) in a block.
constexpr int wordLimit = 48;

// The text as one line within a sentence (a title in „…“): blanks, tabs and
// line breaks made one space, at most `characters` characters; a longer text
// is cut after a whole word where one ends in its second half, and ends in "…".
QString inLine(const QString &text, int characters = 160);

// The text with its line breaks and blanks (an error message, a call's input):
// at most `lines` lines and `characters` characters, blank lines at its start
// and blanks at the end of a line dropped, cut with "…" like inLine.
QString block(const QString &text, int lines = 6, int characters = 480);

// The text as it is, with a place to wrap (a zero-width space) after each
// character of a run without a blank or a line break longer than wordLimit,
// so a label that wraps at word ends also wraps an endless word, at its edge,
// instead of cutting it off. For a text already cut to a screen's length: it
// looks at every character.
QString wrappable(const QString &text);

} // namespace Quote
