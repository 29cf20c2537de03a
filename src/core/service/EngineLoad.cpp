/*
 * Estimates how many requests stand ahead of a new one at a role's engine. A chat engine's count
 * comes from the TextSlots counters and a local job engine's from the JobStore queue. A remote
 * engine of this service's own kind is asked through GET /health, and its JSON answer is read.
 * isReachable uses the same health request. orderedByLoad awaits each role's load in turn and
 * sorts the roles with unknown loads last.
 */
#include "core/service/EngineLoad.h"
#include "core/platform/JsonForms.h"
#include "core/service/JobStore.h"
#include "core/service/TextSlots.h"

#include "core/net/BoundedReply.h"
#include "core/net/Network.h"
#include <QNetworkRequest>
#include <limits>

namespace EngineLoad {

using json = nlohmann::ordered_json;

namespace {

// Another Tessro's status document is small: a larger answer is not read.
constexpr qint64 maxStatusBytes = 1024 * 1024;

// GET <base>/health within 2 seconds; nullopt when the base is no address.
QCoro::Task<std::optional<BoundedReply>> getHealth(Engine engine)
{
    const QUrl url(engine.trimmedBaseURL() + QStringLiteral("/health"), QUrl::StrictMode);
    // StrictMode rejects malformed addresses. A base without a host gives nullopt before any
    // request is sent.
    if (!url.isValid() || url.host().isEmpty())
        co_return std::nullopt;
    QNetworkRequest request(url);
    request.setTransferTimeout(2000);
    co_return co_await BoundedReply::send(Network::shared(), request, std::nullopt, maxStatusBytes);
}

}  // namespace

std::optional<qint64> loadFromStatusDocument(const QByteArray &body, bool textOccasion)
{
    const json doc = JsonForms::parseOrDiscarded(body);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    // Only JSON integers count. Floats, strings and missing keys count as absent.
    auto integer = [](const json &object, const char *key) -> std::optional<qint64> {
        auto it = object.find(key);
        if (it != object.end() && it->is_number_integer())
            return it->get<qint64>();
        return std::nullopt;
    };
    if (textOccasion) {
        const json text = (doc.contains("text") && doc["text"].is_object()) ? doc["text"] : json::object();
        const qint64 active = integer(text, "active").value_or(0);
        const qint64 waiting = integer(text, "waiting").value_or(0);
        const auto limit = integer(text, "limit");
        // With a limit, the engine is busy once active reaches it. Without one, any active request
        // makes it busy. For example, active 2, waiting 3 and limit 2 give 4, while limit 4 gives
        // 3.
        const bool busy = limit ? active >= *limit : active > 0;
        return waiting + (busy ? 1 : 0);
    }
    const qint64 queued = integer(doc, "queued").value_or(0);
    const bool running = doc.contains("running") && doc["running"].is_boolean() && doc["running"].get<bool>();
    return queued + (running ? 1 : 0);
}

QCoro::Task<bool> isReachable(Engine engine)
{
    const std::optional<BoundedReply> health = co_await getHealth(engine);
    // No reply, or any status other than 200, means unreachable.
    co_return health && health->status == 200;
}

QCoro::Task<std::optional<qint64>> engineLoad(Role role, QPointer<JobStore> store, QPointer<TextSlots> textSlots)
{
    const Engine engine = role.resolvedEngine();
    if (EngineKinds::isChatEngine(engine.kind)) {
        if (!textSlots)
            co_return std::nullopt;
        // Uses the same formula as a text status document. A TextSlots object that is already gone
        // means the load is unknown.
        co_return qint64(textSlots->textWaiting()) + (textSlots->textActive() >= textSlots->textConcurrency() ? 1 : 0);
    }
    switch (engine.kind) {
    case EngineKind::flux:
    case EngineKind::mlxAudio:
    case EngineKind::aceStep:
    case EngineKind::stableAudio:
        // A store that is gone, or a model that is not ready, makes the load unknown, so the role
        // sorts last.
        if (!store || !engine.isModelReady(role.model))
            co_return std::nullopt;
        co_return qint64(store->queuedCount()) + (store->runningJob() ? 1 : 0);
    case EngineKind::tessro: {
        const std::optional<BoundedReply> health = co_await getHealth(engine);
        // Status 0 is taken as no answer. Any other status still has its body read, and a body
        // that is not JSON gives nullopt.
        if (!health || health->tooLarge || health->status == 0)
            co_return std::nullopt;
        co_return loadFromStatusDocument(health->body, Occasions::isText(role.occasion));
    }
    default: break;
    }
    co_return std::nullopt;
}

QCoro::Task<QList<Role>> orderedByLoad(QList<Role> roles, QPointer<JobStore> store, QPointer<TextSlots> textSlots)
{
    QList<std::pair<qint64, qsizetype>> loads;
    for (qsizetype i = 0; i < roles.size(); ++i) {
        // The loads are awaited one after another, so each remote role can add up to the 2-second
        // health timeout.
        const auto load = co_await engineLoad(roles[i], store, textSlots);
        // An unknown load becomes the largest value, so it sorts after every known load. The index
        // breaks ties, keeping the given order.
        loads << std::make_pair(load.value_or(std::numeric_limits<qint64>::max()), i);
    }
    std::stable_sort(loads.begin(), loads.end());
    QList<Role> ordered;
    for (const auto &[load, index] : loads)
        ordered << roles[index];
    co_return ordered;
}

}  // namespace EngineLoad
