#pragma once

class QNetworkAccessManager;
class QUrl;

namespace Network {

// The one network access manager of the calling thread (on the main thread:
// every https engine request, download and probe of the process), so
// connections and TLS sessions are shared.
QNetworkAccessManager &shared();

// Whether an address is one Tessro fetches: valid, with a host, http or https.
bool isWebAddress(const QUrl &url);

} // namespace Network
