#include "Peers.h"

#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace Peers {

namespace {
// Trimming of settings removes blanks and tabs only.
QString trimBlanks(const QString &text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}
} // namespace

QString instanceName()
{
    const QString stored = trimBlanks(UserDefaults::string(QStringLiteral("instance.name")).value_or(QString()));
    if (!stored.isEmpty())
        return stored;
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? QStringLiteral("Tessro") : host;
}

QString localHostName()
{
    QString host = QSysInfo::machineHostName();
    if (host.endsWith(QStringLiteral(".local")))
        host.chop(6);
    return host.isEmpty() ? QStringLiteral("localhost") : host + QStringLiteral(".local");
}

int advertisedPort()
{
    const qint64 port = UserDefaults::integerOr(QStringLiteral("server.port"), 0);
    return port >= 1 && port <= 65535 ? int(port) : 1235;
}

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
