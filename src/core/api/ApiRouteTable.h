#pragma once

#include "core/api/peers/Pairing.h"
#include "core/config/Occasion.h"
#include "core/gateway/RequestContext.h"
#include "core/gateway/RouteList.h"
#include "core/net/HttpRequest.h"
#include "core/net/HttpResponse.h"

#include <QList>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class AsyncJobs;
class JobStore;

// The dispatcher's table as the program answers it: the rows of
// RouteList::all(), each with the handler of its kind. A dispatcher owns the
// table it is given; a test copies this one and swaps the handler of a kind.
namespace ApiRouteTable {

// Every row of RouteList::all() with its handler; POST /pair asks the person
// through the prompt `prompt` holds when the request comes (none: refused);
// the ticket paths are answered by `tickets` (none: the service is ending).
QList<RouteList::Route> product(const Peers::PromptSlot &prompt, AsyncJobs *tickets = nullptr);

// The text route: the request, the caller name, the store, the upstream path
// ("chat/completions", or the rest after "/v1/"), the occasion (text or
// vision) and the request context.
using TextHandler =
    std::function<QCoro::Task<HttpResponse>(HttpRequest, QString, JobStore *, QString, Occasion, RequestContext)>;
// A row handler that serves the text route with the row's upstream path (the
// rest after "/v1/" when the row names none) and occasion (text when none).
RouteList::Handler textRoute(TextHandler handler);

} // namespace ApiRouteTable
