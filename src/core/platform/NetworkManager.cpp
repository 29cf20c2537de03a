#include "core/platform/NetworkManager.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace NetworkManager {

QNetworkAccessManager &forThisThread()
{
    static thread_local QNetworkAccessManager *manager = [] {
        auto *made = new QNetworkAccessManager();
        made->setAutoDeleteReplies(false);
        // No redirect is followed unless a request asks for it: an engine's or
        // another computer's "302" would otherwise take its key to the new
        // address and hand that host's answer back as the engine's. Downloads
        // and public lists opt in per request.
        made->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        return made;
    }();
    return *manager;
}

} // namespace NetworkManager
