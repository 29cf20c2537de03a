#pragma once

#include "core/service/JobStore.h"

// Options of a job store for tests: no leftover engines ended, no model moved,
// and the HTTP server only when asked (then on 127.0.0.1 and `server.port`).
inline JobStore::Options quietStore(bool serve = false)
{
    JobStore::Options options;
    options.startServer = serve;
    options.listenLocalOnly = true;
    options.endLeftovers = false;
    options.migrateTextModel = false;
    return options;
}
