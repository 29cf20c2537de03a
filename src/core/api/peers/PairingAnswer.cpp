// The answering side of pairing: POST /pair and the approval it waits for.

#include "core/api/peers/Pairing.h"
#include "core/gateway/ApiError.h"
#include "core/gateway/RouteList.h"

#include "core/config/AppClient.h"
#include "core/config/ClientList.h"
#include "core/config/Settings.h"
#include "core/platform/JsonForms.h"
#include "core/service/JobStore.h"
#include "core/service/LogEntry.h"
#include "core/service/RequestLog.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QScopeGuard>
#include <QUuid>
#include <algorithm>
#include <coroutine>
#include <memory>
#include <qcoro/qcorotimer.h>

using json = nlohmann::ordered_json;

namespace Peers {

namespace {

// The one answer of an alert; the waiting request resumes when it comes.
struct Answer {
    std::optional<bool> value;
    std::coroutine_handle<> waiter;
};

struct AnswerAwaiter {
    std::shared_ptr<Answer> answer;
    bool await_ready() const noexcept { return answer->value.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { answer->waiter = handle; }
    bool await_resume() const noexcept { return answer->value.value_or(false); }
};

// Clears the pairing flag once, on whatever path the approval ends.
class PairingFlag {
public:
    explicit PairingFlag(QPointer<JobStore> store) : m_store(std::move(store)) { m_store->setAskingPairing(true); }
    ~PairingFlag() { clear(); }
    PairingFlag(const PairingFlag &) = delete;
    PairingFlag &operator=(const PairingFlag &) = delete;
    void clear()
    {
        if (m_store && !m_cleared)
            m_store->setAskingPairing(false);
        m_cleared = true;
    }

private:
    QPointer<JobStore> m_store;
    bool m_cleared = false;
};

// Host texts beyond a DNS name's length are cut: the alert stays readable.
QString shownHost(const QString &host)
{
    constexpr int limit = 255;
    return host.size() <= limit ? host : host.left(limit) + QStringLiteral("…");
}

// Gives the approval's one answer and clears the flag; the waiting request
// resumes at once, or on the next turn of the loop when the answer comes from
// inside the connection's own call (the asker hung up).
void settle(Answer &answer, bool allowed, const std::weak_ptr<PairingFlag> &flag, bool later)
{
    if (answer.value)
        return;
    answer.value = allowed;
    if (const auto held = flag.lock())
        held->clear();
    const std::coroutine_handle<> waiter = std::exchange(answer.waiter, {});
    if (!waiter)
        return;
    if (later)
        QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    else
        waiter.resume();
}

} // namespace

QCoro::Task<std::optional<bool>> askApproval(ApprovalRequest request, QPointer<JobStore> store,
                                             PromptSlot slot)
{
    const std::shared_ptr<ClientPresence> asker = request.asker;
    if (!store || store->isAskingPairing())
        co_return std::nullopt;
    auto flag = std::make_shared<PairingFlag>(store);
    co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    const ApprovalPrompt prompt = slot ? *slot : ApprovalPrompt();
    if (!prompt || !store || (asker && asker->isGone()))
        co_return false;

    auto answer = std::make_shared<Answer>();
    // The flag is cleared the moment the alert answers (a quit may never let
    // this request resume), and again, harmlessly, when the request ends.
    std::weak_ptr<PairingFlag> weakFlag = flag;
    prompt(std::move(request), [answer, weakFlag](bool allowed) {
        settle(*answer, allowed, weakFlag, false);
    });
    // An asker that hangs up ends the pairing at once: nobody would receive a key.
    std::shared_ptr<void> watch;
    if (asker)
        watch = asker->whenGone([answer, weakFlag] { settle(*answer, false, weakFlag, true); });
    AnswerAwaiter awaiter{answer};
    const bool allowed = co_await awaiter;
    flag->clear();
    co_return allowed;
}

namespace {

// A request a web page made: browsers name the page's origin (or the site it
// came from), and a page can only send a form or text body without asking
// first. Another Tessro sends JSON and none of these headers.
bool comesFromBrowser(const HttpRequest &request)
{
    if (request.headers.contains("origin"))
        return true;
    const QString site = request.header("sec-fetch-site").trimmed().toLower();
    if (!site.isEmpty() && site != QLatin1String("none"))
        return true;
    const QString type = request.header("content-type").section(u';', 0, 0).trimmed().toLower();
    return type != QLatin1String("application/json");
}

std::optional<QString> userAgentOf(const HttpRequest &request)
{
    return request.headers.text("user-agent");
}

// A refused attempt as a merged refusal line of the request log, with the
// status and text of its answer; the refusal to throw.
ApiError refused(RequestLog *log, const HttpRequest &request, const QString &reason, ApiError error)
{
    if (log)
        log->logRejection(request.client, reason, request.method + QLatin1Char(' ') + request.path,
                          userAgentOf(request), error.status(), error.message());
    return error;
}

// The line of an attempt that reaches the alert; finished with its answer.
QUuid logAttempt(RequestLog *log, const HttpRequest &request, const QString &name, const QString &host)
{
    if (!log)
        return {};
    LogEntry line;
    line.client = QStringLiteral("Tessro ") + name;
    line.kind = QStringLiteral("Kopplung");
    line.detail = QStringLiteral("Kopplung von „") + name + QStringLiteral("“ (") + host + QStringLiteral(")");
    line.address = request.client;
    line.userAgent = userAgentOf(request);
    return log->beginRequest(std::move(line));
}

QCoro::Task<HttpResponse> answerPairRequest(HttpRequest request, JobStore *storePointer, QPointer<RequestLog> log,
                                            PromptSlot prompt)
{
    const QPointer<JobStore> store(storePointer);
    // The route is keyless: the server refuses larger bodies before reading
    // them; this holds for callers that bring a body of their own.
    if (request.body.size() > RouteList::maxPairBodyBytes) {
        throw refused(log, request, QStringLiteral("Kopplung zu gross"),
                      ApiError(413, QStringLiteral("Die Anfrage ist zu gross.")));
    }
    // Any page the user visits could ask: one click on "Erlauben" would hand
    // it a key. Such a request never reaches the alert.
    if (comesFromBrowser(request)) {
        throw refused(log, request, QStringLiteral("Kopplung von einer Webseite"),
                      ApiError(403, QStringLiteral("Kopplungen nimmt Tessro nur von einem anderen Tessro an, nicht von "
                                                   "einer Webseite (die Anfrage trug Origin, Sec-Fetch-Site oder keinen "
                                                   "JSON-Inhalt).")));
    }
    std::optional<QString> name;
    std::optional<QString> host;
    {
        const json body = JsonForms::parseOrDiscarded(request.body);
        if (body.is_object()) {
            if (const auto it = body.find("name"); it != body.end() && it->is_string())
                name = plainText(QString::fromStdString(it->get<std::string>()));
            if (const auto it = body.find("host"); it != body.end() && it->is_string())
                host = plainText(QString::fromStdString(it->get<std::string>()));
        }
    }
    if (!name || name->isEmpty()) {
        throw refused(log, request, QStringLiteral("Kopplung ohne Namen"),
                      ApiError(400, QStringLiteral("\"name\" fehlt.")));
    }
    if (name->toUcs4().size() > maxNameLength) {
        throw refused(log, request, QStringLiteral("Kopplung mit zu langem Namen"),
                      ApiError(400, QStringLiteral("\"name\" ist zu lang (hoechstens 100 Zeichen).")));
    }
    const QString address = request.client;
    const QString shown = shownHost(host && !host->isEmpty() ? *host : address);
    const QString clientName = QStringLiteral("Tessro ") + *name;
    if (store && store->isAskingPairing()) {
        throw refused(log, request, QStringLiteral("Kopplung, während eine wartet"),
                      ApiError(429, QStringLiteral("Es wartet schon eine Kopplung.")));
    }
    const QList<AppClient> before = Settings::clients();
    const bool replaces = std::any_of(before.cbegin(), before.cend(), [&](const AppClient &c) { return c.name == clientName; });

    const QUuid line = logAttempt(log, request, *name, shown);
    int status = 500;
    auto finish = qScopeGuard([&] {
        if (log)
            log->finishRequest(line, status);
    });
    ApprovalRequest asking{*name, shown, address, request.presence, replaces};
    // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
    auto approval = askApproval(std::move(asking), store, std::move(prompt));
    const std::optional<bool> allowed = co_await std::move(approval);
    if (!allowed) {
        status = 429;
        throw ApiError(429, QStringLiteral("Es wartet schon eine Kopplung."));
    }
    if (!*allowed) {
        status = 403;
        throw ApiError(403, QStringLiteral("Die Kopplung wurde abgelehnt."));
    }

    // Every pairing gets a key of its own, also where requests without a key
    // are allowed: the asking side keeps only a pairing with a key. An earlier
    // pairing of the same name loses its key.
    const QString key = AppClient::newKey();
    const QList<AppClient> stored = ClientList::change([&](QList<AppClient> &clients) {
        clients.removeIf([&](const AppClient &client) { return client.name == clientName; });
        clients.append(AppClient{QUuid::createUuid(), clientName, key, std::nullopt});
    });
    const bool kept = std::any_of(stored.cbegin(), stored.cend(), [&](const AppClient &c) { return c.key == key; });
    if (!kept) {
        // A key that is not stored would be refused after the next start.
        throw ApiError(500, QStringLiteral("Die Kopplung wurde erlaubt, ließ sich aber nicht speichern: die Einstellungen "
                                           "sind nicht beschreibbar (Speicher voll?). Es wurde kein Schlüssel vergeben."));
    }
    const json answer = {{"name", instanceName().toStdString()},
                         {"key", key.toStdString()},
                         {"version", appVersion().toStdString()}};
    status = 200;
    co_return HttpResponse::json(QByteArray::fromStdString(answer.dump()));
}

} // namespace

QCoro::Task<HttpResponse> handlePairRequest(HttpRequest request, JobStore *store, RequestLog *log, PromptSlot prompt)
{
    return answerPairRequest(std::move(request), store, log, std::move(prompt));
}

} // namespace Peers
