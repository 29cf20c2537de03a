#pragma once

// Pairing from a test: the engine or the error. (QCoro::waitFor would not
// return from a task that throws.)

#include "core/api/peers/Pairing.h"
#include "core/config/Engine.h"

#include <optional>
#include <qcoro/qcorotask.h>

struct PairOutcome {
    std::optional<Engine> engine;
    std::optional<Peers::PairError> error;
};

inline QCoro::Task<PairOutcome> tryPair(QString base)
{
    PairOutcome outcome;
    try {
        Engine engine = co_await Peers::pair(base);
        outcome.engine = std::move(engine);
    } catch (const Peers::PairError &error) {
        outcome.error = error;
    }
    co_return outcome;
}
