#pragma once

#include "core/config/Engine.h"

// A configured engine for the Engines page's tests.
inline Engine engine(const QString &id, const QString &name, EngineKind kind, const QString &url = {})
{
    Engine e;
    e.id = id;
    e.name = name;
    e.kind = kind;
    e.baseURL = url;
    return e;
}
