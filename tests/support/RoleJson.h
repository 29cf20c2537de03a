#pragma once

#include "core/platform/JsonForms.h"

#include <QUuid>
#include <nlohmann/json.hpp>

// A role as the settings keep it in "roles": a fresh id, its name, occasion
// and model, then the fields of `more` (engine, fallback, presets).
inline nlohmann::ordered_json storedRole(const char *name, const char *occasion, const char *model,
                                         nlohmann::ordered_json more = nlohmann::ordered_json::object())
{
    nlohmann::ordered_json role{{"id", JsonForms::uuidText(QUuid::createUuid()).toStdString()},
                                {"name", name},
                                {"occasion", occasion},
                                {"model", model}};
    for (auto it = more.begin(); it != more.end(); ++it)
        role[it.key()] = it.value();
    return role;
}

// The same with its engine's id.
inline nlohmann::ordered_json storedRole(const char *name, const char *occasion, const char *model, const char *engine,
                                         nlohmann::ordered_json more = nlohmann::ordered_json::object())
{
    more["engine"] = engine;
    return storedRole(name, occasion, model, std::move(more));
}
