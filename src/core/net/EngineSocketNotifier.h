#pragma once

#include <QSocketNotifier>

class EngineHttpClient;

// A socket notifier of an engine connection that calls its client directly:
// no signal connection is made per request, and the read notifier stays with
// a kept connection for the next request (disabled, without a client, while
// the connection waits).
class EngineSocketNotifier : public QSocketNotifier {
public:
    EngineSocketNotifier(qintptr socket, Type type, EngineHttpClient *client);

    void setClient(EngineHttpClient *client) { m_client = client; }

protected:
    bool event(QEvent *event) override;

private:
    EngineHttpClient *m_client;
};
