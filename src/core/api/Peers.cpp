/*
 * Gathers what this instance advertises on the local network from the settings: the instance name,
 * a host name ending in ".local", the configured port and the application version. bonjourService
 * packs all four into the TXT record of one service.
 */
#include "Peers.h"

#include "config/Settings.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace Peers {

QString instanceName() { return Settings::instanceName(); }

QString localHostName()
{
    QString host = Settings::computerName();
    // Drops an existing ".local" (6 characters) so the suffix is added only once: "studio.local"
    // and "studio" both give "studio.local", and a name of just ".local" ends up empty and gives
    // "localhost".
    if (host.endsWith(QStringLiteral(".local")))
        host.chop(6);
    return host.isEmpty() ? QStringLiteral("localhost") : host + QStringLiteral(".local");
}

int advertisedPort() { return Settings::port(); }
QString appVersion()
{
    QString version = QCoreApplication::applicationVersion();
#ifdef TESSRO_VERSION
    // The build's version is used only when the application sets none; "?" when both are empty.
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
