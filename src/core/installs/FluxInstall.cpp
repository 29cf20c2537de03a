/*
 * Gives the FLUX program's command-line text, used to recognise its process, and its port: 1237
 * unless TESSRO_FLUX_PORT sets another.
 */
#include "core/installs/FluxInstall.h"

#include "core/platform/EnvironmentPort.h"

namespace FluxInstall {

QString commandPattern() { return QStringLiteral("TessroFLUX --port"); }

int port() { return portFromEnvironment("TESSRO_FLUX_PORT", 1237); }

} // namespace FluxInstall
