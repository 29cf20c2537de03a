#pragma once

#include "core/gateway/RequestContext.h"
#include "core/service/JobStore.h"
#include "core/service/JobStoreClock.h"
#include "core/service/LocalEngines.h"
#include "core/service/RequestLog.h"
#include "core/service/ServicePieces.h"
#include "core/service/TextSlots.h"

#include <memory>

// What the application core makes beside its store, for a test that builds a
// store, a dispatcher or a route of its own: the request log and the text
// slots on one clock, and the local engines (idle ones unless the test brings
// its own). Made before the store and gone after it, as in the core.
struct StorePieces {
    explicit StorePieces(std::shared_ptr<StoreClock> storeClock = {}, std::shared_ptr<LocalEngines> own = {})
        : clock(storeClock ? std::move(storeClock) : StoreClock::system())
        , log(clock)
        , textSlots(clock, &log)
        , engines(own ? std::move(own) : std::make_shared<LocalEngines>())
    {
    }

    std::shared_ptr<StoreClock> clock;
    RequestLog log;
    TextSlots textSlots;
    std::shared_ptr<LocalEngines> engines;

    // `options` with this clock and these pieces: what the store works with.
    JobStore::Options storeOptions(JobStore::Options options = {})
    {
        options.clock = clock;
        options.requestLog = &log;
        options.textSlots = &textSlots;
        options.engines = engines.get();
        return options;
    }
    // The pieces as the core hands them to its dispatcher.
    ServicePieces service() { return {&log, &textSlots, engines.get()}; }
    // `context` as the dispatcher hands it to a route: with these pieces.
    RequestContext served(RequestContext context = {})
    {
        context.requestLog = &log;
        context.textSlots = &textSlots;
        context.localEngines = engines.get();
        return context;
    }
};
