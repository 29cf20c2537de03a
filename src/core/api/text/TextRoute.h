#pragma once

// The text route: explicit engine, role and fallback chain, loop guard,
// request log, text slot by priority, relay to the engine with timing headers.

#include "core/gateway/RequestContext.h"
#include "core/config/Engine.h"
#include "core/config/Occasion.h"
#include "core/config/Role.h"
#include "core/net/HttpRequest.h"
#include "core/net/HttpResponse.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <optional>
#include <qcoro/qcorotask.h>

#include "core/service/RequestLog.h"
#include "core/service/TextSlots.h"

#include <memory>

class JobStore;

namespace TextRoute {

// Serves POST /text/generate (path "chat/completions", occasion text),
// POST /image/recognize (occasion vision) and every other "/v1/<path>".
// Throws ApiError for a refused request; the dispatcher makes it the answer.
QCoro::Task<HttpResponse> runTextRoute(HttpRequest request, QString callerName, QPointer<JobStore> store,
                                       QString path, Occasion occasion, RequestContext context);


// The end of one relayed text request: gives the slot back through its lease
// (the work time runs from the grant, on the slots' clock), then stores
// answer, error and status, in the same call (on the main thread). Meant to be
// called once: TextGateway::send hands it on through a call-once holder, so
// every path reports exactly once; a path that never reports (the request
// dropped) still gives the slot back when the last copy of the lease goes.
struct FinishTextRequest {
    QPointer<RequestLog> log;
    std::shared_ptr<TextSlotLease> lease;
    QUuid entry;
    bool allowsContent = true;
    std::shared_ptr<void> relaying;  // the request id counts as relayed while the request lives
    void operator()(int status, std::optional<QString> note, std::optional<QString> answer,
                    std::optional<QString> error) const;
};

}  // namespace TextRoute
