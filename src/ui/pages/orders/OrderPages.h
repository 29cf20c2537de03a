#pragma once

// Puts the order machinery into the main window: the order pages (Text,
// Bild, Sprache, Musik) and the orders column's side lists. Called once at
// start-up, before the window is made.
namespace OrderPages {

void install();

} // namespace OrderPages
