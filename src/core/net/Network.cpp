#include "core/net/Network.h"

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

} // namespace Network
