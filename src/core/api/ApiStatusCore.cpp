/*
 * Turns one snapshot of service figures into the status JSON and works out the base address a
 * caller should use. document writes its keys in a fixed order through ordered_json and nests the
 * text-slot and GPU memory figures as objects. baseURL takes the Host header, cuts out the host
 * name (an IPv6 literal keeps its brackets) and swaps a loopback host for the public base URL when
 * one is set.
 */
#include "core/api/ApiStatus.h"

#include "core/config/EnginePlatform.h"

namespace ApiStatus {

using json = nlohmann::ordered_json;

json document(const Figures &f)
{
    json doc = json::object();
    doc["status"] = "ok";
    doc["name"] = f.name.toStdString();
    doc["version"] = f.version.toStdString();
    // The image program's model; none where that program cannot be.
    doc["model"] = EngineKinds::runsHere(EngineKind::flux) ? json("flux.2-klein-4b") : json(nullptr);
    doc["model_loaded"] = f.modelLoaded;
    // "running" is true exactly when runningKind is set. running_kind then carries the name, and
    // null otherwise, so both keys are always present.
    doc["running"] = f.runningKind.has_value();
    if (f.runningKind)
        doc["running_kind"] = f.runningKind->toStdString();
    else
        doc["running_kind"] = nullptr;
    doc["queued"] = f.queued;
    doc["max_queued"] = f.maxQueued;
    doc["text"] = json{{"active", f.textActive}, {"waiting", f.textWaiting}, {"limit", f.textLimit}};
    doc["audio_running"] = f.audioRunning;
    doc["gpu_memory_mb"] = json{{"active", f.gpuActive}, {"cache", f.gpuCache}, {"peak", f.gpuPeak}};
    return doc;
}

QString baseURL(const HttpRequest &request, int port, const std::optional<QString> &publicBaseURL)
{
    const QString host = request.headers.text("host").value_or(QStringLiteral("localhost:") + QString::number(port));
    QString hostName;
    // For "[::1]:8080", close is 4 and hostName is "[::1]". An opening bracket with no closing one
    // keeps the whole host. Otherwise only the part before the first colon counts, so
    // "example:8080" gives "example".
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        hostName = close < 0 ? host : host.left(close + 1);
    } else {
        hostName = host.section(QLatin1Char(':'), 0, 0);
    }
    const bool loopback = hostName == QLatin1String("localhost") || hostName == QLatin1String("127.0.0.1")
        || hostName == QLatin1String("[::1]");
    if (loopback && publicBaseURL && !publicBaseURL->isEmpty())
        return *publicBaseURL;
    return QStringLiteral("http://") + host;
}

} // namespace ApiStatus
