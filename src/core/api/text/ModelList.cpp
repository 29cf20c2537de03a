/*
 * Builds the JSON answer of the model list: each configured role as a model entry, then the models
 * listed by every text engine with that engine's id, then each engine (other than the built-in
 * Tessro kind) with its location, occasions and models. modelListDocument awaits engineModels and
 * then modelListEngines in turn. Each of those walks Settings::engines() in order and awaits one
 * engine's listing before asking the next, so engines are queried one at a time. Each engine is
 * copied and given the request id before it is asked. Cloud listings are filtered by occasion in
 * cloudModels, and other engines' model names are sorted with the natural collator.
 */
#include "core/engines/control/EngineDiscovery.h"
#include "core/api/text/ModelList.h"

#include "core/platform/NaturalOrder.h"
#include "core/config/EnginePlatform.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"

#include <QCollator>
#include <QLocale>
#include <QUrl>

namespace ModelList {

namespace {

// Only these kinds have their models added to "data" by engineModels; every other kind appears
// only under "engines".
bool isTextEngine(EngineKind kind)
{
    return kind == EngineKind::tessroText || kind == EngineKind::lmStudio || kind == EngineKind::ollama
           || kind == EngineKind::omlx || kind == EngineKind::cloud;
}

// The raw string value of each occasion, kept in the list's order.
json occasionNames(const QList<Occasion> &occasions)
{
    json names = json::array();
    for (Occasion o : occasions)
        names.push_back(Occasions::rawValue(o).toStdString());
    return names;
}

// The list is taken by value, sorted with the collator from naturalCollator, and returned.
QStringList sortedNatural(QStringList names)
{
    const QCollator collator = naturalCollator();
    std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    return names;
}

// Entries that are not objects or lack a string "id" are dropped. Each kept entry carries the
// subset of text, vision, image and speech it serves.
QCoro::Task<json> cloudModels(Engine engine)
{
    json models = json::array();
    auto listing = EngineDiscovery::listModels(engine);
    const std::vector<json> entries = co_await std::move(listing);
    const QList<Occasion> candidates{Occasion::text, Occasion::vision, Occasion::image, Occasion::speech};
    for (const auto &entry : entries) {
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string())
            continue;
        const EngineDiscovery::Modalities modalities = EngineDiscovery::modelModalities(entry);
        QList<Occasion> taken;
        // An entry that states a model_type or any output modality is judged by its own
        // capabilities. Any other entry takes the engine's manual occasions, or its configured
        // occasions when there are no manual ones, and with neither it serves nothing.
        if (entry.contains("model_type") || !modalities.outputs.isEmpty()) {
            const QSet<Occasion> capabilities = EngineDiscovery::modelCapabilities(entry);
            for (Occasion o : candidates)
                if (capabilities.contains(o))
                    taken << o;
        } else {
            const auto chosen = engine.manualOccasions ? engine.manualOccasions : engine.occasions;
            if (chosen)
                for (Occasion o : candidates)
                    if (chosen->contains(o))
                        taken << o;
        }
        // A model that serves none of the four candidate occasions is left out of the list
        // entirely.
        if (taken.isEmpty())
            continue;
        // accepts_images depends only on the input modalities, not on whether vision was among the
        // occasions taken.
        models.push_back({{"id", entry["id"]},
                          {"occasions", occasionNames(taken)},
                          {"accepts_images", modalities.inputs.contains(QStringLiteral("image"))}});
    }
    co_return models;
}

}  // namespace

// The role's name becomes the model id, and its occasion decides the endpoint path shown.
json roleModelEntry(const Role &role)
{
    // An occasion whose engine cannot be here names neither it nor its model.
    const bool hasEngine = EngineKinds::existsHere(role.resolvedEngine());
    json entry{{"id", role.name.toStdString()},
               {"object", "model"},
               {"owned_by", "tessro"},
               {"type", "role"},
               {"occasion", Occasions::rawValue(role.occasion).toStdString()},
               {"endpoint", Occasions::routePath(role.occasion).toStdString()},
               {"target", hasEngine ? role.model.toStdString() : std::string()},
               {"defaults", role.presetSummary().toStdString()}};
    // "description" appears only when the role has a note.
    if (role.note)
        entry["description"] = role.note->toStdString();
    // The missing-engine notice takes precedence, so a music role without an engine never gets the
    // MiniMax notice.
    if (!hasEngine)
        entry["notice"] = EngineKinds::noEngineYet(role.occasion).toStdString();
    else if (role.occasion == Occasion::music && role.model.contains(QLatin1String("MiniMax"), Qt::CaseInsensitive))
        entry["notice"] = "Musik erzeugt mit MiniMax-Music3";
    // Speech roles list the names of all configured voices, in the order of the settings.
    if (role.occasion == Occasion::speech) {
        json voices = json::array();
        for (const Voice &voice : Settings::voices())
            voices.push_back(voice.name.toStdString());
        entry["voices"] = voices;
    }
    return entry;
}

// A cloud engine is "provider" unless its provider flag is explicitly false, because an unset flag
// counts as true through value_or.
QString location(const Engine &engine)
{
    if (engine.kind == EngineKind::cloud && engine.provider.value_or(true))
        return QStringLiteral("provider");
    if (EngineKinds::isReachedByURL(engine.kind)) {
        const QUrl url(engine.baseURL);
        const QString host = url.host();
        return (url.isValid() && (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1")))
                   ? QStringLiteral("this_mac")
                   : QStringLiteral("other_computer");
    }
    // Every other kind runs on this computer.
    return QStringLiteral("this_mac");
}

// Only text kinds that can exist here are asked. Non-object entries are dropped, and each
// remaining entry's "engine" is set to the engine id, overwriting any value the listing gave.
QCoro::Task<std::vector<json>> engineModels(QString requestID)
{
    std::vector<json> entries;
    for (Engine engine : Settings::engines()) {
        if (!isTextEngine(engine.kind) || !EngineKinds::existsHere(engine))
            continue;
        // The loop variable is a copy, so setting the request id leaves the configured engine
        // untouched.
        engine.requestID = requestID;
        auto listing = EngineDiscovery::listModels(engine);
        std::vector<json> listed = co_await std::move(listing);
        for (json entry : listed) {
            if (!entry.is_object())
                continue;
            entry["engine"] = engine.id.toStdString();
            entries.push_back(std::move(entry));
        }
    }
    co_return entries;
}

QCoro::Task<std::vector<json>> modelListEngines(QString requestID)
{
    std::vector<json> list;
    for (Engine engine : Settings::engines()) {
        // The built-in Tessro kind and engines that cannot exist here are not listed.
        if (engine.kind == EngineKind::tessro || !EngineKinds::existsHere(engine))
            continue;
        engine.requestID = requestID;
        json entry{{"id", engine.id.toStdString()},
                   {"name", engine.name.toStdString()},
                   {"kind", EngineKinds::rawValue(engine.kind).toStdString()},
                   {"location", location(engine).toStdString()},
                   {"occasions", occasionNames(engine.servedOccasions())}};
        json models = json::array();
        if (engine.kind == EngineKind::cloud) {
            // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
            auto listing = cloudModels(engine);
            models = co_await std::move(listing);
        } else {
            // Non-cloud engines give plain names, which are sorted before being turned into
            // entries.
            auto listing = EngineDiscovery::availableModels(engine, std::nullopt);
            QStringList available = co_await std::move(listing);
            const QStringList names = sortedNatural(std::move(available));
            for (const QString &name : names) {
                // Every model of a flux engine is marked as serving images, accepting images and
                // taking at most three of them.
                if (engine.kind == EngineKind::flux)
                    models.push_back({{"id", name.toStdString()},
                                      {"occasions", json::array({"image"})},
                                      {"accepts_images", true},
                                      {"max_images", 3}});
                else
                    models.push_back({{"id", name.toStdString()}});
            }
        }
        entry["models"] = std::move(models);
        list.push_back(std::move(entry));
    }
    co_return list;
}

// Roles come first in "data", followed by the engines' models; "engines" is a separate top-level
// array.
QCoro::Task<HttpResponse> modelListDocument(QString requestID)
{
    json data = json::array();
    for (const Role &role : Settings::roles())
        data.push_back(roleModelEntry(role));
    auto listingModels = engineModels(requestID);
    std::vector<json> models = co_await std::move(listingModels);
    for (auto &entry : models)
        data.push_back(std::move(entry));
    json engines = json::array();
    auto listingEngines = modelListEngines(requestID);
    std::vector<json> engineList = co_await std::move(listingEngines);
    for (auto &entry : engineList)
        engines.push_back(std::move(entry));
    const json document{{"object", "list"}, {"data", std::move(data)}, {"engines", std::move(engines)}};
    // The document is always answered with status 200.
    co_return HttpResponse::json(QByteArray::fromStdString(document.dump()), 200);
}

}  // namespace ModelList
