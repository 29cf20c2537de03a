/*
 * Finds an installed program. It first looks for an entry in ~/Applications or /opt whose name
 * starts with one of the given names. Failing that, it looks for an executable file named by one
 * of the commands along PATH.
 */
#include "core/platform/UserPrograms.h"

#include <QDir>
#include <QFileInfo>

namespace UserPrograms {

std::optional<QString> find(const QStringList &names, const QStringList &commands)
{
    const QStringList folders{QDir::homePath() + QStringLiteral("/Applications"), QStringLiteral("/opt")};
    for (const QString &folder : folders) {
        // Entries come sorted by name, and folders are tried in order, so ~/Applications wins over
        // /opt.
        const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
        // Case-insensitive prefix: name "foo" matches entry "Foo-2.1", file or folder alike.
        for (const QString &entry : entries)
            for (const QString &name : names)
                if (entry.startsWith(name, Qt::CaseInsensitive))
                    return folder + u'/' + entry;
    }
    // PATH order decides first, then command order within each folder; empty PATH items are
    // skipped.
    const QStringList path = qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts);
    for (const QString &dir : path) {
        for (const QString &command : commands) {
            const QFileInfo info(dir + u'/' + command);
            if (info.isFile() && info.isExecutable())
                return info.filePath();
        }
    }
    return std::nullopt;
}

} // namespace UserPrograms
