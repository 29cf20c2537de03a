#pragma once

#include <functional>

class QObject;

// Many change notices that arrive together (a job's progress, a selection, a
// streamed line) become one call: the returned function may be called any
// number of times; `action` then runs once on the next turn of the event loop.
// Nothing runs once `context` is gone.
std::function<void()> oncePerTurn(QObject *context, std::function<void()> action);
