#include "core/platform/NetworkManager.h"

#include <QNetworkAccessManager>

namespace NetworkManager {

QNetworkAccessManager &forThisThread()
{
    static thread_local QNetworkAccessManager *manager = [] {
        auto *made = new QNetworkAccessManager();
        made->setAutoDeleteReplies(false);
        return made;
    }();
    return *manager;
}

} // namespace NetworkManager
