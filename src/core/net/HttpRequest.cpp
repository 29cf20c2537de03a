/*
 * Turns a peer address into its request-log name: IPv4-mapped addresses show as IPv4, loopback as
 * "lokal", and a scope suffix such as "fe80::1%eth0" is dropped.
 */
#include "core/net/HttpRequest.h"

QString HttpRequest::clientName(const QHostAddress &address)
{
    QHostAddress peer = address;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        peer = QHostAddress(v4);
    const QString text = peer.toString();
    if (text == QLatin1String("127.0.0.1") || text == QLatin1String("::1"))
        return QStringLiteral("lokal");
    const qsizetype percent = text.indexOf(QLatin1Char('%'));
    return percent > 0 ? text.left(percent) : text;
}
