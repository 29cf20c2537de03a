/*
 * Maps a model name through the catalogue to the id of the first built-in engine whose kind
 * matches the catalogue row's engine.
 */
#include "core/service/BuiltinEngines.h"

#include "core/config/Engine.h"
#include "core/config/ModelCatalog.h"

namespace BuiltinEngines {

std::optional<QString> idForModel(const std::optional<QString> &model)
{
    if (!model)
        return std::nullopt;
    const std::optional<CatalogModel> row = CatalogModel::find(*model);
    if (!row)
        return std::nullopt;
    // When several built-ins share a kind, the earliest in builtIns order wins.
    for (const Engine &engine : Engine::builtIns()) {
        if (engine.kind == row->engine)
            return engine.id;
    }
    return std::nullopt;
}

} // namespace BuiltinEngines
