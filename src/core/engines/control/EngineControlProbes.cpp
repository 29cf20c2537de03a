// Reachability of the engines, their models, and the key probe of remote services.
#include "core/engines/control/EngineDiscovery.h"
#include "core/engines/control/EngineControl.h"

#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/net/ApiText.h"
#include "core/net/HttpResponse.h"
#include "core/net/Network.h"
#include "core/service/JobStore.h"
#include "core/service/LocalEngines.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <initializer_list>

using json = nlohmann::ordered_json;

namespace {

// Phrases that mark a rejected key in an error message (lower case).
const char *const rejectionPhrases[] = {"api key", "api_key", "apikey", "unauthorized", "permission", "authentication"};
// Name parts of small, cheap models.
const char *const cheapNameParts[] = {"mini", "nano", "flash", "haiku", "lite", "small"};
// The order here fixes the order of occasions in each cloud model's list in refresh. Other
// occasions a model reports are not recorded.
const Occasion probedOccasions[] = {Occasion::text, Occasion::vision, Occasion::image, Occasion::speech};

// What a model the service does not describe makes, by its name: pictures,
// speech, transcripts (no occasion probed here) or else text with images read.
QSet<Occasion> occasionsByName(const QString &id)
{
    // The match ignores case and the first group that hits wins. For example, "gpt-4o-mini-tts"
    // contains "tts" and so gives speech, and "whisper-1" gives the empty set.
    const QString name = id.toLower();
    const auto has = [&name](std::initializer_list<const char *> parts) {
        return std::any_of(parts.begin(), parts.end(), [&name](const char *part) { return name.contains(QLatin1String(part)); });
    };
    if (has({"image", "dall-e", "flux", "stable-diffusion", "sdxl", "imagen"}))
        return {Occasion::image};
    if (has({"tts", "speech"}))
        return {Occasion::speech};
    if (has({"whisper", "transcri"}))
        return {};
    return {Occasion::text, Occasion::vision};
}

} // namespace

// A missing JobStore or LocalEngines counts as not running. For stable audio, it is running only
// while the running job's model starts with "sa3". Kinds not listed use the reachability recorded
// by the last check.
bool EngineControl::isRunning(const Engine &engine) const
{
    JobStore *store = m_store.data();
    LocalEngines *local = engines();
    switch (engine.kind) {
    case EngineKind::tessroText: return isTextEngineRunning();
    case EngineKind::flux: return local && local->isImageRunning();
    case EngineKind::mlxAudio: return store && store->isAudioRunning();
    case EngineKind::aceStep: return local && local->isMusicServerRunning();
    case EngineKind::stableAudio: {
        if (!store)
            return false;
        const std::optional<Job> job = store->runningJob();
        return job && job->model && job->model->startsWith(QLatin1String("sa3"));
    }
    default: return m_reachable.value(engine.id, false);
    }
}

QCoro::Task<void> EngineControl::refresh(Engine engine)
{
    // An installed refresher replaces the whole check. It is copied first so that the callable
    // being awaited stays alive even if m_refresher is reassigned meanwhile.
    if (m_refresher) {
        auto refresher = m_refresher;
        co_await refresher(this, engine);
        co_return;
    }
    // After every await, the check returns at once if this control was destroyed, so no member is
    // touched afterwards.
    QPointer<EngineControl> self(this);
    const bool available = co_await EngineDiscovery::isAvailable(engine);
    if (!self)
        co_return;
    // Reachability is published before the models are fetched. An unreachable engine then gets an
    // empty model list.
    m_reachable.insert(engine.id, available);
    emit changed();
    if (!available) {
        setReachability(engine.id, false, {});
        co_return;
    }
    const QStringList models = co_await EngineDiscovery::availableModels(engine, std::nullopt);
    if (!self)
        co_return;
    // Each model is asked one after another. A model that Ollama describes nothing of stays in the
    // published model list but gets no entry in byModel.
    if (engine.kind == EngineKind::ollama) {
        // What each model does, as Ollama says of it; a model it says nothing of is left out.
        // Published before the models, so that no reader sees the models without what they do.
        QMap<QString, QList<Occasion>> byModel;
        for (const QString &model : models) {
            const std::optional<QList<Occasion>> occasions = co_await EngineDiscovery::ollamaModelOccasions(engine, model);
            if (!self)
                co_return;
            if (occasions)
                byModel.insert(model, *occasions);
        }
        setModelOccasions(engine.id, byModel);
        setReachability(engine.id, true, models);
        co_return;
    }
    setReachability(engine.id, true, models);
    // Only cloud engines go on to have their model list described.
    if (engine.kind != EngineKind::cloud)
        co_return;

    const std::vector<EngineDiscovery::ModelEntry> entries = co_await EngineDiscovery::listModels(engine);
    if (!self)
        co_return;
    const QList<Occasion> served = engine.servedOccasions();
    QMap<QString, QList<Occasion>> byModel;
    for (const EngineDiscovery::ModelEntry &entry : entries) {
        // Entries that are not objects, are empty, or lack a string id are skipped.
        if (!entry.is_object() || entry.empty())
            continue;
        const auto id = entry.find("id");
        if (id == entry.end() || !id->is_string())
            continue;
        // A self-described entry (model_type or output modalities) keeps all its capabilities
        // among the probed occasions. A name guess is further limited to what the engine serves;
        // for example, an undescribed "dall-e-3" on a text-only service gets an empty list, but it
        // is still inserted.
        const bool judged = entry.contains("model_type") || !EngineDiscovery::modelModalities(entry).outputs.isEmpty();
        const QString name = QString::fromStdString(id->get<std::string>());
        // An undescribed model gets what its name says, as far as the service serves it.
        const QSet<Occasion> capabilities = judged ? EngineDiscovery::modelCapabilities(entry) : occasionsByName(name);
        QList<Occasion> occasions;
        for (Occasion occasion : probedOccasions)
            if (capabilities.contains(occasion) && (judged || served.contains(occasion)))
                occasions << occasion;
        byModel.insert(name, occasions);
    }
    // Unlike Ollama, cloud occasions are published after the models.
    setModelOccasions(engine.id, byModel);
}

QList<Engine> EngineControl::enginesToCheck()
{
    // The stored list comes first, and the missing Ollama and LM Studio built-ins are added at the
    // end; nothing is saved here.
    QList<Engine> engines = Settings::engines();
    // Ollama and LM Studio answering at their usual address are found even
    // when the list lacks them (a fresh list drops programs not installed).
    for (const Engine &builtIn : Engine::builtIns())
        if (isFoundByAddress(builtIn.kind)
            && std::none_of(engines.cbegin(), engines.cend(), [&](const Engine &e) { return e.id == builtIn.id; }))
            engines.append(builtIn);
    return engines;
}

QCoro::Task<void> EngineControl::refreshAll()
{
    QPointer<EngineControl> self(this);
    // One check of every engine at a time: a round of the watch under way
    // ends first, and none starts meanwhile, so the checks never overlap.
    while (m_watching) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        if (!self)
            co_return;
    }
    ++m_checkingAll;
    for (const Engine &engine : enginesToCheck()) {
        co_await refresh(engine);
        if (!self)
            co_return;
    }
    --m_checkingAll;
    // An Ollama or LM Studio found reachable during the check is added to the stored list.
    keepFoundEngines();
}

void EngineControl::startWatch(int periodMs)
{
    // Calling this again while a watch exists does nothing, so at most one timer runs. The timer
    // is parented to this control.
    if (m_watch)
        return;
    m_watch = new QTimer(this);
    m_watch->setInterval(periodMs);
    // The task from watchOnce is not awaited; each round runs on its own, and watchOnce's own flag
    // prevents overlap.
    const auto round = [this] { [[maybe_unused]] auto task = watchOnce(); };
    connect(m_watch, &QTimer::timeout, this, round);
    m_watch->start();
    // The first round runs on the next pass of the event loop instead of after a whole period.
    QTimer::singleShot(0, this, round);
}

QCoro::Task<void> EngineControl::watchOnce()
{
    // A round is skipped while another round or a full check runs.
    if (m_watching || m_checkingAll > 0)
        co_return;
    m_watching = true;
    QPointer<EngineControl> self(this);
    for (const Engine &engine : enginesToCheck()) {
        // Only Ollama and LM Studio, on kinds that run here and with no start or stop under way,
        // are watched.
        if (!isFoundByAddress(engine.kind) || !runsHere(engine.kind) || m_activity.contains(engine.id))
            continue;
        const bool available = co_await EngineDiscovery::isAvailable(engine);
        if (!self)
            co_return;
        QStringList models;
        if (available) {
            models = co_await EngineDiscovery::availableModels(engine, std::nullopt);
            if (!self)
                co_return;
            // Sorting makes the comparison with the stored models independent of the order the
            // service lists them in.
            models.sort();
        }
        const auto known = m_reachable.constFind(engine.id);
        // The full refresh runs only on a first sighting, a change of reachability, or a change in
        // the sorted model list.
        if (known != m_reachable.constEnd() && *known == available && m_models.value(engine.id) == models)
            continue;
        // Something changed: the full check publishes it (and what the models do).
        co_await refresh(engine);
        if (!self)
            co_return;
    }
    m_watching = false;
    keepFoundEngines();
}

bool EngineControl::isFoundByAddress(EngineKind kind)
{
    return kind == EngineKind::ollama || kind == EngineKind::lmStudio;
}

void EngineControl::keepFoundEngines()
{
    // Only Ollama and LM Studio built-ins missing from the stored list are added, when they are
    // reachable or installed. Settings are written only if something was added.
    QList<Engine> engines = Settings::engines();
    bool added = false;
    for (const Engine &builtIn : Engine::builtIns()) {
        if (!isFoundByAddress(builtIn.kind)
            || std::any_of(engines.cbegin(), engines.cend(), [&](const Engine &e) { return e.id == builtIn.id; }))
            continue;
        if (m_reachable.value(builtIn.id, false) || isInstalled(builtIn) == std::optional<bool>(true)) {
            engines.append(builtIn);
            added = true;
        }
    }
    if (added)
        Settings::saveEngines(engines);
}

// When nothing is known of the engine's models, every model is a candidate. Otherwise the
// candidates are the models that are unknown or known to make text. The first candidate whose name
// has a cheap part wins; failing that, the model of a text role bound to this engine; then the
// first candidate. For example, ["gpt-4o", "gpt-4o-mini"] gives "gpt-4o-mini".
std::optional<QString> EngineControl::probeModel(const Engine &engine, const QStringList &models) const
{
    const QMap<QString, QList<Occasion>> known = m_modelOccasions.value(engine.id);
    QStringList candidates;
    for (const QString &model : models)
        if (known.isEmpty() || !known.contains(model) || known.value(model).contains(Occasion::text))
            candidates << model;
    for (const QString &model : candidates) {
        const QString lower = model.toLower();
        for (const char *part : cheapNameParts)
            if (lower.contains(QLatin1String(part)))
                return model;
    }
    for (const Role &role : Settings::roles())
        if (role.engine && *role.engine == engine.id && role.occasion == Occasion::text)
            return role.model;
    if (!candidates.isEmpty())
        return candidates.first();
    return std::nullopt;
}

QCoro::Task<std::optional<std::pair<bool, QString>>> EngineControl::probe(Engine engine,
                                                                          std::optional<QStringList> models)
{
    using Verdict = std::optional<std::pair<bool, QString>>;
    // Non-cloud engines, engines with no model to probe with, and addresses that are not web
    // addresses give no verdict (nullopt).
    if (engine.kind != EngineKind::cloud)
        co_return Verdict();
    const std::optional<QString> model = probeModel(engine, models.value_or(m_models.value(engine.id)));
    if (!model)
        co_return Verdict();
    const QUrl address(engine.apiBase() + QStringLiteral("chat/completions"));
    if (!Network::isWebAddress(address))
        co_return Verdict();

    QNetworkRequest request(address);
    request.setTransferTimeout(30000);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    engine.authorize(request);
    // A single-token completion keeps the probe as small as the request allows.
    const json body = {{"model", model->toStdString()},
                       {"max_tokens", 1},
                       {"messages", json::array({{{"role", "user"}, {"content", "Hi"}}})}};
    QNetworkReply *reply = Network::shared().post(request, QByteArray::fromStdString(body.dump()));
    co_await reply;
    reply->deleteLater();
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without an HTTP status (no answer, or the 30 s transfer timeout) the probe fails without a
    // status number.
    if (!statusValue.isValid())
        co_return Verdict(std::pair(false, QStringLiteral("antwortet nicht auf eine Anfrage")));
    const int status = statusValue.toInt();
    const QString message = errorMessageInJSON(reply->readAll()).value_or(QString());
    const QString lower = message.toLower();
    const bool success = status >= 200 && status <= 299;
    // Status 401 or 403 counts as rejected. Otherwise, a message mentioning a key phrase means
    // works on a 2xx status and rejected on any other; with no such phrase, only 2xx works. For
    // example, 400 with "Invalid API key" is rejected, and 404 with "model not found" ends as an
    // error with its status.
    bool rejected = status == 401 || status == 403;
    bool works = false;
    if (!rejected) {
        bool mentionsKey = false;
        for (const char *phrase : rejectionPhrases)
            mentionsKey = mentionsKey || lower.contains(QLatin1String(phrase));
        if (mentionsKey)
            (success ? works : rejected) = true;
        else
            works = success;
    }
    const QString detail = message.isEmpty() ? QString() : QStringLiteral(": ") + ApiText::shortened(message, 120);
    // Without a key there is no key that could be valid or invalid.
    const bool keyless = Settings::trimBlanks(engine.key.value_or(QString())).isEmpty();
    if (works)
        co_return Verdict(std::pair(true, (keyless ? QStringLiteral("geht ohne Schlüssel (Probe mit ")
                                                   : QStringLiteral("Schlüssel gilt (Probe mit "))
                                              + *model + u')'));
    if (rejected) {
        // A rejection also marks the engine unreachable, but only when it has an id.
        if (!engine.id.isEmpty()) {
            m_reachable.insert(engine.id, false);
            emit changed();
        }
        co_return Verdict(std::pair(false, (keyless ? QStringLiteral("Schlüssel fehlt") : QStringLiteral("Schlüssel ungültig")) + detail));
    }
    co_return Verdict(std::pair(false, QStringLiteral("Fehler ") + QString::number(status)
                                           + QStringLiteral(" bei der Probe mit ") + *model + detail));
}
