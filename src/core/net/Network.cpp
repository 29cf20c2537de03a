/*
 * Helpers shared by the engine and relay code: the calling thread's access manager, checks on
 * addresses, redirect statuses and content types, and the German error texts for a refused
 * redirect or type.
 */
#include "core/net/Network.h"

#include "core/platform/NetworkManager.h"

#include <QString>
#include <QStringList>
#include <QUrl>

namespace Network {

QNetworkAccessManager &shared() { return NetworkManager::forThisThread(); }

bool isWebAddress(const QUrl &url)
{
    // The scheme is compared in lower case, so "HTTPS" counts too. An address that parses but has
    // no host is refused.
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool isRedirect(int status) { return status >= 300 && status < 400; }

QString redirectRefusal(const QString &who, int status)
{
    return who + QStringLiteral(" leitet auf eine andere Adresse um (%1). Tessro folgt solchen Umleitungen nicht – "
                                "die eingetragene Adresse prüfen.")
                     .arg(status);
}

bool isRelayableType(const QString &contentType)
{
    // Only the media type counts. Parameters after the first ';' are cut and the case is folded,
    // so "Application/JSON; charset=utf-8" becomes "application/json".
    const QString type = contentType.section(u';', 0, 0).trimmed().toLower();
    static const QStringList exact = {
        QStringLiteral("application/json"), QStringLiteral("text/event-stream"), QStringLiteral("text/plain"),
        QStringLiteral("application/octet-stream"), QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
        QStringLiteral("image/webp"), QStringLiteral("image/gif")};
    // Any audio subtype passes, but a bare "audio/" (size 6) does not, because something must
    // follow the slash.
    return exact.contains(type) || (type.startsWith(QLatin1String("audio/")) && type.size() > 6);
}

QString typeRefusal(const QString &who, const QString &contentType)
{
    // The quoted type is cut to 100 characters, so a long header cannot swell the message.
    return who + QStringLiteral(" antwortete im Format „%1“. Weitergegeben werden nur JSON, Ereignisströme, Text, "
                                "Bilder und Ton.")
                     .arg(contentType.left(100));
}

} // namespace Network
