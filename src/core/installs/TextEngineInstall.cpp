/*
 * Describes the built-in text engine in Engines/Text and its models in Models/Text. It reports
 * whether the omlx program is installed, which version its virtual environment holds, and which
 * model folders carry a config.json. It also supplies the access key the engine shares with
 * callers. That key is the only state: it lives in a file and, failing that, in a process-wide
 * static guarded by a mutex. The port and command-line check let other code pick out only the
 * engine server run from this data folder.
 */
#include "core/installs/TextEngineInstall.h"

#include "core/platform/EnvironmentPort.h"

#include "core/platform/DataFolder.h"
#include "core/platform/ProcessTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QUuid>

namespace {

QString textEngineFolder() { return DataFolder::engines() + QStringLiteral("/Text"); }

bool hasConfig(const QString &folder) { return QFileInfo::exists(folder + QStringLiteral("/config.json")); }

QStringList entryNames(const QString &folder)
{
    // Listing order of the file system, hidden entries included.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
}

} // namespace

namespace TextEngineInstall {

QString apiKey()
{
    static QMutex mutex;
    static QString made;  // a key this process made, for when its file cannot be written or read
    // The lock covers reading, making and writing the key, so two threads cannot each make and
    // store a different key.
    QMutexLocker locker(&mutex);
    const QString path = textEngineFolder() + QStringLiteral("/key");
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QString key = QString::fromUtf8(file.readAll()).trimmed();
        if (!key.isEmpty())
            return key;
    }
    // The key is generated once per process. If writing keeps failing, every later call still
    // returns this same value.
    if (made.isEmpty())
        made = QStringLiteral("tessro-") + QUuid::createUuid().toString(QUuid::Id128).toLower();
    QDir().mkpath(textEngineFolder());
    // QSaveFile writes to a temporary file and renames it on commit, so a reader never sees a
    // half-written key.
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly)) {
        // Owner read and write only, since the file holds the access key.
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        out.write(made.toUtf8());
        out.commit();
    }
    return made;
}

bool isInstalled()
{
    const QFileInfo program(textEngineFolder() + QStringLiteral("/.venv/bin/omlx"));
    return program.isFile() && program.isExecutable();
}

QStringList installedModelFolders()
{
    const QString root = DataFolder::models() + QStringLiteral("/Text");
    QStringList folders;
    for (const QString &name : entryNames(root)) {
        // Dot entries are skipped at the top level only; subfolders one level down are not
        // filtered.
        if (name.startsWith(u'.'))
            continue;
        const QString entry = root + u'/' + name;
        // A folder with its own config.json is a model, and its subfolders are not searched.
        // Otherwise one level down is tried, as in Models/Text/org/model.
        if (hasConfig(entry)) {
            folders << entry;
            continue;
        }
        for (const QString &sub : entryNames(entry))
            if (hasConfig(entry + u'/' + sub))
                folders << entry + u'/' + sub;
    }
    return folders;
}

QStringList installedModelNames()
{
    QStringList names;
    for (const QString &folder : installedModelFolders())
        names << QFileInfo(folder).fileName();
    return names;
}

bool hasModel(const QString &name)
{
    // Only Models/Text/<name>/config.json is checked. A name such as "org/model" reaches one level
    // deeper.
    return QFileInfo::exists(DataFolder::models() + QStringLiteral("/Text/") + name + QStringLiteral("/config.json"));
}

std::optional<QString> installedVersion()
{
    const QString lib = textEngineFolder() + QStringLiteral("/.venv/lib");
    // Searches every lib/<python> folder and returns the first omlx-*.dist-info in listing order.
    for (const QString &name : entryNames(lib))
        for (const QString &entry : entryNames(lib + u'/' + name + QStringLiteral("/site-packages")))
            if (entry.startsWith(QLatin1String("omlx-")) && entry.endsWith(QLatin1String(".dist-info")))
                return entry.mid(5, entry.size() - 15);
    return std::nullopt;
}

QString repoFolderName(const QString &repositoryID)
{
    const QStringList pieces = repositoryID.split(u'/', Qt::SkipEmptyParts);
    // Empty pieces are dropped, so "org/name/" gives "name". A text without a slash comes back
    // unchanged, and so does one made only of slashes.
    return pieces.isEmpty() ? repositoryID : pieces.last();
}

int port() { return portFromEnvironment("TESSRO_TEXT_ENGINE_PORT", 1239); }

bool isEngineCommandLine(const QString &commandLine)
{
    // Ours only: the server of the program in our own data folder. An engine
    // server the user started from elsewhere is never ended.
    return ProcessTools::isOwnEngineCommandLine(commandLine, QStringLiteral("/omlx"))
           && commandLine.contains(QLatin1String(" serve"));
}

} // namespace TextEngineInstall
