#pragma once

#include "core/config/Occasion.h"
#include "core/gateway/RequestContext.h"
#include "core/net/HttpRequest.h"
#include "core/net/HttpResponse.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class JobStore;

// The one list of the service's HTTP routes, one row per route: which method
// and path, the kind of handler that answers it, its German task title, whether
// it may run as a background ticket, whether it needs a key, and what the
// documentation names it. The tickets take their labels and the documentation
// its catalogue order from it. The dispatcher (core/api/ApiDispatcher) owns a
// table of these rows with their handlers (ApiRouteTable::product gives each
// row the handler of its kind), looks a request up once in it and calls the
// row's handler.
namespace RouteList {

struct Route;

// One request on its way to its route's handler.
struct Call {
    HttpRequest request;
    QString caller;                // the client's name; empty on routes without a key
    JobStore *store = nullptr;
    RequestContext context;        // the request's metadata once the key is checked
    const Route *route = nullptr;  // the row that matched
};

// What answers a route; empty in the list below, set in the dispatcher's
// table. It may throw ApiError: the dispatcher, or the ticket
// that runs the route later, makes that the answer; nothing between them
// catches it (the peer relay alone answers its own, because the status of the
// answer decides whether the role falls back).
using Handler = std::function<QCoro::Task<HttpResponse>(Call)>;

// The kind of a route's handler: the rows of one kind share it (a test swaps
// a kind's handler in its own table, the dispatcher treats open routes and
// tickets apart).
enum class Target {
    preflight,      // OPTIONS: 204, CORS only
    health,         // the status document
    pair,           // the pairing exchange
    openAPI,        // the OpenAPI document
    docs,           // the HTML documentation page
    tickets,        // background job tickets under /jobs
    modelList,      // the occasion and model list
    model,          // one model of the list; any other id goes to the text engine
    text,           // the text route (text, vision and OpenAI pass-through)
    image,
    speech,
    transcription,
    music,
    files,          // stored result files
};

// How the path is compared.
enum class Match {
    exact,    // the path equals `path`
    prefix,   // the path begins with `path`
    pattern,  // segment by segment; "{id}" stands for one non-empty segment
    any,      // every path
};

// A pairing request needs no key and carries a name and a host: its body is
// refused (413) beyond this size before it is read.
constexpr qint64 maxPairBodyBytes = 8 * 1024;

// The kind of a successful answer, as the documentation names it.
enum class Returns { chat, images, audio, transcript, json };

struct Route {
    QString method;                   // "GET", "POST", "DELETE", "OPTIONS"; empty: every method
    QString path;
    Match match = Match::exact;
    Target target = Target::health;
    QString title;                    // German task title; empty for plumbing routes
    std::optional<Occasion> occasion; // the kind of work, for task routes
    bool async = false;               // a POST may run as a background ticket labelled `title`
    bool needsKey = true;
    bool documented = false;          // listed by the documentation, in list order
    Returns returns = Returns::json;
    QString fileField;                // the body field that carries an uploaded file
    QString upstream;                 // text route: the engine path; empty: the rest after "/v1/"
    QString wrongMethod;              // 405 text when the path fits but the method does not; empty: no 405
    QString allow;                    // with a 405 text: the methods the path takes ("GET, DELETE, OPTIONS")
    qint64 maxBody = -1;              // the most body bytes the route takes, refused (413) before they are read; -1: the server's limit
    Handler handler;                  // what answers the route; empty in all()
};

// Every route, in the order the dispatcher tries them, without handlers; the
// documented ones stand in the documentation's order. A new route is one row
// here (core/gateway/RouteList.cpp); a new kind of handler also names its
// Target and its handler in core/api/ApiRouteTable.cpp.
const QList<Route> &all();

// The routes the documentation lists, in order.
QList<Route> documented();

// The task title of an occasion ("Text generieren", "Bild erkennen", …).
QString taskTitle(Occasion occasion);

// The documentation's tag of a route: its task title, "Dienst" for service routes.
QString tag(const Route &route);

// The operation id of a path and method: the path's words ("{id}" as "byId")
// in lower camel case, the lower-cased method in front unless it is POST;
// "root" when there are no words.
QString operationId(const QString &path, const QString &method);

} // namespace RouteList
