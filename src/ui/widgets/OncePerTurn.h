#pragma once

#include <functional>

class QObject;

// Many change notices that arrive together (a job's progress, a selection, a
// streamed line) become one call: the returned function may be called any
// number of times; `action` then runs once on the next turn of the event loop.
// Nothing runs once `context` is gone.
std::function<void()> oncePerTurn(QObject *context, std::function<void()> action);

// For notices that may come thousands of times a second (the request log, the
// text slots under load): like oncePerTurn, but `action` runs at most once per
// `intervalMs`. The first notice after a quiet interval runs on the next turn;
// later ones within the interval become one run at its end, so the view's cost
// does not grow with the rate of requests.
std::function<void()> atMostEvery(QObject *context, int intervalMs, std::function<void()> action);

// The interval the views of fast-changing store state use.
constexpr int liveRefreshMs = 100;
