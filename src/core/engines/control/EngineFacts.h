#pragma once

#include "core/engines/control/EngineControl.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// What engine control knows of every engine at one moment: its published
// maps and its installation and running questions, and the count of a local
// kind's complete catalogue models. The Engines and Dienst pages take it from
// the engine control they were handed; tests make it by hand.
struct EngineFacts {
    QHash<QString, EngineControl::Activity> activity;
    QHash<QString, QString> errors;
    QHash<QString, bool> reachable;
    QHash<QString, QStringList> models;
    std::function<std::optional<bool>(const Engine &)> isInstalled;
    std::function<bool(const Engine &)> isRunning;
    std::function<int(EngineKind)> localModelCount;

    std::optional<bool> reachability(const QString &id) const;

    static EngineFacts of(const EngineControl &control);
};
