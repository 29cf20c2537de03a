/*
 * Collects role names by filtering the given roles on the engine each role resolves to. One loop
 * serves three predicates: engine id and model, engine kind and model id, or engine id alone.
 * Names keep the input order, and a name that appears twice in the input appears twice in the
 * result.
 */
#include "ui/pages/engines/ModelUsers.h"

#include "core/config/Role.h"

#include <functional>

namespace ModelUsers {

namespace {

QStringList namesWhere(const QList<Role> &roles, const std::function<bool(const Role &, const Engine &)> &keep)
{
    QStringList names;
    for (const Role &role : roles)
        if (keep(role, role.resolvedEngine()))
            names << role.name;
    return names;
}

} // namespace

QStringList ofModel(const QList<Role> &roles, const QString &engineId, const QString &model)
{
    return namesWhere(roles, [&](const Role &r, const Engine &e) { return e.id == engineId && r.model == model; });
}

QStringList ofCatalogModel(const QList<Role> &roles, EngineKind kind, const QString &modelId)
{
    return namesWhere(roles, [&](const Role &r, const Engine &e) { return e.kind == kind && r.model == modelId; });
}

QStringList ofEngine(const QList<Role> &roles, const QString &engineId)
{
    return namesWhere(roles, [&](const Role &, const Engine &e) { return e.id == engineId; });
}

} // namespace ModelUsers
