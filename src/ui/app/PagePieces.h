#pragma once

#include "ui/app/Readiness.h"
#include "ui/widgets/WindowPieces.h"

#include <optional>

// The window's pieces as the frame is handed them by TessroApp (or a test):
// what every part shares, and what only the frame reads.
struct PagePieces : WindowPieces {
    // Whether an occasion can run now (none: Readiness::systemSource with engine control).
    std::optional<Readiness::Source> readiness;
};
