#include "ui/pages/audio/AudioServiceModel.h"

#include "core/config/Settings.h"
#include "core/engines/audio/AudioWorker.h"
#include "core/platform/DataFolder.h"
#include "core/platform/UserDefaults.h"
#include "core/service/JobStore.h"
#include "ui/widgets/Desktop.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {
const QString idleKey = QStringLiteral("audio.idleUnloadMinutes");
const QString folderKey = QStringLiteral("audio.folder");
}

AudioServiceModel::AudioServiceModel(JobStore *store, QObject *parent) : QObject(parent), m_store(store)
{
    if (store) {
        connect(store, &JobStore::isAudioRunningChanged, this, &AudioServiceModel::changed);
        connect(store, &JobStore::isWorkingChanged, this, &AudioServiceModel::changed);
        connect(store, &JobStore::jobsChanged, this, &AudioServiceModel::changed);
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

bool AudioServiceModel::isRunning() const { return m_store && m_store->isAudioRunning(); }

QString AudioServiceModel::stateText() const { return isRunning() ? QStringLiteral("läuft") : QStringLiteral("aus"); }

bool AudioServiceModel::canStop() const { return isRunning() && m_store->canStopAudio(); }

void AudioServiceModel::stop()
{
    if (m_store)
        m_store->stopAudio();
    emit changed();
}

std::optional<int> AudioServiceModel::chosenIdleMinutes() const
{
    if (!UserDefaults::object(idleKey).isValid())
        return 10;
    const std::optional<qint64> stored = UserDefaults::integer(idleKey);
    if (stored && idleChoices().contains(int(*stored)) && *stored == qint64(int(*stored)))
        return int(*stored);
    return std::nullopt;
}

void AudioServiceModel::setIdleMinutes(int minutes)
{
    UserDefaults::set(idleKey, qint64(minutes));
    emit changed();
}

QString AudioServiceModel::folderText() const
{
    return UserDefaults::string(folderKey).value_or(DataFolder::audio());
}

void AudioServiceModel::setFolderText(const QString &path)
{
    UserDefaults::set(folderKey, path);
    emit changed();
}

void AudioServiceModel::openFolder()
{
    const QString folder = Settings::audioFolder();
    QDir().mkpath(folder);
    Desktop::shared().open(QUrl::fromLocalFile(folder));
}

void AudioServiceModel::openLog()
{
    const QString log = AudioWorker::logPath();
    if (QFileInfo(log).isFile())
        Desktop::shared().open(QUrl::fromLocalFile(log));
}
