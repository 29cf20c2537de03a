#include "core/platform/NetworkNames.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QSysInfo>

QStringList localNetworkNames()
{
    QStringList names;
    // The local host name is the short name; a domain the host may carry is
    // replaced by ".local", the multicast DNS domain.
    const QString host = QSysInfo::machineHostName().section(u'.', 0, 0).trimmed();
    if (!host.isEmpty() && host != u"localhost")
        names.append(host + QStringLiteral(".local"));
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const QString text = address.toString();
            if (!names.contains(text))
                names.append(text);
        }
    }
    return names;
}
