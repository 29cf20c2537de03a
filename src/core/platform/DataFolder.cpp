/*
 * Builds every data path from `root`, which is $XDG_DATA_HOME/Tessro or ~/.local/share/Tessro.
 * `makePrivate` sets the creation mask to 077 and removes group and other rights from the folder
 * and from the entries directly inside it. `shownPath` and `folderNotMade` name paths for clients
 * without exposing the folders above the data folder.
 */
#include "core/platform/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace DataFolder {

QString root()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Tessro");
}

QString path(const QString &relative) { return root() + u'/' + relative; }

namespace {

// Takes the rights of group and others away; the owner's stay as they are.
bool tighten(const QString &path)
{
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &info) != 0 || S_ISLNK(info.st_mode))
        return true;  // gone, or a link whose target is not ours to change
    // The file-type bits are masked out, so only the rights bits decide whether there is anything
    // to change.
    if ((info.st_mode & 077) == 0)
        return true;
    // Masking with 07700 keeps the owner's rights and the setuid, setgid and sticky bits: 0755
    // becomes 0700 and 0644 becomes 0600.
    return ::chmod(native.constData(), info.st_mode & 07700) == 0;
}

} // namespace

bool makePrivate()
{
    ::umask(077);
    const QString folder = root();
    if (!QDir().mkpath(folder))
        return false;
    bool tight = tighten(folder);
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries)
        tight = tighten(entry.absoluteFilePath()) && tight;
    return tight;
}

QString shownPath(const QString &absolute)
{
    const QString base = QDir::cleanPath(root());
    const QString clean = QDir::cleanPath(absolute);
    if (clean == base)
        return QStringLiteral("Tessro");
    // The added "/" keeps a sibling such as "TessroAlt" from counting as inside.
    // "<root>/Images/a.png" gives "Images/a.png", and "/tmp/b.png" gives "b.png".
    if (clean.startsWith(base + u'/'))
        return clean.mid(base.size() + 1);
    return QFileInfo(clean).fileName();
}

QString folderNotMade(const QString &folder)
{
    return QStringLiteral("Der Ordner ") + shownPath(folder) + QStringLiteral(" ließ sich nicht anlegen.");
}

QString engines() { return path(QStringLiteral("Engines")); }
QString models() { return path(QStringLiteral("Models")); }
QString python() { return path(QStringLiteral("Python")); }
QString voices() { return path(QStringLiteral("Voices")); }
QString images() { return path(QStringLiteral("Images")); }
QString audio() { return path(QStringLiteral("Audio")); }
QString logs() { return path(QStringLiteral("Logs")); }

} // namespace DataFolder
