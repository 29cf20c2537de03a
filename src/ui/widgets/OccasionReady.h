#pragma once

#include "core/config/Occasion.h"
#include "ui/widgets/Page.h"

#include <optional>

class QWidget;

// Whether the page's occasion has its model ready: the main window sets the
// property "occasionReady" on the page widget; true where nobody set it.
// The recipe footer and text boxes follow it.
namespace OccasionReady {

bool of(const QWidget *widget);
// Hands a new value to every footer and text box below `root`.
void propagate(QWidget *root, bool ready);

// An order page names its occasion, so that the views inside it can say what
// keeps it from running and offer the page that fixes it (nothing is offered
// outside a marked page).
void mark(QWidget *page, Occasion occasion);
std::optional<Occasion> occasionOf(const QWidget *widget);

} // namespace OccasionReady
