#pragma once

#include "core/engines/control/EngineControl.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// What the Engines page knows of every engine at one moment: the controller's
// published maps and its installation and running questions, and the count of
// a local kind's complete catalogue models. Taken from the engine control
// handed to the page, or made by hand in tests.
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
