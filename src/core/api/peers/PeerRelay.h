#pragma once

// Forwarding a whole task request to another Tessro (engine kind "tessro"):
// its key and the hop header go along, a background job is followed there,
// and image results wanted as links are stored here.

#include "core/gateway/RequestContext.h"
#include "core/config/Engine.h"
#include "core/config/Role.h"
#include "core/net/HttpRequest.h"
#include "core/net/HttpResponse.h"

#include <QPointer>
#include <QUuid>
#include <functional>
#include <qcoro/qcorotask.h>

class JobStore;

namespace PeerRelay {

struct Options {
    int pollIntervalMs = 1000;  // between polls of a background job
    int toleratedFailures = 60; // failed polls in a row that are survived; one more ends the job
};

// Largest answer handed on from another Tessro, as for request bodies; a
// larger one is refused with 502 and never read whole.
inline constexpr qint64 maxAnswerBytes = 64ll * 1024 * 1024;

// The task route of an occasion on the other Tessro.
QString peerTaskPath(Occasion occasion);

// Relays the request to the other Tessro and its answer back. Never fails.
QCoro::Task<HttpResponse> relayToPeer(HttpRequest request, Engine engine, Role role, QString callerName,
                                      QPointer<JobStore> store, QString kind, RequestContext context,
                                      Options options = {});

// A 200 image answer with every decodable "b64_json" stored here and replaced by its "url".
// Files are named "remote-" + the first 8 characters of a new UUID (`makeID`) + ".png"; a name
// that is already taken is never overwritten, another UUID is drawn instead. A picture that
// cannot be written whole throws ApiError 500 naming the disk (WholeFile::write) and removes
// the pictures this answer stored before it.
HttpResponse storeRelayedImages(const HttpResponse &answer, const HttpRequest &request, const QString &roleName,
                                const std::function<QUuid()> &makeID = &QUuid::createUuid);

}  // namespace PeerRelay
