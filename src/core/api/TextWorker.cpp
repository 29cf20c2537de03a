/*
 * Answers questions about the built-in text engine from files under the data folder: the access
 * key in Engines/Text/key, the engine program inside its virtual environment, and the model
 * folders under Models/Text. A model folder is recognised by a config.json, one or two levels
 * down.
 */
#include "TextWorker.h"

#include "platform/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

QString TextWorker::apiKey()
{
    const QString path = textEngineFolder() + QStringLiteral("/key");
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // Trimmed, so a trailing newline doesn't become part of the key; a blank or unreadable
        // file counts as missing.
        const QString key = QString::fromUtf8(file.readAll()).trimmed();
        if (!key.isEmpty())
            return key;
    }
    const QString key = QStringLiteral("tessro-") + QUuid::createUuid().toString(QUuid::Id128).toLower();
    // The folder must exist before QSaveFile can write into it. If saving fails, the new key is
    // still returned, and the next call makes a different one.
    QDir().mkpath(textEngineFolder());
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(key.toUtf8());
        out.commit();
    }
    return key;
}

bool TextWorker::isInstalled()
{
    const QFileInfo program(textEngineFolder() + QStringLiteral("/.venv/bin/omlx"));
    return program.isFile() && program.isExecutable();
}

QStringList TextWorker::installedModelFolders()
{
    const QString root = DataFolder::models() + QStringLiteral("/Text");
    QStringList folders;
    for (const QString &name : entryNames(root)) {
        if (name.startsWith(u'.'))
            continue;
        const QString entry = root + u'/' + name;
        // A folder with its own config.json is one model and isn't searched further. Otherwise
        // only its direct subfolders are checked, for example Models/Text/org/name/config.json.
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

QStringList TextWorker::installedModelNames()
{
    QStringList names;
    for (const QString &folder : installedModelFolders())
        names << QFileInfo(folder).fileName();
    return names;
}
