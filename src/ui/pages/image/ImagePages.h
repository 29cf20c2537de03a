#pragma once

// Puts the Image page into the main window in place of the shared order
// page. Called once at start-up, after the order pages are installed.
namespace ImagePages {

void install();

} // namespace ImagePages
