#pragma once

class QNetworkAccessManager;

namespace NetworkManager {

// The one network access manager of the calling thread (a manager belongs to
// the thread that made it), made on first use and kept for the process's
// life: connections and TLS sessions are shared by every request of that
// thread. Replies are deleted by their readers. Redirects are not followed
// unless a request sets its own RedirectPolicyAttribute. Code above the platform
// reaches it as Network::shared().
QNetworkAccessManager &forThisThread();

} // namespace NetworkManager
