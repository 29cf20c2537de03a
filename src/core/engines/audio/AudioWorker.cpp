#include "core/engines/audio/AudioWorker.h"

#include "core/platform/ProcessTools.h"
#include "core/platform/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

AudioWorker::~AudioWorker()
{
    QMutexLocker held(&lock);
    stop();
}

void AudioWorker::stop() { stopEngineProcess(m_process, m_starting); }

void AudioWorker::killStrayServices()
{
    std::optional<qint64> own;
    {
        QMutexLocker held(&lock);
        if (m_process && m_process->state() == QProcess::Running)
            own = m_process->processId();
    }
    ProcessTools::endOwnEngineProcesses(AudioInstall::commandPattern(), own);
    QFile::remove(AudioInstall::pidFilePath());
}
