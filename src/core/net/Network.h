#pragma once

class QNetworkAccessManager;

namespace Network {

// The one network access manager of the main thread: every https engine
// request, download and probe of the process goes through it, so connections
// and TLS sessions are shared.
QNetworkAccessManager &shared();

} // namespace Network
