// The answering side of pairing: POST /pair and the approval it waits for.

#include "core/api/peers/Pairing.h"
#include "core/gateway/ApiError.h"

#include "core/config/AppClient.h"
#include "core/config/ClientList.h"
#include "core/config/Settings.h"
#include "core/platform/JsonForms.h"
#include "core/platform/UserDefaults.h"
#include "core/service/JobStore.h"
#include "core/service/ServiceHost.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QUuid>
#include <coroutine>
#include <memory>
#include <qcoro/qcorotimer.h>

using json = nlohmann::ordered_json;

namespace Peers {

namespace {

ApprovalPrompt &registeredPrompt()
{
    static ApprovalPrompt prompt;
    return prompt;
}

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

void setApprovalPrompt(ApprovalPrompt prompt)
{
    registeredPrompt() = std::move(prompt);
}

QCoro::Task<std::optional<bool>> askApproval(QString name, QString host, QString address, QPointer<JobStore> store,
                                             std::shared_ptr<ClientPresence> asker)
{
    if (!store || store->isAskingPairing())
        co_return std::nullopt;
    auto flag = std::make_shared<PairingFlag>(store);
    co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    const ApprovalPrompt prompt = registeredPrompt();
    if (!prompt || !store || (asker && asker->isGone()))
        co_return false;

    auto answer = std::make_shared<Answer>();
    // The flag is cleared the moment the alert answers (a quit may never let
    // this request resume), and again, harmlessly, when the request ends.
    std::weak_ptr<PairingFlag> weakFlag = flag;
    prompt(ApprovalRequest{name, host, address, asker}, [answer, weakFlag](bool allowed) {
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

QCoro::Task<HttpResponse> answerPairRequest(HttpRequest request, JobStore *storePointer)
{
    const QPointer<JobStore> store(storePointer);
    // The route is keyless: the server refuses larger bodies before reading
    // them; this holds for callers that bring a body of their own.
    if (request.body.size() > ServiceHost::maxPairBodyBytes)
        throw ApiError(413, QStringLiteral("Die Anfrage ist zu gross."));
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
    if (!name || name->isEmpty())
        throw ApiError(400, QStringLiteral("\"name\" fehlt."));
    if (name->toUcs4().size() > maxNameLength)
        throw ApiError(400, QStringLiteral("\"name\" ist zu lang (hoechstens 100 Zeichen)."));
    const QString address = request.client;
    const QString shown = shownHost(host && !host->isEmpty() ? *host : address);

    const std::optional<bool> allowed = co_await askApproval(*name, shown, address, store, request.presence);
    if (!allowed)
        throw ApiError(429, QStringLiteral("Es wartet schon eine Kopplung."));
    if (!*allowed)
        throw ApiError(403, QStringLiteral("Die Kopplung wurde abgelehnt."));

    const QList<AppClient> clients = Settings::clients();
    QString key;
    const bool issuesNoKeys = clients.isEmpty() && Settings::sharedKey().isEmpty();
    const bool keyless = issuesNoKeys && UserDefaults::boolOr(QStringLiteral("server.allowWithoutKey"), false);
    if (!keyless) {
        // Without keyless access every later request needs a key, also when
        // this is the first client application.
        key = AppClient::newKey();
        const QString clientName = QStringLiteral("Tessro ") + *name;
        ClientList::change([&](QList<AppClient> &stored) {
            stored.removeIf([&](const AppClient &client) { return client.name == clientName; });
            stored.append(AppClient{QUuid::createUuid(), clientName, key, std::nullopt});
        });
    }
    const json answer = {{"name", instanceName().toStdString()},
                         {"key", key.toStdString()},
                         {"version", appVersion().toStdString()}};
    co_return HttpResponse::json(QByteArray::fromStdString(answer.dump()));
}

} // namespace

QCoro::Task<HttpResponse> handlePairRequest(HttpRequest request, JobStore *store)
{
    return ApiError::answering(answerPairRequest(std::move(request), store));
}

} // namespace Peers
