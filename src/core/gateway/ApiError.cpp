/*
 * Turns an error into an HTTP answer: what() reads a UTF-8 copy made at construction, headers
 * gather without regard to case, and response() sends them with the JSON error body.
 */
#include "core/gateway/ApiError.h"

ApiError::ApiError(int status, QString message)
    : m_status(status), m_message(std::move(message)), m_utf8(m_message.toUtf8())
{
}

ApiError &ApiError::withHeader(const QString &name, const QString &value)
{
    // A repeated name, in any case, replaces the value but keeps the first spelling and position.
    for (auto &[n, v] : m_headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) {
            v = value;
            return *this;
        }
    m_headers.append({name, value});
    return *this;
}

HttpResponse ApiError::response() const
{
    HttpResponse answer = HttpResponse::jsonError(m_message, m_status);
    for (const auto &[name, value] : m_headers)
        answer.setHeader(name, value);
    return answer;
}

QCoro::Task<HttpResponse> ApiError::answering(QCoro::Task<HttpResponse> handler)
{
    try {
        co_return co_await std::move(handler);
    } catch (const ApiError &error) {
        co_return error.response();
    }
}

ApiError ApiError::serviceEnding()
{
    return ApiError(503, QStringLiteral("Der Dienst wird beendet."));
}

ApiError ApiError::cancelled()
{
    return ApiError(499, QStringLiteral("Der Auftrag wurde abgebrochen."));
}
