#include "core/service/Advertisement.h"

#include "core/config/Settings.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace Peers {

QString instanceName() { return Settings::instanceName(); }

QString localHostName()
{
    // Only the short name is reached by multicast DNS: a domain the host name
    // carries (".local" or any other) gives way to ".local", and a host that
    // is only called "localhost" has no name in the network.
    const QString host = Settings::computerName().section(u'.', 0, 0).trimmed();
    if (host.isEmpty() || host == u"localhost")
        return QStringLiteral("localhost");
    return host + QStringLiteral(".local");
}

int advertisedPort() { return Settings::port(); }
QString appVersion()
{
    QString version = QCoreApplication::applicationVersion();
#ifdef TESSRO_VERSION
    if (version.isEmpty())
        version = QStringLiteral(TESSRO_VERSION);
#endif
    return version.isEmpty() ? QStringLiteral("?") : version;
}

BonjourService bonjourService()
{
    const QString name = instanceName();
    BonjourService service;
    service.name = name;
    service.type = serviceType;
    service.txt = {
        {QStringLiteral("name"), name.toUtf8()},
        {QStringLiteral("host"), localHostName().toUtf8()},
        {QStringLiteral("port"), QByteArray::number(advertisedPort())},
        {QStringLiteral("version"), appVersion().toUtf8()},
    };
    return service;
}

} // namespace Peers
