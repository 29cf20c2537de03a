/*
 * Collects the status figures from the job store, the local engines and the text slots, and wraps
 * them as the JSON answer of the status routes. The store is watched through a QPointer across the
 * suspension of the GPU memory query. If the store is destroyed meanwhile, the figures carry only
 * name, version and memory, and every other figure keeps its default.
 */
#include "core/api/ApiStatus.h"

#include "core/config/Settings.h"
#include "core/service/Advertisement.h"
#include "core/service/JobStore.h"
#include "core/service/LocalEngines.h"
#include "core/service/TextSlots.h"

#include <QPointer>

namespace {

// The image program's memory figures from the local engines; zeros when the
// store is gone, or the program does not run or answer.
QCoro::Task<LocalEngines::ImageMemory> gpuMemory(QPointer<JobStore> store, LocalEngines *engines)
{
    // A missing store or engines object skips the query, so the memory figures stay zero.
    if (!store || !engines)
        co_return LocalEngines::ImageMemory{};
    LocalEngines::ImageMemory memory = co_await engines->imageMemory();
    co_return memory;
}

} // namespace

QCoro::Task<ApiStatus::Figures> ApiStatus::figures(JobStore *store, RequestContext pieces)
{
    // The guard is taken before the first co_await, so a store destroyed during the wait reads as
    // null afterwards instead of dangling.
    QPointer<JobStore> guard(store);
    ApiStatus::Figures figures;
    // The image program's memory (zeros when it does not run or answer).
    const LocalEngines::ImageMemory health = co_await gpuMemory(guard, pieces.localEngines);
    figures.gpuActive = health.activeMB;
    figures.gpuCache = health.cacheMB;
    figures.gpuPeak = health.peakMB;
    figures.name = Settings::instanceName();
    figures.version = Peers::appVersion();
    // With the store gone, the defaults stay in place, for example maxQueued 30 and textLimit 8.
    if (!guard)
        co_return figures;
    figures.modelLoaded = guard->isModelLoaded();
    if (const std::optional<Job> running = guard->runningJob())
        figures.runningKind = Job::kindName(running->effectiveKind());
    figures.queued = guard->queuedCount();
    figures.maxQueued = JobStore::maxQueued;
    // Without text slots the text figures keep their defaults: active 0, waiting 0, limit 8.
    if (const TextSlots *textSlots = pieces.textSlots) {
        figures.textActive = textSlots->textActive();
        figures.textWaiting = textSlots->textWaiting();
        figures.textLimit = textSlots->textConcurrency();
    }
    figures.audioRunning = guard->isAudioRunning();
    co_return figures;
}

QString serverBaseURL(const HttpRequest &request)
{
    return ApiStatus::baseURL(request, Settings::port(),
                              Settings::publicBaseURL());
}

QCoro::Task<HttpResponse> statusJSON(JobStore *store, RequestContext context)
{
    // The context is moved because figures takes it by value and keeps its pieces across the
    // await.
    const ApiStatus::Figures figures = co_await ApiStatus::figures(store, std::move(context));
    HttpResponse answer;
    answer.status = 200;
    answer.contentType = QStringLiteral("application/json");
    // When dump throws, the answer stays 200 with an empty body.
    try {
        answer.body = QByteArray::fromStdString(ApiStatus::document(figures).dump());
    } catch (const std::exception &) {
        answer.body.clear();
    }
    co_return answer;
}
