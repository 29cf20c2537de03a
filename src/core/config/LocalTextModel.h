#pragma once

#include "core/config/EngineKind.h"

#include <QList>
#include <QString>
#include <optional>

// A text model of the recommendation list under the name an engine that runs
// on this system loads it by: Ollama's library tag, LM Studio's model key.
// The recommendation list names models by their key and an MLX repository;
// Ollama and LM Studio on Linux load other files of the same model, so each
// gets its own name and size here (sources in docs/decisions/core-setup.md).
struct LocalTextModel {
    QString key;    // the recommendation list's key ("qwen/qwen3-4b")
    EngineKind engine = EngineKind::ollama;
    QString name;   // what the engine loads ("qwen3:4b")
    double gb = 0;  // the download's size
    bool vision = false;  // it reads images there, as the engine's library says of it

    bool operator==(const LocalTextModel &) const = default;

    static const QList<LocalTextModel> &all();
    // The entry of the list key for the engine kind; none when the table has none.
    static std::optional<LocalTextModel> find(EngineKind engine, const QString &key);
    // Whether the kind loads the list's text models by these names (Ollama, LM Studio).
    static bool loadsListModels(EngineKind engine);
    // The entry the engine kind loads by `name` (Ollama's ":latest" ignored); none for a model not in the table.
    static std::optional<LocalTextModel> named(EngineKind engine, const QString &name);
};
