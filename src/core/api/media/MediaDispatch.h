#pragma once

#include "core/config/Engine.h"
#include "core/config/Role.h"
#include "core/net/HttpRequest.h"
#include "core/net/HttpResponse.h"
#include "core/gateway/RequestContext.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class JobStore;

// Where an image, speech, transcription or music request is served: along
// its role's fallback chain, at another Tessro (the whole request forwarded)
// or here with the first role whose engine can take it.
namespace MediaDispatch {

// What the walk asks of the world; the dispatcher fills in the relay to
// another Tessro, tests replace both.
struct Walk {
    // GET <base>/health answers 200 within 2 seconds.
    std::function<QCoro::Task<bool>(Engine)> isReachable;
    // Forwards the request to another Tessro and returns its answer (logged there).
    std::function<QCoro::Task<HttpResponse>(HttpRequest, Engine, Role, QString client, QPointer<JobStore>, QString kind,
                                            RequestContext)>
        relay;
    // The chain of a role that balances, by ascending load.
    std::function<QCoro::Task<QList<Role>>(QList<Role>, QPointer<JobStore>, QPointer<TextSlots>)> orderedByLoad;
    // Whether the engine is absent here: a program of this computer that is
    // not installed (as every kind that cannot be here). Unset: every engine is there.
    std::function<bool(const Engine &)> isAbsent;
};

// The walk with the engine-load probes of the service and the absence rule
// of this system filled in, no relay.
Walk defaultWalk();

// The outcome of the walk: another Tessro's answer for the client, or none
// and the role to serve the request with here.
struct Outcome {
    std::optional<HttpResponse> answer;
    Role role;
    // The role's engine is absent here (none can be, or it is not installed):
    // why nothing answers, for a 503 once the request itself was checked.
    std::optional<QString> noEngine;
};

// Walks the role's fallback chain (ordered by load when the role balances):
// another Tessro is forwarded to when it is the last candidate or answers its
// health route (its 502, 503, 504 and 508 let the walk go on); a role here is
// taken when it is the last candidate or its model is ready while the job
// queue has room. A walk without a relay skips other Tessro instances.
// Throws ApiError::serviceEnding() when the store goes meanwhile.
QCoro::Task<Outcome> routeAlongFallbacks(HttpRequest request, Role role, QString client, QPointer<JobStore> store,
                                         QString kind, RequestContext context, Walk walk);

}  // namespace MediaDispatch
