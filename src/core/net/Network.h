#pragma once

class QNetworkAccessManager;
class QString;
class QUrl;

namespace Network {

// The one network access manager of the calling thread (on the main thread:
// every https engine request, download and probe of the process), so
// connections and TLS sessions are shared. It follows no redirect: a request
// that may be redirected (downloads, public lists) sets its own policy.
QNetworkAccessManager &shared();

// Whether an address is one Tessro fetches: valid, with a host, http or https.
bool isWebAddress(const QUrl &url);

// Whether a status sends the asker elsewhere (3xx). Engines, services and other
// computers are never followed there: their key would go along.
bool isRedirect(int status);
// The error text of a redirect answer from `who` (an engine's or computer's name).
QString redirectRefusal(const QString &who, int status);

// Whether an answer of this content type may be handed on from another
// computer or service as it came: JSON, event streams, plain text and the
// media types of results (pictures, sound). Anything else (HTML, scripts,
// SVG) would be served from this service's own address.
bool isRelayableType(const QString &contentType);
// The error text for an answer of another type from `who`.
QString typeRefusal(const QString &who, const QString &contentType);

} // namespace Network
