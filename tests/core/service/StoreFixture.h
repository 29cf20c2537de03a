#pragma once

#include "TestEnv.h"
#include "core/service/JobStore.h"
#include "core/service/JobStoreClock.h"

#include <QCoreApplication>
#include <qcoro/qcorotask.h>
#include <memory>

// One isolated store: its own XDG folders and a manual clock (a server, where a
// test needs one, is a ServiceHost of its own).
struct StoreFixture {
    TestEnv env;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<JobStore> store;

    explicit StoreFixture(bool make = true)
    {
        if (make)
            makeStore();
    }
    JobStore &makeStore()
    {
        store.reset();
        JobStore::Options options;
        options.clock = clock;
        store = std::make_unique<JobStore>(options);
        // As the dispatcher does: the job file is taken in before the test reads the store.
        QCoro::waitFor(store->whenLoaded());
        return *store;
    }
    // Lets resumed callers run (they resume on the next turn of the event loop).
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();
    }
};
