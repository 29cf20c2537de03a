#include "core/engines/music/AceStepWorker.h"

#include "core/engines/control/EngineControl.h"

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

QString AceStepWorker::commandPattern()
{
    return QStringLiteral("acestep-api --host 127.0.0.1 --port %1").arg(port);
}

void AceStepWorker::killStale() { EngineControl::endEngineProcesses(commandPattern()); }
