#pragma once

#include <QString>

// What is on disk of the FLUX image program.
namespace FluxInstall {

// What the program's command line holds.
QString commandPattern();

// The program's port on 127.0.0.1: 1237 (TESSRO_FLUX_PORT replaces it).
int port();

} // namespace FluxInstall
