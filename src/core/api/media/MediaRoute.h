#pragma once

#include "core/api/media/MediaDispatch.h"
#include "core/config/Occasion.h"
#include "core/config/Role.h"
#include "core/net/HttpRequest.h"
#include "core/net/HttpResponse.h"
#include "core/gateway/RequestContext.h"

#include <QPointer>
#include <QString>
#include <QUuid>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <qcoro/qcorotask.h>

class JobStore;
struct Job;

// The one path of the media routes (image, speech, music, transcription):
// parse → check → role and the walk along its fallbacks → prepare → log →
// queue, await and answer. Each kind brings its steps; the path calls them in
// this order and checks the store between them. Every step throws ApiError
// for a refusal; the dispatcher makes it the answer.
namespace MediaRoute {

// Where a request is served once the role is settled.
struct Served {
    HttpRequest request;
    QString client;
    QPointer<JobStore> store;
    RequestContext context;
    Role role;
    QUuid entry;  // the request's log line
};

class Steps {
public:
    Steps(QString kind, Occasion occasion) : kind(std::move(kind)), occasion(occasion) {}
    virtual ~Steps() = default;

    const QString kind;         // the log's title, e.g. "Bild generieren"
    const Occasion occasion;
    Roles::Resolution resolution;  // the requested model, as the path resolved it
    // The request's id and the marks (`X-Tessro-Via`) it carried, set before
    // the first step: what the steps send to an engine carries them.
    QString requestID;
    QString via;

    // The body read into the kind's fields; a large body (Offload::isLarge) is
    // parsed, split or decoded on a worker thread.
    virtual QCoro::Task<void> parse(const HttpRequest &request) = 0;
    // The checks before the role; returns the model the request names.
    virtual std::optional<QString> check(const HttpRequest &request) = 0;
    // True when the request names its engine itself (no walk then); the kind
    // settles engine and model from `role`.
    virtual bool pinEngine(const HttpRequest &request, const Role &role);
    // The checks and preparations with the role the request is served with.
    virtual QCoro::Task<void> prepare(const HttpRequest &request, const Role &role, QPointer<JobStore> store) = 0;
    // The log line's detail.
    virtual QString detail(const Role &role) const = 0;
    // Queues the work, awaits it and makes the answer; closes the log line.
    virtual QCoro::Task<HttpResponse> answer(Served served) = 0;
};

// The steps of a kind whose body is a JSON object.
class JsonSteps : public Steps {
public:
    using Steps::Steps;
    QCoro::Task<void> parse(const HttpRequest &request) override;

protected:
    // The engine the body or the head names ("engine" or X-Tessro-Engine),
    // with the model named for it ("engine_model" or X-Tessro-Model) and the
    // engine of that name when there is one; nullopt when none is named.
    struct NamedEngine {
        QString name;
        std::optional<QString> model;
        std::optional<Engine> engine;
    };
    std::optional<NamedEngine> namedEngine(const HttpRequest &request) const;

    const nlohmann::ordered_json &body() const { return *m_parsed; }
    std::shared_ptr<const nlohmann::ordered_json> parsed() const { return m_parsed; }

private:
    std::shared_ptr<const nlohmann::ordered_json> m_parsed;
};

// Runs a request along `steps`.
QCoro::Task<HttpResponse> run(std::unique_ptr<Steps> steps, HttpRequest request, QString client,
                              QPointer<JobStore> store, RequestContext context, MediaDispatch::Walk walk);

// The marks (`X-Tessro-Via`) the request carried, for its jobs to pass on.
QString marksOf(const Served &served);
// What a job of the request hands its engine: the marks the request carried
// and its id, which the engine gets behind this Tessro's mark.
void carryMarks(Job &job, const Served &served);

// Queues one job with the next number and the request's ticket; 503, and the
// log line closed, when the queue is full.
QUuid queueJob(Job job, const Served &served);

}  // namespace MediaRoute
