// The update request and the evaluation of the server's answer.
#include "core/kit/UpdateManager.h"

#include "core/kit/KitLanguage.h"
#include "core/kit/SignedPayload.h"
#include "core/platform/JsonForms.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <qcoro/qcoronetworkreply.h>

namespace {

// Percent-encodes everything outside the unreserved characters, so a "/", "&" or "=" in a product
// code or version cannot alter the path or the query.
QString encodedValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

KitFailure unreadableAnswer()
{
    return KitFailure::platform(kitText(QStringLiteral("Die Antwort des Update-Servers ist nicht lesbar."),
                                        QStringLiteral("The update server's answer could not be read.")));
}

} // namespace

QUrl UpdateManager::checkUrl() const
{
    // The server's own path is kept, minus trailing slashes: a path "/base//" becomes
    // "/base/api/update/<code>", followed by the platform, version and build query.
    QUrl url = m_configuration.server;
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    path += QStringLiteral("/api/update/") + encodedValue(m_configuration.productCode);
    url.setPath(path, QUrl::TolerantMode);
    url.setQuery(QStringLiteral("platform=linux&version=") + encodedValue(m_currentVersion)
                     + QStringLiteral("&build=") + encodedValue(m_currentBuild),
                 QUrl::StrictMode);
    url.setFragment({});
    return url;
}

bool UpdateManager::systemMeetsMinimum(const QString &minimum) const
{
    // The system version is cut or padded to three parts, with 0 for any missing part: "2.36"
    // becomes "2.36.0", which is then compared with the manifest's minimum.
    const QList<qint64> parts = versionComponents(m_hooks.systemVersion());
    QStringList system;
    for (int i = 0; i < 3; ++i)
        system.append(QString::number(parts.value(i, 0)));
    return compareVersions(system.join(QLatin1Char('.')), minimum) >= 0;
}

QCoro::Task<UpdateManager::CheckResult> UpdateManager::checkRequest()
{
    QNetworkRequest request(checkUrl());
    // 20 s without any data ends the transfer. Redirects to a less safe scheme are refused, and no
    // cache is read or written, so each check sees the server's current answer.
    request.setTransferTimeout(20000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QPointer<UpdateManager> self(this);
    QPointer<QNetworkReply> reply = m_network->get(request);
    co_await qCoro(reply.data()).waitForFinished();
    // The manager or the reply was destroyed during the wait; this is reported as a cancellation,
    // not as a server fault.
    if (!self || !reply) {
        if (reply)
            reply->deleteLater();
        co_return CheckResult{std::nullopt, KitFailure::platform(QStringLiteral("cancelled"))};
    }
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray body = reply->readAll();
    // Any HTTP status, even an error status, goes to handleAnswer. Without a status, a transport
    // error becomes a platform failure, and a reply with neither a status nor an error counts as
    // status 0.
    if (status.isValid())
        co_return handleAnswer(status.toInt(), body);
    if (reply->error() != QNetworkReply::NoError)
        co_return CheckResult{std::nullopt, KitFailure::platform(reply->errorString())};
    co_return handleAnswer(0, body);
}

UpdateManager::CheckResult UpdateManager::handleAnswer(int status, const QByteArray &body) const
{
    // 404, and an answer with nothing available, yield an empty result, which check() treats as up
    // to date. Every other status but 200 is a server failure.
    if (status <= 0)
        return {std::nullopt, UpdateError::server(QStringLiteral("?"))};
    if (status == 404)
        return {};
    if (status != 200)
        return {std::nullopt, UpdateError::server(QStringLiteral("HTTP ") + QString::number(status))};

    const auto answer = JsonForms::parseOrDiscarded(body);
    if (answer.is_discarded() || !answer.is_object())
        return {std::nullopt, unreadableAnswer()};
    auto available = answer.find("available");
    if (available == answer.end() || !available->is_boolean())
        return {std::nullopt, unreadableAnswer()};
    // "manifest" may be absent, null or a string; anything else makes the whole answer unreadable.
    auto signedText = answer.find("manifest");
    if (signedText != answer.end() && !signedText->is_null() && !signedText->is_string())
        return {std::nullopt, unreadableAnswer()};
    if (!available->get<bool>() || signedText == answer.end() || signedText->is_null())
        return {};

    const auto payload = SignedPayload::verify(QString::fromStdString(signedText->get<std::string>()),
                                               m_configuration.publicKey);
    if (!payload)
        return {std::nullopt, UpdateError::invalidSignature()};
    const auto manifest = UpdateManifest::decode(*payload);
    // A manifest that decodes but names another product or platform is treated like a bad
    // signature. The product is compared in upper case against the product code.
    if (!manifest || manifest->product.toUpper() != m_configuration.productCode
        || manifest->platform != QLatin1String("linux"))
        return {std::nullopt, UpdateError::invalidSignature()};
    // The bundle ids are compared only when both the manifest and the running AppDir give one.
    if (manifest->bundleId && m_bundle.id && *manifest->bundleId != *m_bundle.id)
        return {std::nullopt, UpdateError::wrongApp()};
    // A release that needs a newer system than the running one is hidden as "nothing available"
    // rather than reported as an error.
    if (manifest->minimumSystem && !systemMeetsMinimum(*manifest->minimumSystem))
        return {};
    return {manifest, std::nullopt};
}
