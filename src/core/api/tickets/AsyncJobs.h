#pragma once

#include "core/gateway/RequestContext.h"
#include "core/net/HttpRequest.h"
#include "core/net/HttpResponse.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <qcoro/qcorotask.h>

// What the tickets need of the job queue (the job store adapts itself to it;
// tests use a fake).
class JobStore;
class TextSlots;

class TicketQueue {
public:
    struct Report {
        enum State { Unknown, Queued, Running };
        State state = Unknown;
        int ahead = 0;
        std::optional<double> estimate;  // seconds
        std::optional<qint64> step;
        std::optional<qint64> total;
    };
    virtual ~TicketQueue() = default;
    virtual Report ticketJobs(const QUuid &ticket) = 0;
    virtual QList<QUuid> ticketJobIDs(const QUuid &ticket) = 0;
    // Ends a queued job ("abgebrochen"); running and ended jobs stay.
    virtual void cancelJob(const QUuid &job) = 0;
    // Ends the ticket's waiting text request; true when there was one.
    virtual bool cancelTextWaiter(const QUuid &ticket) = 0;
    // Forgets the ticket's list of queued jobs.
    virtual void removeTicket(const QUuid &ticket) = 0;
};

// Background job tickets under /jobs: a request that asks for it runs in the
// background, the client polls its ticket, fetches the stored answer, lists
// and cancels its tickets. Tickets live in memory on the main thread until an
// hour after they finished; beyond 500 finished, the oldest finished go.
class AsyncJobs : public QObject {
    Q_OBJECT
public:
    using json = nlohmann::ordered_json;
    // The route that would have answered the request directly; it answers
    // its own errors (it runs after the dispatcher has answered the 202).
    using Run = std::function<QCoro::Task<HttpResponse>(HttpRequest, RequestContext)>;

    struct Entry {
        QUuid id;
        QString client;
        QString task;
        QDateTime created;
        std::optional<QDateTime> finished;
        std::optional<HttpResponse> response;  // freed once the ticket is cancelled
        bool answered = false;                 // the background run returned
        bool cancelled = false;
        std::optional<QString> engine;
        std::optional<json> remote;
        std::shared_ptr<RequestCancel> cancel;
    };

    static constexpr qint64 keepSeconds = 3600;
    static constexpr int maxFinished = 500;

    explicit AsyncJobs(TicketQueue *queue, QObject *parent = nullptr);

    // Clock and waits, injectable for tests.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
    // Runs `callback` after `seconds` (a timer on the event loop by default);
    // used to drop a ticket, and free its answer, when it expires.
    std::function<void(double seconds, std::function<void()> callback)> schedule;
    int startGraceMs = 50;      // lets a route that fails at once store its answer before the 202

    // Whether the request asks to run in the background (a large body is
    // read off the main thread).
    static QCoro::Task<bool> wantsAsync(HttpRequest request);
    // The request as the background run gets it: "async" removed from a JSON
    // body, and a streamed answer turned off ("stream": false), because a
    // stored answer cannot be a stream (a large body is rewritten off the
    // main thread).
    static QCoro::Task<HttpRequest> withoutAsyncFlag(HttpRequest request);

    // Makes a ticket, starts the background run and answers 202. Both may
    // throw ApiError: the dispatcher makes it the answer. `run` answers
    // errors itself (it runs later, past the dispatcher).
    QCoro::Task<HttpResponse> start(HttpRequest request, QString task, QString client, RequestContext context,
                                    Run run, QString base);
    // Answers every method on /jobs and below for the given client.
    QCoro::Task<HttpResponse> handle(HttpRequest request, QString client, QString base);

    // A ticket keeper over the store's jobs, on the store's clock; it cancels
    // waiting text requests in `textSlots`. Whoever makes the store makes its
    // one keeper, owns it, lets it go before the store, and hands it to the
    // dispatcher.
    static std::unique_ptr<AsyncJobs> forStore(JobStore *store, TextSlots *textSlots);

    void noteRelay(const QUuid &ticket, const QString &engine, const std::optional<json> &remote);

    // Drops tickets finished more than an hour ago, then the oldest finished
    // beyond 500.
    void sweep();
    // The job object of a ticket; nullopt when there is none.
    std::optional<json> jobObject(const QUuid &ticket, const QString &base) const;
    static QString errorText(const HttpResponse &answer);

    void setQueue(TicketQueue *queue) { m_queue = queue; }
    const QHash<QUuid, Entry> &entries() const { return m_entries; }
    int runningCount() const { return m_running; }

Q_SIGNALS:
    // The background run of a ticket returned.
    void ticketEnded(QUuid ticket);

private:
    void finish(const QUuid &ticket, HttpResponse answer);
    QCoro::Task<HttpResponse> cancel(QUuid ticket, QString base);
    static QCoro::Task<void> runInBackground(QPointer<AsyncJobs> self, QUuid ticket, HttpRequest request,
                                             RequestContext context, Run run);

    TicketQueue *m_queue;
    QHash<QUuid, Entry> m_entries;
    int m_running = 0;
};
