#pragma once

#include "core/service/RequestContext.h"
#include "core/config/Occasion.h"
#include "core/net/HttpRequest.h"
#include "core/net/HttpResponse.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class JobStore;

// The request dispatcher: the one handler the HTTP server calls for every
// parsed request. It answers the open routes, checks the client key, builds
// the request metadata, hands requests to background tickets and sends the
// rest through the route table.
QCoro::Task<HttpResponse> handleApiRequest(HttpRequest request, JobStore *store);

// The route table for one authorised request.
QCoro::Task<HttpResponse> routeTask(HttpRequest request, QString caller, JobStore *store, RequestContext context);

// Records the error text of an answer in the request log and sets the
// "X-Tessro-Request-Id" header.
HttpResponse stampRequestID(HttpResponse answer, JobStore *store, const ApiMeta &meta);

namespace ApiRoutes {

// A media route: the request, the caller name, the store, the request context.
using Handler = std::function<QCoro::Task<HttpResponse>(HttpRequest, QString, JobStore *, RequestContext)>;
// The text route: the request, the caller name, the store, the upstream path
// ("chat/completions", or the rest after "/v1/"), the occasion (text or
// vision) and the request context.
using TextHandler =
    std::function<QCoro::Task<HttpResponse>(HttpRequest, QString, JobStore *, QString, Occasion, RequestContext)>;
// The model list document of GET /models and /v1/models (the dispatcher logs it).
using ModelListHandler = Handler;
// The pairing route (POST /pair, no key).
using PairHandler = std::function<QCoro::Task<HttpResponse>(HttpRequest, JobStore *)>;

// The routes behind the dispatcher, each filled in makeTable()
// (ApiRouteTable.cpp). Tests may replace entries through table().
struct Table {
    TextHandler text;
    ModelListHandler modelList;
    Handler image;
    Handler speech;
    Handler transcription;
    Handler music;
    PairHandler pair;
};

// The table as built into the program.
Table makeTable();
// The table the dispatcher uses (made by makeTable() on first use).
Table &table();

// The German task label of a POST path that may run as a background ticket.
std::optional<QString> asyncTaskLabel(const QString &path);

} // namespace ApiRoutes
