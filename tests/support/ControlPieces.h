#pragma once

#include "QuietStore.h"
#include "StorePieces.h"
#include "core/engines/control/EngineControl.h"
#include "core/service/JobStore.h"

#include <memory>

// Engine control as the application core makes it: with a store of its own
// and the store's pieces (idle local engines unless the test brings its own)
// and the installers the test hands (none: those installs fail with their
// texts). Made after the store and gone before it, as in the core.
struct ControlPieces {
    explicit ControlPieces(EngineControl::Installers installers = {}, std::shared_ptr<LocalEngines> engines = {},
                           std::shared_ptr<StoreClock> clock = {})
        : pieces(std::move(clock), std::move(engines))
        , store(pieces.storeOptions(quietStore()))
        , control(store, *pieces.engines, std::move(installers))
    {
    }

    StorePieces pieces;
    JobStore store;
    EngineControl control;
};
