#pragma once

#include "core/app/AppCore.h"
#include "core/service/JobStore.h"
#include "core/service/ServiceHost.h"

#include <memory>

// Options of a job store for tests: no model moved.
inline JobStore::Options quietStore()
{
    JobStore::Options options;
    options.migrateTextModel = false;
    return options;
}

// A host of `store` answering through `handlers`, with its server started
// on 127.0.0.1 and `server.port`.
inline std::unique_ptr<ServiceHost> quietHost(JobStore *store, ServiceHost::Handlers handlers = {})
{
    auto host = std::make_unique<ServiceHost>(store, std::move(handlers), ServiceHost::Options{true});
    host->startServer();
    return host;
}

// Options of the application's core for tests: a quiet store, no leftover
// engines ended, no server.
inline AppCore::Options quietCore()
{
    AppCore::Options options;
    options.store = quietStore();
    options.endLeftovers = false;
    options.startServer = false;
    options.listenLocalOnly = true;
    return options;
}
