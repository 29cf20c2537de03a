#include "core/net/Network.h"

#include "core/platform/NetworkManager.h"

#include <QUrl>

namespace Network {

QNetworkAccessManager &shared() { return NetworkManager::forThisThread(); }

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace Network
