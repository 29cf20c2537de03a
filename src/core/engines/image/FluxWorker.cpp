#include "core/engines/image/FluxWorker.h"
#include "core/platform/JsonForms.h"


#include "core/installs/FluxInstall.h"
#include "core/net/Network.h"
#include "core/platform/ProcessTools.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <nlohmann/json.hpp>

namespace {

qint64 integerOrZero(const nlohmann::ordered_json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return 0;
    return it->is_number_unsigned() ? static_cast<qint64>(it->get<quint64>()) : it->get<qint64>();
}

} // namespace

FluxWorker::FluxWorker(QObject *parent) : QObject(parent) {}

FluxWorker::~FluxWorker()
{
    QMutexLocker held(&lock);
    stop();
}

void FluxWorker::setProcess(QProcess *process)
{
    if (process)
        process->setParent(this);
    m_process = process;
}

void FluxWorker::stop() { stopEngineProcess(m_process, m_starting); }

void FluxWorker::killStrayWorkers() { ProcessTools::endOwnEngineProcesses(FluxInstall::commandPattern()); }

QCoro::Task<FluxWorker::Health> FluxWorker::health()
{
    {
        QMutexLocker held(&lock);
        if (!m_process || m_process->state() != QProcess::Running)
            co_return Health{};
    }
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/health").arg(m_port)));
    request.setTransferTimeout(1000);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(Network::shared().get(request),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    co_await reply.get();
    // Any HTTP answer is read, whatever its status; no answer gives zeros.
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_return Health{};
    const QByteArray body = reply->readAll();
    const auto json = JsonForms::parseOrDiscarded(body);
    if (!json.is_object())
        co_return Health{};
    co_return Health{integerOrZero(json, "active_mb"), integerOrZero(json, "cache_mb"), integerOrZero(json, "peak_mb")};
}
