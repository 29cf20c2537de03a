#pragma once

#include "core/api/peers/Pairing.h"
#include "core/gateway/RouteList.h"
#include "core/net/HttpRequest.h"
#include "core/net/HttpResponse.h"
#include "core/service/ServiceHost.h"
#include "core/service/ServicePieces.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AsyncJobs;
class JobStore;

// The request dispatcher: what the HTTP server calls for every parsed request.
// It owns its route table (ApiRouteTable::product, or a test's copy of it)
// and holds the service's pieces its owner hands it (the request log, the
// text slots, the local engines) and the store's ticket keeper, looks the request up once in the table,
// hands the pieces on in the request's context, answers the open routes, checks the client
// key, builds the request metadata, hands requests to background tickets and
// runs the rest through their row's handler. Every answer it gives leaves
// one way, where an error answer gets its one line in the request log and an
// authorised one its request id, also where a ticket runs its route later
// and for the refusals the server makes before the dispatcher sees a request
// (refusalNote); the routes below only throw, save the peer relay, which
// answers its own because the status decides the fallback. Requests under
// way keep the table alive, so the dispatcher may go before them.
class ApiDispatcher {
public:
    // The outcome of matching a request.
    struct Found {
        const RouteList::Route *route = nullptr;  // the route that answers; null when none
        bool wrongMethod = false;                 // the path belongs to `route`, the method does not (405)
    };
    // Changes a copy of the product table before the dispatcher takes it
    // (tests plug stand-ins in for the handler of a kind).
    using TableEdit = std::function<void(QList<RouteList::Route> &rows)>;

    // A dispatcher over the product table, changed by `edit` when one is
    // given, serving requests with `pieces` and background tickets with
    // `tickets` (owned by whoever made it, with the store it keeps tickets of;
    // without one a ticket request is answered as the service ending).
    explicit ApiDispatcher(ServicePieces pieces, AsyncJobs *tickets = nullptr, const TableEdit &edit = {});

    const QList<RouteList::Route> &routes() const { return *m_routes; }
    // The first route whose path and method fit. A route whose path fits but
    // whose method does not ends the search with `wrongMethod` when it has a
    // 405 text.
    Found find(const QString &method, const QString &path) const;

    // Who asks the person at this computer whether another computer may pair
    // (POST /pair); the application sets its alert. Without one every pairing
    // is refused.
    void setApprovalPrompt(Peers::ApprovalPrompt prompt);

    // The answer to one request.
    QCoro::Task<HttpResponse> handle(HttpRequest request, JobStore *store) const;
    // The answer from a request's head alone: the 401 of a keyed route without
    // a valid key (logged as the dispatcher logs it), so its body is never
    // read; nullopt otherwise. Notes in the head its route, the route's body
    // limit and the caller, which handle() then takes instead of looking
    // again (the caller only while the settings are those it was checked under).
    std::optional<HttpResponse> checkHead(HttpRequest &head, JobStore *store) const;

    // The two as the server takes them; they hold the table and the pieces,
    // not the dispatcher.
    ServiceHost::RequestHandler requestHandler() const;
    ServiceHost::HeadCheck headCheck() const;
    // The caller a head's key names (the client's name; the peer's where a
    // shared key or no key is allowed), or nullopt for a key the settings
    // do not know and for the paths that need no key (health, docs,
    // preflight, pairing), which count by the peer's address only.
    ServiceHost::HeadClient headClient() const;
    // The line of a request the server refused before it reached the
    // dispatcher (a head that breaks the rules, a body beyond its limit, a
    // client beyond its share, the body budget full): a merged refusal line,
    // as the dispatcher's own refusals get.
    ServiceHost::Refusal refusalNote() const;
    // The four as the service host is made with them (ServiceHost::Handlers).
    ServiceHost::Handlers handlers() const { return {requestHandler(), headCheck(), headClient(), refusalNote()}; }

private:
    std::shared_ptr<Peers::ApprovalPrompt> m_prompt;
    std::shared_ptr<const QList<RouteList::Route>> m_routes;
    ServicePieces m_pieces;
    QPointer<AsyncJobs> m_tickets;
};
