#include "core/api/media/MediaRoute.h"
#include "core/api/media/MediaRouteHelpers.h"
#include "core/gateway/ApiError.h"
#include "core/gateway/ApiStore.h"
#include "core/platform/InstanceMark.h"
#include "core/service/JobStore.h"
#include "core/service/RequestLog.h"

namespace MediaRoute {

bool Steps::pinEngine(const HttpRequest &, const Role &)
{
    return false;
}

QCoro::Task<void> JsonSteps::parse(const HttpRequest &request)
{
    // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
    auto parsing = jsonObjectBody(request.body);
    m_parsed = co_await std::move(parsing);
    if (!m_parsed)
        throw notAnObject();
}

std::optional<JsonSteps::NamedEngine> JsonSteps::namedEngine(const HttpRequest &request) const
{
    const std::optional<QString> name = memberOrHeader(body(), "engine", request, "x-tessro-engine");
    if (!name)
        return std::nullopt;
    return NamedEngine{*name, memberOrHeader(body(), "engine_model", request, "x-tessro-model"),
                       Engine::find(*name)};
}

namespace {

void checkStore(const QPointer<JobStore> &store)
{
    if (!store)
        throw ApiError::serviceEnding();
}

// The role a resolution names, else the kind's default role; a role of
// another task is refused.
Role roleOf(const Roles::Resolution &resolution, Occasion occasion)
{
    if (resolution.kind == Roles::Resolution::mismatch)
        throw roleTaskMismatch(resolution.value, occasion);
    return resolution.kind == Roles::Resolution::role ? resolution.value : Roles::defaultRole(occasion);
}

// The steps in their order; ApiError for a refusal.
QCoro::Task<HttpResponse> runSteps(Steps &steps, HttpRequest request, QString client, QPointer<JobStore> store,
                                   RequestContext context, MediaDispatch::Walk walk)
{
    // 1. The body.
    checkStore(store);
    co_await steps.parse(request);
    checkStore(store);

    // 2. The checks, then the role.
    steps.resolution = Roles::resolve(steps.check(request), steps.occasion);
    Role role = roleOf(steps.resolution, steps.occasion);

    // 3. The engine the request names, else the walk along the role's fallbacks.
    std::optional<QString> noEngine;
    if (!steps.pinEngine(request, role)) {
        MediaDispatch::Outcome walked = co_await MediaDispatch::routeAlongFallbacks(request, role, client, store,
                                                                                    steps.kind, context, std::move(walk));
        if (walked.answer)
            co_return std::move(*walked.answer);
        role = walked.role;
        noEngine = walked.noEngine;
    }

    // 4. What the role decides, and what has to be ready before the work is queued.
    co_await steps.prepare(request, role, store);
    checkStore(store);
    if (noEngine)
        throw ApiError(503, *noEngine);

    // 5. The log line, the work and the answer.
    const QUuid entry = ApiStore::logRequest(client, steps.kind, steps.detail(role), 0, context);
    auto answering = steps.answer(Served{std::move(request), std::move(client), store, std::move(context), role, entry});
    co_return co_await std::move(answering);
}

}  // namespace

QCoro::Task<HttpResponse> run(std::unique_ptr<Steps> steps, HttpRequest request, QString client,
                              QPointer<JobStore> store, RequestContext context, MediaDispatch::Walk walk)
{
    // What the work sends to an engine (a caption's chat, a relay) carries the
    // request's marks and id, and the id counts as relayed while the request
    // is served: one that comes back with it is refused.
    const std::shared_ptr<void> relaying = context.markRelaying();
    if (const ApiMeta *meta = context.apiMeta())
        steps->requestID = meta->requestID;
    steps->via = request.header(InstanceMark::lowerHeader);
    // What the steps hold (a recording's temporary file) goes before the
    // answer or the refusal leaves, on every way the request ends: a local of
    // the body is destroyed when the body is left, before the awaiting caller
    // resumes; the parameter would live on until the task is destroyed.
    const std::unique_ptr<Steps> held = std::move(steps);
    auto running = runSteps(*held, std::move(request), std::move(client), store, std::move(context), std::move(walk));
    co_return co_await std::move(running);
}

QString marksOf(const Served &served)
{
    return served.request.header(InstanceMark::lowerHeader);
}

void carryMarks(Job &job, const Served &served)
{
    job.via = marksOf(served);
    if (const ApiMeta *meta = served.context.apiMeta())
        job.requestID = meta->requestID;
}

QUuid queueJob(Job job, const Served &served)
{
    JobStore *store = served.store;
    if (store->queuedCount() >= JobStore::maxQueued) {
        if (served.context.requestLog)
            served.context.requestLog->finishRequest(served.entry, 503);
        throw ApiError(503, QStringLiteral("Die Warteschlange ist voll (%1).").arg(JobStore::maxQueued));
    }
    job.number = store->nextNumber();
    carryMarks(job, served);
    job.requestEntry = served.entry;
    return store->enqueue(std::move(job), VersionOrigin{}, served.context.ticket);
}

}  // namespace MediaRoute
