#pragma once

#include "StorePieces.h"
#include "TestEnv.h"
#include "core/service/JobStore.h"
#include "core/service/JobStoreClock.h"

#include <QCoreApplication>
#include <qcoro/qcorotask.h>
#include <memory>

// One isolated store: its own XDG folders, a manual clock, and the request log
// and text slots beside it (a server, where a test needs one, is a ServiceHost
// of its own).
struct StoreFixture {
    TestEnv env;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<StorePieces> pieces;
    std::unique_ptr<JobStore> store;

    explicit StoreFixture(bool make = true)
    {
        if (make)
            makeStore();
    }
    // A new store with a new log and new slots, as at a new start, on
    // `engines` (idle ones when none are given).
    JobStore &makeStore(std::shared_ptr<LocalEngines> engines = {})
    {
        store.reset();
        pieces = std::make_unique<StorePieces>(clock, std::move(engines));
        store = std::make_unique<JobStore>(pieces->storeOptions());
        // As the dispatcher does: the job file is taken in before the test reads the store.
        QCoro::waitFor(store->whenLoaded());
        return *store;
    }
    RequestLog &log() { return pieces->log; }
    TextSlots &textSlots() { return pieces->textSlots; }
    // Lets resumed callers run (they resume on the next turn of the event loop).
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();
    }
};
