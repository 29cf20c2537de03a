#include "core/engines/audio/AudioWorker.h"

#include "core/engines/control/EngineControl.h"
#include "core/platform/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

std::optional<QString> AudioWorker::modelIsDownloaded(const QString &repository)
{
    QString name = repository;
    name.replace(u'/', QStringLiteral("--"));
    const QString snapshots = DataFolder::models() + QStringLiteral("/hf/hub/models--") + name + QStringLiteral("/snapshots");
    const QStringList entries
        = QDir(snapshots).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &entry : entries) {
        const QString folder = snapshots + u'/' + entry;
        if (QFileInfo::exists(folder + QStringLiteral("/config.json")))
            return folder;
    }
    return std::nullopt;
}

AudioWorker::~AudioWorker()
{
    QMutexLocker held(&lock);
    stop();
}

void AudioWorker::stop() { stopEngineProcess(m_process, m_starting); }

QString AudioWorker::commandPattern() { return QStringLiteral("tessro_audio.py --port"); }

QString AudioWorker::pidFilePath() { return DataFolder::path(QStringLiteral("audio.pid")); }

void AudioWorker::killStrayServices()
{
    std::optional<qint64> own;
    {
        QMutexLocker held(&lock);
        if (m_process && m_process->state() == QProcess::Running)
            own = m_process->processId();
    }
    EngineControl::endEngineProcesses(commandPattern(), own);
    QFile::remove(pidFilePath());
}
