#include "core/net/EngineSocketNotifier.h"

#include "core/net/EngineHttpClient.h"

#include <QEvent>

EngineSocketNotifier::EngineSocketNotifier(qintptr socket, Type type, EngineHttpClient *client)
    : QSocketNotifier(socket, type), m_client(client)
{
}

bool EngineSocketNotifier::event(QEvent *event)
{
    if (event->type() != QEvent::SockAct && event->type() != QEvent::SockClose)
        return QSocketNotifier::event(event);
    // The client may delete this notifier in the call: nothing of it is used after.
    if (EngineHttpClient *client = m_client)
        client->socketReady(type());
    return true;
}
