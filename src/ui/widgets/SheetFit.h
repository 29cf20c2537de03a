#pragma once

class QDialog;
class QScrollArea;

// A sheet (a dialog over the window) whose content scrolls in `scroll`: the
// sheet grows and shrinks with what its content needs at its width, up to
// `most` pixels high and never past its screen's free area, and stays within
// that area as it grows; only content beyond that scrolls. A message that
// appears later (a search that could not run) then pushes what lies below it
// down instead of sliding under the sheet's edge.
namespace SheetFit {

void follow(QDialog *sheet, QScrollArea *scroll, int most);

} // namespace SheetFit
