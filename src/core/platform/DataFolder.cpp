#include "core/platform/DataFolder.h"

#include <QDir>

namespace DataFolder {

QString root()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Tessro");
}

QString path(const QString &relative) { return root() + u'/' + relative; }

QString engines() { return path(QStringLiteral("Engines")); }
QString models() { return path(QStringLiteral("Models")); }
QString python() { return path(QStringLiteral("Python")); }
QString voices() { return path(QStringLiteral("Voices")); }
QString images() { return path(QStringLiteral("Images")); }
QString audio() { return path(QStringLiteral("Audio")); }
QString logs() { return path(QStringLiteral("Logs")); }

} // namespace DataFolder
