/*
 * Chooses the role along a role's fallback chain that serves a media request. routeAlongFallbacks
 * walks the chain, optionally reordered by load, and returns either a relayed answer or the role
 * whose local engine should take the job. Walk bundles the checks as replaceable functions;
 * defaultWalk fills the load and installation checks but sets no relay, so with it, relayed
 * candidates are skipped.
 */
#include "core/api/media/MediaDispatch.h"
#include "core/config/EnginePlatform.h"
#include "core/engines/control/EngineControl.h"
#include "core/gateway/ApiError.h"
#include "core/service/EngineLoad.h"
#include "core/service/JobStore.h"

namespace MediaDispatch {

Walk defaultWalk()
{
    Walk walk;
    walk.isReachable = &EngineLoad::isReachable;
    walk.orderedByLoad = &EngineLoad::orderedByLoad;
    // A program of this computer that is not installed (none of the kinds that
    // cannot be here is, unless put there by hand).
    walk.isAbsent = [](const Engine &engine) {
        // Only a definite "not installed" counts; an unknown answer (nullopt) keeps the engine in
        // the walk.
        return !EngineKinds::isReachedByURL(engine.kind) && engine.isOnThisMac()
               && EngineControl::isInstalled(engine) == std::optional<bool>(false);
    };
    return walk;
}

QCoro::Task<Outcome> routeAlongFallbacks(HttpRequest request, Role role, QString client, QPointer<JobStore> store,
                                         QString kind, RequestContext context, Walk walk)
{
    QList<Role> chain = role.fallbackChain();
    // With balance set, the load function reorders the chain before the walk.
    if (role.balance.value_or(false) && walk.orderedByLoad)
        chain = co_await walk.orderedByLoad(chain, store, context.textSlots);
    for (qsizetype i = 0; i < chain.size(); ++i) {
        if (!store)
            throw ApiError::serviceEnding();
        const Role &candidate = chain.at(i);
        const bool last = i == chain.size() - 1;
        const Engine engine = candidate.resolvedEngine();
        // An occasion without an engine here: the next one, else why nothing answers.
        if (walk.isAbsent && walk.isAbsent(engine)) {
            if (last)
                co_return Outcome{std::nullopt, candidate, EngineKinds::noEngineYet(candidate.occasion)};
            continue;
        }
        if (engine.kind == EngineKind::tessro) {
            if (!walk.relay)
                continue;
            // A relayed candidate that is not last must first pass a reachability check; the last
            // one is tried anyway.
            if (!last) {
                bool reachable = false;
                if (walk.isReachable)
                    reachable = co_await walk.isReachable(engine);
                if (!reachable)
                    continue;
            }
            HttpResponse answer = co_await walk.relay(request, engine, candidate, client, store, kind, context);
            const int status = answer.status;
            // 502, 503, 504 or 508 from a non-last candidate moves on to the next; the last
            // candidate's answer is returned whatever its status, paired with the original role.
            if (!last && (status == 502 || status == 503 || status == 504 || status == 508))
                continue;
            co_return Outcome{std::move(answer), role};
        }
        if (!store)
            throw ApiError::serviceEnding();
        // A local candidate is taken when its model is ready and the queue has room; the last one
        // is taken regardless.
        if (last || (engine.isModelReady(candidate.model) && store->queuedCount() < JobStore::maxQueued))
            co_return Outcome{std::nullopt, candidate};
    }
    if (!store)
        throw ApiError::serviceEnding();
    // Reached only when the chain is empty or every candidate was skipped: no engine is chosen,
    // and the original role is returned.
    co_return Outcome{std::nullopt, role};
}

}  // namespace MediaDispatch
