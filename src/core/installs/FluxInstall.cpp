#include "core/installs/FluxInstall.h"

namespace FluxInstall {

QString commandPattern() { return QStringLiteral("TessroFLUX --port"); }

} // namespace FluxInstall
