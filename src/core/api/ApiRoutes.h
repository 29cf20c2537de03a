#pragma once

#include "core/gateway/RouteList.h"
#include "core/config/Occasion.h"
#include "core/net/HttpRequest.h"
#include "core/net/HttpResponse.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class JobStore;

// The request dispatcher: the one handler the HTTP server calls for every
// parsed request. It looks the request up once in the route table, answers
// the open routes, checks the client key, builds the request metadata, hands
// requests to background tickets and runs the rest through their row's
// handler. An ApiError becomes an answer in two places: here, and where a
// ticket runs its route later; the routes below only throw, save the peer
// relay, which answers its own because the status decides the fallback.
QCoro::Task<HttpResponse> handleApiRequest(HttpRequest request, JobStore *store);
// The dispatcher's answer from a request's head alone: the 401 of a keyed
// route without a valid key (logged as the dispatcher logs it), so its body
// is never read; nullopt otherwise.
std::optional<HttpResponse> checkRequestHead(const HttpRequest &head, JobStore *store);

namespace ApiRoutes {

// The text route: the request, the caller name, the store, the upstream path
// ("chat/completions", or the rest after "/v1/"), the occasion (text or
// vision) and the request context.
using TextHandler =
    std::function<QCoro::Task<HttpResponse>(HttpRequest, QString, JobStore *, QString, Occasion, RequestContext)>;
// A row handler that serves the text route with the row's upstream path (the
// rest after "/v1/" when the row names none) and occasion (text when none).
RouteList::Handler textRoute(TextHandler handler);

// Replaces the handler of every row of one kind (tests plug stand-ins in).
void replaceHandlers(RouteList::Target target, const RouteList::Handler &handler);
// Puts the handlers the program is built with back into every row.
void restoreHandlers();

} // namespace ApiRoutes
