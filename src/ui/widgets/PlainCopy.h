#pragma once

class QLabel;

// What a person copies from a selectable label is what was written: the places
// to wrap an endless word (zero-width spaces, see Quote) stay on screen and out
// of the clipboard, whether taken by the copy keys, the label's menu or a
// selection (X11's primary); a screen reader reads the text without them.
namespace PlainCopy {

void attach(QLabel *label);

} // namespace PlainCopy
