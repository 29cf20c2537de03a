#include "core/engines/music/AceStepWorker.h"

#include "core/installs/MusicInstall.h"
#include "core/platform/ProcessTools.h"

AceStepWorker::AceStepWorker(QObject *parent) : QObject(parent) {}

AceStepWorker::~AceStepWorker()
{
    QMutexLocker held(&lock);
    stop();
}

void AceStepWorker::setProcess(QProcess *process)
{
    if (process)
        process->setParent(this);
    m_process = process;
}

void AceStepWorker::stop() { stopEngineProcess(m_process, m_starting); }

void AceStepWorker::killStale() { ProcessTools::endOwnEngineProcesses(MusicInstall::aceStepCommandPattern()); }
