// The API's rules bound to the settings.
#include "core/service/ApiMeta.h"
#include "core/api/ApiStatus.h"
#include "core/service/ApiStore.h"
#include "core/api/FileRoute.h"
#include "core/config/Settings.h"
#include "core/platform/UserDefaults.h"

// Finds the caller's priority ceiling by name among the configured clients. The first client with
// a matching name decides, so a later client with the same name is never read. A match without
// maxPriority gives nullopt, and so does no match.
std::optional<qint64> ApiMeta::ceilingFor(const QString &callerName)
{
    for (const AppClient &client : Settings::clients()) {
        if (client.name == callerName)
            return client.maxPriority ? std::optional<qint64>(*client.maxPriority) : std::nullopt;
    }
    return std::nullopt;
}

// An unknown caller and a known caller without a ceiling both reach fromRequest with nullopt.
ApiMeta ApiMeta::init(const HttpRequest &request, const QString &callerName)
{
    return fromRequest(request, ceilingFor(callerName));
}

QString serverBaseURL(const HttpRequest &request)
{
    // The port falls back to 0 when "server.port" is unset. It only shows in the result when the
    // request has no Host header, which gives "localhost:0".
    return ApiStatus::baseURL(request, UserDefaults::integerOr(QStringLiteral("server.port"), 0),
                              Settings::publicBaseURL());
}

HttpResponse serveFileRoute(const QString &rest)
{
    return FileRoute::serve(rest, Settings::imageFolder(), Settings::audioFolder());
}

QCoro::Task<HttpResponse> statusJSON(JobStore *store)
{
    const ApiStatus::Figures figures = co_await ApiStatus::figures(store);
    HttpResponse answer;
    answer.status = 200;
    answer.contentType = QStringLiteral("application/json");
    // When dump throws, the answer stays 200 with an empty body and does not turn into an error
    // status.
    try {
        answer.body = QByteArray::fromStdString(ApiStatus::document(figures).dump());
    } catch (const std::exception &) {
        answer.body.clear();
    }
    co_return answer;
}
