#pragma once

#include "core/net/HttpServer.h"

// The service's advertisement in the local network: type "_tessro._tcp" with
// the TXT entries name, host, port and version. Read anew at every server start.
namespace Peers {

inline const QString serviceType = QStringLiteral("_tessro._tcp");

// This computer's service name (Settings::instanceName).
QString instanceName();
// The local host name followed by ".local"; "localhost" when there is none.
QString localHostName();
// The port for the TXT entry: `server.port` when it lies in 1 to 65535, else 1235.
int advertisedPort();
// The application's short version text, "?" when it has none.
QString appVersion();

BonjourService bonjourService();

} // namespace Peers
