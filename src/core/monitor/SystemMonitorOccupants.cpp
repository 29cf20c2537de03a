// The memory occupants: which models LM Studio, the Ollama engines, the FLUX
// program and the audio service hold in memory.
#include "core/platform/JsonForms.h"
#include "core/monitor/SystemMonitor.h"

#include "core/config/Engine.h"
#include "core/engines/audio/AudioWorker.h"
#include "core/config/ModelCatalog.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "core/engines/image/FluxWorker.h"
#include "core/net/BoundedReply.h"
#include "core/net/EngineHttpClient.h"
#include "core/net/Network.h"
#include "core/platform/SetupTools.h"

#include <QCoroNetworkReply>
#include <QCoreApplication>
#include <QCoroProcess>
#include <QFileInfo>
#include <QPointer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

constexpr double mebibyte = 1048576.0;

// GET with a time-out; the body of any HTTP answer, whatever its status, up to
// maxAnswerBytes. Nothing without an answer or for a larger body (an engine
// may be on another host: its answer is never read without bound).
QCoro::Task<std::optional<QByteArray>> getBounded(QUrl url, int timeoutMs)
{
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        co_return std::nullopt;
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    const BoundedReply read = co_await BoundedReply::send(Network::shared(), request, std::nullopt, SystemMonitor::maxAnswerBytes);
    if (read.tooLarge || read.status == 0)
        co_return std::nullopt;
    co_return read.body;
}

// An Ollama engine's list of loaded models: GET `url` as getBounded does, but
// over http with the path exactly as built, so that a base address that ends
// in "//" asks for "<base>//api/ps" (Qt's HTTP client folds the empty leading
// segments of a path into one slash). No header beyond Host: no key, no mark.
QCoro::Task<std::optional<QByteArray>> getLoadedModels(QUrl url, int timeoutMs)
{
    if (url.scheme() != QLatin1String("http") || !url.isValid() || url.host().isEmpty()) {
        // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
        auto getting = getBounded(std::move(url), timeoutMs);
        co_return co_await std::move(getting);
    }
    EngineRequest request;
    request.url = std::move(url);
    request.method = "GET";
    request.inactivityTimeoutMs = timeoutMs;
    std::unique_ptr<EngineReply, void (*)(EngineReply *)> reply(new EngineHttpClient(request),
                                                                [](EngineReply *r) { r->deleteLater(); });
    const QPointer<EngineReply> watched(reply.get());
    QByteArray body;
    // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
    auto reading = readBoundedBody(watched, SystemMonitor::maxAnswerBytes, &body);
    const bool whole = co_await std::move(reading);
    if (!whole || !watched || !watched->hasStatus() || watched->transportFailed())
        co_return std::nullopt;
    co_return body;
}

// `lms ps --json`, bounded: a run that has not ended in time is terminated
// (killed when it does not go) and gives nothing.
QCoro::Task<std::optional<QByteArray>> runLms(QString program, int timeoutMs)
{
    QProcess process;
    SetupTools::prepareTool(process);
    // A run still waiting when the application quits is ended with it, never left behind.
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &process, [&process] { process.kill(); });
    process.start(program, {QStringLiteral("ps"), QStringLiteral("--json")});
    if (!co_await qCoro(process).waitForStarted(5s))
        co_return std::nullopt;
    if (!co_await qCoro(process).waitForFinished(std::chrono::milliseconds(timeoutMs))) {
        process.terminate();
        if (!co_await qCoro(process).waitForFinished(2s)) {
            process.kill();
            co_await qCoro(process).waitForFinished(2s);
        }
        co_return std::nullopt;
    }
    co_return process.readAll();
}

double numberOr(const json &object, const char *key, double fallback)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return fallback;
    const double value = it->get<double>();
    return std::isfinite(value) ? value : fallback;
}

bool isArrayOfObjects(const json &value)
{
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const json &e) { return e.is_object(); });
}

QString text(const json &value) { return QString::fromStdString(value.get<std::string>()); }

SystemMonitor::Occupant occupant(const QString &engine, const QString &name, double bytes)
{
    return {QUuid::createUuid(), engine, name, bytes};
}

}  // namespace

QStringList SystemMonitor::audioModelLabels(const QStringList &modelIDs)
{
    QStringList labels;
    for (const QString &id : modelIDs) {
        const auto row = CatalogModel::find(id);
        labels.append(row ? row->label : id);
    }
    return labels;
}

QCoro::Task<QList<SystemMonitor::Occupant>> SystemMonitor::gatherOccupants(Options options)
{
    QList<Occupant> list;

    // 1. LM Studio through its command-line tool.
    const QString lms = options.lmsPath.value_or(EngineControl::lmsPath());
    const QFileInfo lmsInfo(lms);
    if (lmsInfo.isFile() && lmsInfo.isExecutable()) {
        if (const auto output = co_await runLms(lms, options.lmsTimeoutMs)) {
            const json answer = JsonForms::parseOrDiscarded(*output);
            if (isArrayOfObjects(answer)) {
                for (const json &model : answer) {
                    QString name = QStringLiteral("?");
                    if (model.contains("displayName") && model["displayName"].is_string())
                        name = text(model["displayName"]);
                    else if (model.contains("modelKey") && model["modelKey"].is_string())
                        name = text(model["modelKey"]);
                    list.append(occupant(QStringLiteral("LM Studio"), name, numberOr(model, "sizeBytes", 0)));
                }
            }
        }
    }

    // 2. Every configured Ollama engine, wherever it runs.
    for (const Engine &engine : Settings::engines()) {
        if (engine.kind != EngineKind::ollama)
            continue;
        QString base = engine.baseURL;
        if (base.endsWith(u'/'))
            base.chop(1);
        const QUrl url(base + QStringLiteral("/api/ps"), QUrl::StrictMode);
        const auto body = co_await getLoadedModels(url, options.ollamaTimeoutMs);
        if (!body)
            continue;
        const json answer = JsonForms::parseOrDiscarded(*body);
        if (!answer.is_object() || !answer.contains("models") || !isArrayOfObjects(answer["models"]))
            continue;
        for (const json &model : answer["models"]) {
            const QString name = model.contains("name") && model["name"].is_string() ? text(model["name"]) : QStringLiteral("?");
            list.append(occupant(engine.name, name, numberOr(model, "size", 0)));
        }
    }

    // 3. The FLUX program, through its worker.
    if (const QPointer<FluxWorker> flux = options.flux) {
        const FluxWorker::Health health = co_await flux->health();
        const double bytes = double(health.activeMB) * mebibyte;
        if (bytes > 50'000'000)
            list.append(occupant(QStringLiteral("FLUX.2"), QStringLiteral("Bildmodell"), bytes));
    }

    // 4. The audio service's health route.
    const QString audio = options.audioServiceURL.isEmpty() ? AudioWorker::serviceURL() : options.audioServiceURL;
    if (const auto body = co_await getBounded(QUrl(audio + QStringLiteral("/health")), options.audioTimeoutMs)) {
        const json answer = JsonForms::parseOrDiscarded(*body);
        if (answer.is_object()) {
            const double bytes = numberOr(answer, "active_mb", 0) * mebibyte;
            QString name;
            const auto loaded = answer.find("loaded");
            if (loaded != answer.end() && loaded->is_object()
                && std::all_of(loaded->begin(), loaded->end(), [](const json &v) { return v.is_string(); })) {
                QStringList ids;
                for (const json &v : *loaded)
                    ids.append(text(v));
                name = audioModelLabels(ids).join(QStringLiteral(", "));
            }
            if (name.isEmpty())
                name = QStringLiteral("Audiodienst");
            list.append(occupant(QStringLiteral("mlx-audio"), name, bytes));
        }
    }

    // Largest first; equal sizes keep the order in which they were gathered.
    std::stable_sort(list.begin(), list.end(), [](const Occupant &a, const Occupant &b) { return a.bytes > b.bytes; });
    co_return list;
}

QCoro::Task<void> SystemMonitor::refreshOccupants(QPointer<SystemMonitor> self)
{
    if (!self)
        co_return;
    self->m_refreshing = true;
    ++self->m_refreshCount;
    const Options options = self->m_options;
    QList<Occupant> list = co_await gatherOccupants(options);
    if (!self)
        co_return;
    self->m_refreshing = false;
    self->m_readings.occupants = std::move(list);
    emit self->occupantsChanged();
    emit self->changed();
}
