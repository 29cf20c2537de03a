#pragma once

#include "core/gateway/ApiMeta.h"
#include "core/service/LogEntry.h"

#include <QObject>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

class LocalEngines;
class RequestLog;
class TextSlots;

// Cancellation of one request's work: fired once (by DELETE /jobs/{id} for a
// ticket's background run); work that can stop early (replies, waits) checks
// isCancelled() or connects to cancelled().
class RequestCancel : public QObject {
    Q_OBJECT
public:
    bool isCancelled() const { return m_cancelled; }
    void cancel()
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        Q_EMIT cancelled();
    }
Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

// What belongs to the one request being served, passed down the call chain
// by value (coroutines take it as an argument, never capture it). Outside an
// authorised request `meta` is empty; outside a ticket's background run
// `ticket` and `cancel` are empty.
struct RequestContext {
    std::optional<ApiMeta> meta;              // request metadata
    // The request's log line as the dispatcher starts it (caller and
    // metadata): a route copies it, fills in what it does (kind, detail, role,
    // model, texts) and hands it to the store once; the end goes in as one change.
    LogEntry log;
    // The service's pieces the routes work with; the dispatcher sets them.
    QPointer<RequestLog> requestLog;
    QPointer<TextSlots> textSlots;
    // The local engines; they outlive the store, so they are there while the
    // store the request is served with is.
    LocalEngines *localEngines = nullptr;
    std::optional<QUuid> ticket;              // the background ticket whose request is served
    std::shared_ptr<RequestCancel> cancel;    // set under a ticket
    // Under a ticket: records that the work went on to another Tessro (the
    // engine's name, and that Tessro's job object once known).
    std::function<void(const QString &engine, const std::optional<nlohmann::ordered_json> &remote)> noteRelay;
    // The lines this request has begun in the request log, shared by every
    // copy of the context (a ticket's run included): the dispatcher writes
    // the line of a request that was refused before it began one, and puts
    // the error text of its answer on these lines only. Set by authorise().
    std::shared_ptr<QList<QUuid>> lines;

    // Sets the metadata of an authorised request and starts its log line.
    void authorise(const QString &caller, ApiMeta metadata);
    // Hands a line of this request to the request log (RequestLog::beginRequest)
    // and notes it among the request's lines; a null id without a log.
    QUuid beginLine(LogEntry line, bool allowsContent = true) const;

    // Counts the request's id as relayed while the mark lives
    // (TextSlots::noteRelaying): a request that comes back with it is refused.
    // Null without metadata or text slots.
    std::shared_ptr<void> markRelaying() const;

    const ApiMeta *apiMeta() const { return meta ? &*meta : nullptr; }
    // Whether the request's texts may go into the log (content logging aside).
    bool allowsContent() const { return !meta || meta->allowsContent; }
    bool isCancelled() const { return cancel && cancel->isCancelled(); }
};
