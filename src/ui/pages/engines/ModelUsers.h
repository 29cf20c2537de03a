#pragma once

#include "core/config/Engine.h"

#include <QList>
#include <QString>
#include <QStringList>

struct Role;

// The names of the roles, in stored order, that depend on an engine or on
// one of its models: a role counts when the engine that serves it (the one it
// names when that one serves its occasion, else its occasion's default) is the
// engine in question and, where a model is given, its model equals the name
// exactly (letter case included).
namespace ModelUsers {

// Roles served by the engine (by id) whose model is `model`.
QStringList ofModel(const QList<Role> &roles, const QString &engineId, const QString &model);
// Roles served by an engine of the kind whose model is the catalogue model's id.
QStringList ofCatalogModel(const QList<Role> &roles, EngineKind kind, const QString &modelId);
// Roles served by the engine (by id), whatever their model.
QStringList ofEngine(const QList<Role> &roles, const QString &engineId);

} // namespace ModelUsers
