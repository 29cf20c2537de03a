#pragma once

#include "core/config/Occasion.h"

#include <QList>
#include <QString>
#include <optional>

// The one list of the service's HTTP routes: which method and path, what the
// route does, its German task title, whether it may run as a background
// ticket, whether it needs a key, and what the documentation names it. The
// dispatcher matches requests against it and calls its handlers; the tickets
// take their labels and the documentation its catalogue order from it. Data
// only: no handler lives here.
namespace RouteList {

// What answers a route (the dispatcher holds one handler per target).
enum class Target {
    preflight,      // OPTIONS: 204, CORS only
    health,         // the status document
    pair,           // the pairing exchange
    openAPI,        // the OpenAPI document
    docs,           // the HTML documentation page
    tickets,        // background job tickets under /jobs
    modelList,      // the occasion and model list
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
};

// Every route, in the order the dispatcher tries them; the documented ones
// stand in the documentation's order.
const QList<Route> &all();

// The routes the documentation lists, in order.
QList<Route> documented();

// The outcome of matching a request.
struct Found {
    const Route *route = nullptr;  // the route that answers; null when none
    bool wrongMethod = false;      // the path belongs to `route`, the method does not (405)
};
// The first route whose path and method fit. A route whose path fits but whose
// method does not ends the search with `wrongMethod` when it has a 405 text.
Found find(const QString &method, const QString &path);

// The task title of a POST path that may run as a background ticket.
std::optional<QString> asyncTaskLabel(const QString &path);

// The task title of an occasion ("Text generieren", "Bild erkennen", …).
QString taskTitle(Occasion occasion);

// The documentation's tag of a route: its task title, "Dienst" for service routes.
QString tag(const Route &route);

// The operation id of a path and method: the path's words ("{id}" as "byId")
// in lower camel case, the lower-cased method in front unless it is POST;
// "root" when there are no words.
QString operationId(const QString &path, const QString &method);

} // namespace RouteList
