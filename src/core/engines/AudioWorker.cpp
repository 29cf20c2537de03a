/*
 * Tells whether a Hugging Face model sits in the audio service's cache by looking for a snapshot
 * folder that holds config.json.
 */
#include "AudioWorker.h"

#include "platform/DataFolder.h"

#include <QDir>
#include <QFileInfo>

std::optional<QString> AudioWorker::modelIsDownloaded(const QString &repository)
{
    QString name = repository;
    // Follows the cache's folder naming: "org/name" becomes "org--name", giving
    // ".../models--org--name/snapshots".
    name.replace(u'/', QStringLiteral("--"));
    const QString snapshots = DataFolder::models() + QStringLiteral("/hf/hub/models--") + name + QStringLiteral("/snapshots");
    // Unsorted, so with several snapshots the first listed one wins. A missing folder gives an
    // empty list and therefore nullopt.
    const QStringList entries
        = QDir(snapshots).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &entry : entries) {
        const QString folder = snapshots + u'/' + entry;
        if (QFileInfo::exists(folder + QStringLiteral("/config.json")))
            return folder;
    }
    return std::nullopt;
}
