#pragma once

#include "core/gateway/RequestContext.h"
#include "core/net/HttpRequest.h"
#include "core/net/HttpResponse.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <qcoro/qcorotask.h>

class JobStore;

// The service status document of GET /health and GET /, and the base address
// under which a caller reaches the service.
namespace ApiStatus {

// The figures the status document shows, read at one moment.
struct Figures {
    QString name;
    QString version;
    bool modelLoaded = false;
    std::optional<QString> runningKind;  // "image", "speech", "music"
    qint64 queued = 0;
    qint64 maxQueued = 30;
    qint64 textActive = 0;
    qint64 textWaiting = 0;
    qint64 textLimit = 8;
    bool audioRunning = false;
    qint64 gpuActive = 0, gpuCache = 0, gpuPeak = 0;
};

// The twelve keys of the status document.
nlohmann::ordered_json document(const Figures &figures);

// The base address rule: the Host header (else "localhost:" and the port);
// a loopback host name gives the public base URL when one is set; otherwise
// "http://" and the host as sent.
QString baseURL(const HttpRequest &request, int port, const std::optional<QString> &publicBaseURL);

// The figures of the status document from the store and the text slots of
// `pieces` (asks the image program of its local engines for its memory).
QCoro::Task<Figures> figures(JobStore *store, RequestContext pieces);

} // namespace ApiStatus

// The base address with the settings (server.port, server.publicHost).
QString serverBaseURL(const HttpRequest &request);

// The status document answer for the store, with the pieces of the request's context.
QCoro::Task<HttpResponse> statusJSON(JobStore *store, RequestContext context);
