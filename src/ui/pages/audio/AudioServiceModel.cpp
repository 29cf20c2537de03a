/*
 * Backs the audio service settings section. It reads and writes idle minutes and the audio folder
 * in Settings. It queries and stops the running service through the store, and opens the folder
 * and the worker's log on the desktop. The store's running, working and job signals are re-sent as
 * changed, so the section redraws from the getters.
 */
#include "ui/pages/audio/AudioServiceModel.h"

#include "core/config/Settings.h"
#include "core/engines/audio/AudioWorker.h"
#include "core/service/JobActions.h"
#include "ui/widgets/Desktop.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

AudioServiceModel::AudioServiceModel(JobActions *store, QObject *parent) : QObject(parent), m_store(store)
{
    // Without a store the model only reflects settings, and the service counts as not running.
    if (store) {
        connect(store, &JobActions::isAudioRunningChanged, this, &AudioServiceModel::changed);
        connect(store, &JobActions::isWorkingChanged, this, &AudioServiceModel::changed);
        connect(store, &JobSource::jobsChanged, this, &AudioServiceModel::changed);
    }
}

const QList<int> &AudioServiceModel::idleChoices()
{
    static const QList<int> choices{0, 2, 5, 10, 30, 60};
    return choices;
}

QString AudioServiceModel::idleChoiceText(int minutes)
{
    return minutes == 0 ? QStringLiteral("nie") : QString::number(minutes) + QStringLiteral(" min Ruhe");
}

// isRunning checks the store pointer first. canStop therefore reaches m_store only when a store
// exists.
bool AudioServiceModel::isRunning() const { return m_store && m_store->isAudioRunning(); }

QString AudioServiceModel::stateText() const { return isRunning() ? QStringLiteral("läuft") : QStringLiteral("aus"); }

bool AudioServiceModel::canStop() const { return isRunning() && m_store->canStopAudio(); }

void AudioServiceModel::stop()
{
    if (m_store)
        m_store->stopAudio();
    // The signal goes out even without a store, so the section redraws after the button either
    // way.
    emit changed();
}

std::optional<int> AudioServiceModel::chosenIdleMinutes() const
{
    const int minutes = Settings::audioIdleUnloadMinutes();
    // A stored value outside the offered list, such as 15, shows no entry; the stored value itself
    // is kept.
    if (idleChoices().contains(minutes))
        return minutes;
    return std::nullopt;
}

void AudioServiceModel::setIdleMinutes(int minutes)
{
    Settings::setAudioIdleUnloadMinutes(minutes);
    emit changed();
}

QString AudioServiceModel::folderText() const
{
    return Settings::folderText(Settings::Folder::audio);
}

void AudioServiceModel::setFolderText(const QString &path)
{
    Settings::setFolderText(Settings::Folder::audio, path);
    emit changed();
}

void AudioServiceModel::openFolder()
{
    const QString folder = Settings::audioFolder();
    // The folder is created first, so opening it works for a path that does not exist yet.
    QDir().mkpath(folder);
    Desktop::shared().open(QUrl::fromLocalFile(folder));
}

void AudioServiceModel::openLog()
{
    const QString log = AudioWorker::logPath();
    // A missing log opens nothing, without any message.
    if (QFileInfo(log).isFile())
        Desktop::shared().open(QUrl::fromLocalFile(log));
}
