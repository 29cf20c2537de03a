#pragma once

class QWidget;

// Whether the page's occasion has its model ready: the main window sets the
// property "occasionReady" on the page widget; true where nobody set it.
// The recipe footer and text boxes follow it.
namespace OccasionReady {

bool of(const QWidget *widget);
// Hands a new value to every footer and text box below `root`.
void propagate(QWidget *root, bool ready);

} // namespace OccasionReady
