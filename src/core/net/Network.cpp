#include "core/net/Network.h"

#include <QUrl>
#include <QNetworkAccessManager>

namespace Network {

QNetworkAccessManager &shared()
{
    // One per thread (a manager belongs to the thread that made it); replies
    // are deleted by their readers.
    static thread_local QNetworkAccessManager *manager = [] {
        auto *made = new QNetworkAccessManager();
        made->setAutoDeleteReplies(false);
        return made;
    }();
    return *manager;
}

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace Network
