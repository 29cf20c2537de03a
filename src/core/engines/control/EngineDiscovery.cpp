// Model discovery: model lists, capabilities and availability probes.
#include "core/engines/control/EngineDiscovery.h"
#include "core/platform/JsonForms.h"
#include "core/config/ModelCatalog.h"
#include "core/config/Settings.h"

#include "core/installs/TextEngineInstall.h"
#include "core/installs/MusicInstall.h"
#include "core/installs/AudioInstall.h"

#include "core/net/BoundedReply.h"
#include "core/net/Network.h"

#include <QCoroNetworkReply>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThreadStorage>
#include <QUrl>
#include <atomic>
#include <memory>

using json = nlohmann::ordered_json;

namespace {

// The kinds whose models are listed over HTTP (lmStudio, ollama, omlx, tessro, cloud).
bool listsOverHttp(EngineKind kind)
{
    // Bit n of the mask marks kind n. Kinds outside 0 to 9 give false without shifting.
    constexpr unsigned mask = 0x24E;
    const int n = int(kind);
    return n >= 0 && n < 10 && (mask >> n) & 1u;
}

// GET apiBase + "models" with the engine's headers. Only http and https are
// fetched. Gives the status (0 without an HTTP answer) and, when asked, the body.
QCoro::Task<std::pair<int, QByteArray>> getModels(Engine engine, int timeoutMs, bool readBody)
{
    // "models" is appended without a slash of its own.
    const QUrl url(engine.apiBase() + QStringLiteral("models"), QUrl::StrictMode);
    // An invalid URL, a missing host or any other scheme gives status 0 without a request being
    // sent.
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https")))
        co_return std::pair<int, QByteArray>{0, QByteArray()};
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    engine.authorize(request);
    // A list beyond its limit is not read further: it counts as no answer.
    const BoundedReply read = co_await BoundedReply::send(Network::shared(), request, std::nullopt, JsonForms::maxModelListBytes);
    // An oversized body, a cancelled transfer (which includes the transfer timeout) or no HTTP
    // status all come back as status 0, the same as no answer.
    if (read.tooLarge || read.error == QNetworkReply::OperationCanceledError || read.status == 0)
        co_return std::pair<int, QByteArray>{0, QByteArray()};
    // The body is passed on only when asked for, so availability probes don't carry it.
    co_return std::pair<int, QByteArray>{read.status, readBody ? read.body : QByteArray()};
}

QSet<QString> stringSet(const json &value)
{
    QSet<QString> out;
    // A non-array gives an empty set rather than an error.
    if (!value.is_array())
        return out;
    for (const auto &e : value) {
        // A single non-string element discards the whole set. For example, ["text", 3] gives {}.
        if (!e.is_string())
            return {};
        out.insert(QString::fromStdString(e.get<std::string>()));
    }
    return out;
}

std::optional<QString> stringField(const json &entry, const char *key)
{
    // A missing key, a non-object entry and a non-string value all give nothing alike.
    if (!entry.is_object())
        return std::nullopt;
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

QStringList idsOf(const std::vector<json> &entries)
{
    QStringList ids;
    // Entries without a string "id" are skipped; the others keep their order.
    for (const auto &e : entries)
        if (auto id = stringField(e, "id"))
            ids << *id;
    return ids;
}

QStringList withoutEmbed(QStringList ids, Qt::CaseSensitivity cs)
{
    // Any id containing "embed" is dropped. Installed text model names are compared
    // case-insensitively, and listed ids exactly.
    ids.removeIf([cs](const QString &id) { return id.contains(QStringLiteral("embed"), cs); });
    return ids;
}

} // namespace

namespace {
// Zero means no test time-out. Atomic so it can be set and read from different threads.
std::atomic<int> timeoutForTesting{0};
}

// Values are clamped to at least 1, so setTimeoutForTesting(0) gives 1 ms and not "none".
void EngineDiscovery::setTimeoutForTesting(std::optional<int> ms) { timeoutForTesting = ms ? std::max(1, *ms) : 0; }

int EngineDiscovery::listTimeoutMs(EngineKind kind)
{
    if (const int ms = timeoutForTesting)
        return ms;
    // Cloud engines get longer time-outs than local ones: 10 s against 4 s for lists, and 8 s
    // against 3 s for probes.
    return kind == EngineKind::cloud ? 10000 : 4000;
}

int EngineDiscovery::probeTimeoutMs(EngineKind kind)
{
    if (const int ms = timeoutForTesting)
        return ms;
    return kind == EngineKind::cloud ? 8000 : 3000;
}

QCoro::Task<std::vector<EngineDiscovery::ModelEntry>> EngineDiscovery::listModels(Engine engine)
{
    // Tessro's text engine is not asked over HTTP; each installed model name becomes an entry
    // shaped like the HTTP ones.
    if (engine.kind == EngineKind::tessroText) {
        std::vector<json> entries;
        for (const QString &name : TextEngineInstall::installedModelNames())
            entries.push_back(json{{"id", name.toStdString()}, {"object", "model"}, {"owned_by", "tessro"}});
        co_return entries;
    }
    if (!listsOverHttp(engine.kind))
        co_return std::vector<json>{};
    const auto [status, body] = co_await getModels(engine, listTimeoutMs(engine.kind), true);
    // Any status other than 200, status 0 included, gives an empty list.
    if (status != 200)
        co_return std::vector<json>{};
    json doc = JsonForms::parseOrDiscarded(body, JsonForms::maxModelListBytes);
    if (doc.is_discarded() || !doc.is_object())
        co_return std::vector<json>{};
    auto data = doc.find("data");
    if (data == doc.end() || !data->is_array())
        co_return std::vector<json>{};
    std::vector<json> entries;
    // One non-object entry discards the whole list, so callers only ever see object entries.
    for (auto &e : *data) {
        if (!e.is_object())
            co_return std::vector<json>{};
        entries.push_back(std::move(e));
    }
    co_return entries;
}

EngineDiscovery::Modalities EngineDiscovery::modelModalities(const ModelEntry &entry)
{
    Modalities m;
    if (!entry.is_object())
        return m;
    const json empty = json::object();
    auto arch = entry.find("architecture");
    // A missing or non-object "architecture" is read as an empty object, so the nested lookup
    // below simply finds nothing.
    const json &a = arch != entry.end() && arch->is_object() ? *arch : empty;
    auto pick = [&](const char *key) {
        auto top = entry.find(key);
        // A top-level key wins even when its value is not a string array. It then gives an empty
        // set, and the architecture object is not consulted.
        if (top != entry.end())
            return stringSet(*top);
        auto inner = a.find(key);
        return inner != a.end() ? stringSet(*inner) : QSet<QString>{};
    };
    m.inputs = pick("input_modalities");
    m.outputs = pick("output_modalities");
    return m;
}

QSet<Occasion> EngineDiscovery::modelCapabilities(const ModelEntry &entry)
{
    const auto type = stringField(entry, "model_type");
    const Modalities m = modelModalities(entry);
    // Entries that give neither a model_type nor any outputs are assumed to do text and vision.
    if (!type && m.outputs.isEmpty())
        return {Occasion::text, Occasion::vision};
    QSet<Occasion> caps;
    const bool video = m.outputs.contains(QStringLiteral("video"));
    // Image is chosen by model_type "image_generation", or by an "image" output when there is no
    // "video" output.
    if (type == QStringLiteral("image_generation") || (type != QStringLiteral("image_generation") && m.outputs.contains(QStringLiteral("image")) && !video))
        caps.insert(Occasion::image);
    const QString description = stringField(entry, "description").value_or(QString()).toLower();
    const auto id = stringField(entry, "id");
    // Speech needs an audio output, no video, an id containing "tts" and a description mentioning
    // text-to-speech or chat completion. For example, id "Kokoro-TTS" with description
    // "Text-to-Speech model" and outputs ["audio"] gives speech.
    if (m.outputs.contains(QStringLiteral("audio")) && !video && id && id->toLower().contains(QStringLiteral("tts"))
        && (description.contains(QStringLiteral("text-to-speech")) || description.contains(QStringLiteral("chat completion"))))
        caps.insert(Occasion::speech);
    // A model_type decides text on its own: only "text_generation" counts, whatever the outputs.
    // Without a type, a "text" output decides.
    const bool text = type ? *type == QStringLiteral("text_generation") : m.outputs.contains(QStringLiteral("text"));
    if (text) {
        caps.insert(Occasion::text);
        // Empty inputs count as able to read images. For example, outputs ["text"] and no inputs
        // give text and vision.
        if (m.inputs.contains(QStringLiteral("image")) || m.inputs.isEmpty())
            caps.insert(Occasion::vision);
    }
    return caps;
}

QCoro::Task<std::optional<QList<Occasion>>> EngineDiscovery::detectCloudOccasions(Engine engine)
{
    if (engine.kind != EngineKind::cloud)
        co_return std::nullopt;
    const auto entries = co_await listModels(engine);
    // An empty or failed list gives nothing, never an empty list; that comes only when models were
    // listed but none showed an occasion.
    if (entries.empty())
        co_return std::nullopt;
    QSet<Occasion> all;
    for (const auto &e : entries)
        all.unite(modelCapabilities(e));
    QList<Occasion> out;
    // The result is in this fixed order, whatever order the models listed them in.
    for (Occasion o : {Occasion::text, Occasion::vision, Occasion::image, Occasion::speech})
        if (all.contains(o))
            out << o;
    co_return out;
}

QCoro::Task<QStringList> EngineDiscovery::availableModels(Engine engine, std::optional<Occasion> occasion)
{
    switch (engine.kind) {
    case EngineKind::tessroText: co_return withoutEmbed(TextEngineInstall::installedModelNames(), Qt::CaseInsensitive);
    case EngineKind::lmStudio:
    case EngineKind::ollama:
    case EngineKind::omlx: co_return withoutEmbed(idsOf(co_await listModels(engine)), Qt::CaseSensitive);
    case EngineKind::tessro: {
        // Another computer lists its roles; a role's name is what is sent as the model.
        QStringList ids;
        for (const auto &e : co_await listModels(engine)) {
            // An entry whose "type" is missing or not "role" is skipped, since an absent field
            // never equals "role".
            if (stringField(e, "type") != QStringLiteral("role"))
                continue;
            // With an occasion asked for, only roles whose "occasion" string equals its raw value
            // are kept; a missing occasion field drops the role.
            if (occasion && stringField(e, "occasion") != Occasions::rawValue(*occasion))
                continue;
            if (auto id = stringField(e, "id"))
                ids << *id;
        }
        co_return ids;
    }
    case EngineKind::cloud: {
        const QList<Occasion> served = engine.servedOccasions();
        std::vector<json> kept;
        for (auto &e : co_await listModels(engine)) {
            bool keep = true;
            if (occasion) {
                // Models that say what they do are judged by their own capabilities. The rest fall
                // back to the occasions configured as served by the engine.
                if (e.contains("model_type") || !modelModalities(e).outputs.isEmpty())
                    keep = modelCapabilities(e).contains(*occasion);
                else
                    keep = served.contains(*occasion);
            }
            if (keep)
                kept.push_back(std::move(e));
        }
        co_return withoutEmbed(idsOf(kept), Qt::CaseSensitive);
    }
    default: {
        // The remaining local kinds list their downloaded catalogue models, in catalogue order.
        QStringList ids;
        for (const CatalogModel &m : CatalogModel::all())
            if (m.engine == engine.kind && CatalogModel::isDownloaded(m))
                ids << m.id;
        co_return ids;
    }
    }
}

QCoro::Task<std::optional<QList<Occasion>>> EngineDiscovery::ollamaModelOccasions(Engine engine, QString model)
{
    QString base = engine.baseURL;
    while (base.endsWith(u'/'))
        base.chop(1);
    const QUrl url(base + QStringLiteral("/api/show"), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https")))
        co_return std::nullopt;
    QNetworkRequest request(url);
    request.setTransferTimeout(listTimeoutMs(engine.kind));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    engine.authorize(request);
    // The request body is {"model": <model>} as JSON, sent as a POST through BoundedReply.
    const QByteArray body = QByteArray::fromStdString(json{{"model", model.toStdString()}}.dump());
    const BoundedReply read = co_await BoundedReply::send(Network::shared(), request, body, JsonForms::maxModelListBytes);
    // Unlike getModels, this does not check for a cancelled transfer separately; any status other
    // than 200 gives nothing.
    if (read.tooLarge || read.status != 200)
        co_return std::nullopt;
    const json doc = JsonForms::parseOrDiscarded(read.body, JsonForms::maxModelListBytes);
    if (doc.is_discarded() || !doc.is_object())
        co_return std::nullopt;
    const auto capabilities = doc.find("capabilities");
    if (capabilities == doc.end() || !capabilities->is_array())
        co_return std::nullopt;
    // A capabilities array holding any non-string gives an empty set, and so an empty list rather
    // than nothing.
    const QSet<QString> said = stringSet(*capabilities);
    QList<Occasion> occasions;
    if (said.contains(QStringLiteral("completion")))
        occasions << Occasion::text;
    if (said.contains(QStringLiteral("vision")))
        occasions << Occasion::vision;
    co_return occasions;
}

QCoro::Task<bool> EngineDiscovery::isAvailable(Engine engine)
{
    switch (engine.kind) {
    case EngineKind::tessroText: co_return TextEngineInstall::isInstalled();
    case EngineKind::flux: {
        // The flux program must be a regular, executable file; a missing path gives false.
        const QFileInfo program(fluxExecutablePath());
        co_return program.isFile() && program.isExecutable();
    }
    case EngineKind::mlxAudio: co_return AudioInstall::isPackageInstalled();
    case EngineKind::aceStep: co_return MusicInstall::aceStepInstalled();
    case EngineKind::stableAudio: co_return MusicInstall::stableAudioInstalled();
    default: {
        // Other kinds are probed by their model list, without the body, and count as available
        // only on status 200.
        const auto [status, body] = co_await getModels(engine, probeTimeoutMs(engine.kind), false);
        co_return status == 200;
    }
    }
}
