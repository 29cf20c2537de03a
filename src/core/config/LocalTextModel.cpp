/*
 * Holds a fixed table that pairs recommendation-list keys with the name and download size each of
 * two engine kinds uses for that model. The table is built once, on the first call. find looks a
 * model up by key and named looks it up by the engine's own name; both scan the table linearly and
 * return the first match. Each key occurs once per engine kind, so an engine and a key together
 * select at most one row.
 */
#include "core/config/LocalTextModel.h"

const QList<LocalTextModel> &LocalTextModel::all()
{
    // A function-local static, so the table is built once and its initialisation is thread-safe.
    static const QList<LocalTextModel> table = [] {
        // `vision` defaults to false, so only the rows that pass true are marked as reading
        // images.
        const auto row = [](const char *key, EngineKind engine, const char *name, double gb, bool vision = false) {
            return LocalTextModel{QString::fromUtf8(key), engine, QString::fromUtf8(name), gb, vision};
        };
        return QList<LocalTextModel>{
            // Ollama's library tags (ollama.com/library/<model>), sizes as listed there.
            row("qwen/qwen3.5-2b", EngineKind::ollama, "qwen3.5:2b", 2.7, true),
            row("qwen/qwen3-4b", EngineKind::ollama, "qwen3:4b", 2.5),
            row("google/gemma-3-12b", EngineKind::ollama, "gemma3:12b", 8.1, true),
            row("openai/gpt-oss-20b", EngineKind::ollama, "gpt-oss:20b", 14),
            row("qwen/qwen3-30b-a3b", EngineKind::ollama, "qwen3:30b", 19),
            row("qwen/qwen3-next-80b", EngineKind::ollama, "qwen3-next:80b", 50),
            row("openai/gpt-oss-120b", EngineKind::ollama, "gpt-oss:120b", 65),
            // LM Studio's model keys (lmstudio.ai/models/<key>); on Linux it
            // loads their GGUF files, of about the list's size.
            row("qwen/qwen3.5-2b", EngineKind::lmStudio, "qwen/qwen3.5-2b", 1.9, true),
            row("qwen/qwen3-4b", EngineKind::lmStudio, "qwen/qwen3-4b", 2.5),
            row("google/gemma-3-12b", EngineKind::lmStudio, "google/gemma-3-12b", 8.1, true),
            row("openai/gpt-oss-20b", EngineKind::lmStudio, "openai/gpt-oss-20b", 12.1),
            row("qwen/qwen3-30b-a3b", EngineKind::lmStudio, "qwen/qwen3-30b-a3b", 18.6),
            row("qwen/qwen3-next-80b", EngineKind::lmStudio, "qwen/qwen3-next-80b", 48.5),
            row("openai/gpt-oss-120b", EngineKind::lmStudio, "openai/gpt-oss-120b", 63.4),
        };
    }();
    return table;
}

std::optional<LocalTextModel> LocalTextModel::find(EngineKind engine, const QString &key)
{
    // Both the engine and the key must match. The same key has one row for ollama and one for
    // lmStudio, with different names and sizes.
    for (const LocalTextModel &model : all())
        if (model.engine == engine && model.key == key)
            return model;
    return std::nullopt;
}

bool LocalTextModel::loadsListModels(EngineKind engine)
{
    // These are exactly the two engine kinds that have rows in the table.
    return engine == EngineKind::ollama || engine == EngineKind::lmStudio;
}

std::optional<LocalTextModel> LocalTextModel::named(EngineKind engine, const QString &name)
{
    QString bare = name;
    // chop(7) removes exactly the seven characters of ":latest", so "qwen3:4b:latest" becomes
    // "qwen3:4b". The remaining comparison is exact and case-sensitive.
    if (bare.endsWith(QLatin1String(":latest")))
        bare.chop(7);
    for (const LocalTextModel &model : all())
        if (model.engine == engine && model.name == bare)
            return model;
    return std::nullopt;
}
