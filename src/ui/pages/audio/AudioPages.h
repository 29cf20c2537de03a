#pragma once

// Puts the Speech and Music pages into the main window in place of the shared
// order page. Called once at start-up, after the order pages are installed.
namespace AudioPages {

void install();

} // namespace AudioPages
