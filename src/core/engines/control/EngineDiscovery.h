#pragma once

#include "core/config/Engine.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

// Model discovery for a configured engine: its model list, the occasions its
// models serve and whether it answers. The asynchronous ones send at most one
// request and never fail: every failure gives an empty list, nothing or false.
namespace EngineDiscovery {

using ModelEntry = nlohmann::ordered_json;

QCoro::Task<std::vector<ModelEntry>> listModels(Engine engine);
QCoro::Task<std::optional<QList<Occasion>>> detectCloudOccasions(Engine engine);
QCoro::Task<QStringList> availableModels(Engine engine, std::optional<Occasion> occasion);
QCoro::Task<bool> isAvailable(Engine engine);
// What an Ollama model does, as Ollama reports it (POST /api/show,
// "capabilities"): text for "completion", images read for "vision"; nothing
// when the engine does not say.
QCoro::Task<std::optional<QList<Occasion>>> ollamaModelOccasions(Engine engine, QString model);

struct Modalities {
    QSet<QString> inputs;
    QSet<QString> outputs;
};
Modalities modelModalities(const ModelEntry &entry);
QSet<Occasion> modelCapabilities(const ModelEntry &entry);

// Time-outs of a model list and of an availability probe, in milliseconds.
int listTimeoutMs(EngineKind kind);
int probeTimeoutMs(EngineKind kind);
// One time-out for both in place of the above (tests with silent engines);
// none restores them.
void setTimeoutForTesting(std::optional<int> ms);

} // namespace EngineDiscovery
