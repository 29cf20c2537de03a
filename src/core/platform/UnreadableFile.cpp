/*
 * Renames a stored file to a free name with a UTC timestamp beside it, logs the outcome, and
 * returns the new path or an empty string.
 */
#include "core/platform/UnreadableFile.h"

#include <QDebug>
#include <QFile>

namespace UnreadableFile {

QString setAside(const QString &path, const QDateTime &now, const QString &why)
{
    const QString stem = path + QStringLiteral(".unreadable-") + now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stem;
    // Set-asides within one second share a stem, so the first free of stem-2, stem-3 … is taken.
    for (int n = 2; QFile::exists(aside); ++n)
        aside = stem + u'-' + QString::number(n);
    if (QFile::rename(path, aside)) {
        qWarning().noquote() << "Unlesbare Datei beiseitegelegt:" << path << "->" << aside << "(" + why + ")";
        return aside;
    }
    qWarning().noquote() << "Unlesbare Datei ließ sich nicht beiseitelegen:" << path << "(" + why + ")";
    return {};
}

} // namespace UnreadableFile
