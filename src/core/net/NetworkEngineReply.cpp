/*
 * Starts an engine request and wraps its reply behind EngineReply. Plain http goes to
 * EngineHttpClient. Every other scheme goes through the thread's shared QNetworkAccessManager and
 * is adapted by NetworkEngineReply, which turns the reply's head, data and finish signals into
 * notifyHead, notifyData and notifyFinished. Both paths add the instance mark header unless the
 * caller already set it. engineRequestOf turns a QNetworkRequest back into an EngineRequest, so a
 * caller holding one can take the same path.
 */
#include "core/net/EngineReply.h"

#include "core/net/EngineHttpClient.h"
#include "core/net/Network.h"
#include "core/platform/InstanceMark.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <algorithm>

namespace {

class NetworkEngineReply : public EngineReply {
public:
    explicit NetworkEngineReply(QNetworkReply *reply) : m_reply(reply)
    {
        // Back-pressure as on the plain socket: Qt stops reading beyond this.
        reply->setReadBufferSize(1024 * 1024);
        // metaDataChanged can come before any status is known, so the head is announced only once
        // the status attribute is set.
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            if (hasStatus())
                notifyHead();
        });
        connect(reply, &QIODevice::readyRead, this, [this] { notifyData(); });
        connect(reply, &QNetworkReply::finished, this, [this] { notifyFinished(); });
    }
    // Disconnects first, so the finished signal that the abort raises does not reach this object
    // while it is being destroyed. Then it aborts and defers deletion of the reply.
    ~NetworkEngineReply() override
    {
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
            m_reply->deleteLater();
        }
    }
    // If the reply is deleted elsewhere, the QPointer turns null. Every accessor then answers as
    // for a finished, failed and empty reply.
    bool isFinished() const override { return !m_reply || m_reply->isFinished(); }
    qint64 bytesAvailable() const override { return m_reply ? m_reply->bytesAvailable() : 0; }
    QByteArray readAll() override { return m_reply ? m_reply->readAll() : QByteArray(); }
    void abort() override
    {
        if (m_reply)
            m_reply->abort();
    }
    bool hasStatus() const override
    {
        return m_reply && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    }
    int status() const override
    {
        return m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    }
    QByteArray header(const QByteArray &name) const override { return m_reply ? m_reply->rawHeader(name) : QByteArray(); }
    // Qt's error codes below ContentAccessDenied are network and proxy errors (connection, TLS,
    // timeout). Codes from it on are HTTP-level answers, so a 404 counts as failed() but not as a
    // transport failure.
    bool transportFailed() const override
    {
        return !m_reply
               || (m_reply->error() != QNetworkReply::NoError && m_reply->error() < QNetworkReply::ContentAccessDenied);
    }
    bool failed() const override { return !m_reply || m_reply->error() != QNetworkReply::NoError; }
    QString errorString() const override
    {
        return m_reply ? m_reply->errorString() : QStringLiteral("Verbindung verloren");
    }

private:
    QPointer<QNetworkReply> m_reply;
};

}  // namespace

EngineReply *startEngineRequest(const EngineRequest &given)
{
    // Every engine request carries this Tessro's mark, so that one coming back is known.
    const bool marked = std::any_of(given.headers.cbegin(), given.headers.cend(), [](const auto &header) {
        // The header name is compared without regard to case, as HTTP header names are.
        return header.first.compare(InstanceMark::header, Qt::CaseInsensitive) == 0;
    });
    // Plain http goes to the project's own client instead of the access manager; https and other
    // schemes take the Qt path below.
    if (given.url.scheme() == QLatin1String("http")) {
        // The mark is written after the request's own headers, without a copy of the request.
        if (marked)
            return new EngineHttpClient(given);
        return new EngineHttpClient(given, InstanceMark::header, InstanceMark::id());
    }
    // The Qt path needs a copy, because the mark is appended to the copy's header list.
    EngineRequest request = given;
    if (!marked)
        request.headers.append({QByteArray(InstanceMark::header), InstanceMark::id()});
    QNetworkRequest outgoing(request.url);
    // The engine's inactivity timeout becomes Qt's transfer timeout, which aborts a reply that
    // exchanges no data for that long.
    outgoing.setTransferTimeout(request.inactivityTimeoutMs);
    for (const auto &[name, value] : request.headers)
        outgoing.setRawHeader(name, value);
    // A request with a body sends it. Without one, the overload that takes no body is used.
    QNetworkReply *reply = request.body ? Network::shared().sendCustomRequest(outgoing, request.method, *request.body)
                                        : Network::shared().sendCustomRequest(outgoing, request.method);
    return new NetworkEngineReply(reply);
}

EngineRequest engineRequestOf(const QNetworkRequest &request, const QByteArray &method, std::optional<QByteArray> body)
{
    EngineRequest outgoing;
    outgoing.url = request.url();
    outgoing.method = method;
    for (const QByteArray &name : request.rawHeaderList())
        outgoing.headers.append({name, request.rawHeader(name)});
    outgoing.body = std::move(body);
    // A timeout of 0 or less keeps the EngineRequest's own default.
    if (request.transferTimeout() > 0)
        outgoing.inactivityTimeoutMs = request.transferTimeout();
    return outgoing;
}
