#pragma once

#include <QString>

// What is on disk of the FLUX image program.
namespace FluxInstall {

// What the program's command line holds.
QString commandPattern();

} // namespace FluxInstall
