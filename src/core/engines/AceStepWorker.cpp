/*
 * Holds the music server's QProcess and ends it. A running program is terminated, and its object
 * is freed once it exits. Leftover servers are ended by a command-line pattern that includes the
 * port.
 */
#include "AceStepWorker.h"

#include "EngineControl.h"

AceStepWorker::AceStepWorker(QObject *parent) : QObject(parent) {}

AceStepWorker::~AceStepWorker()
{
    QMutexLocker held(&lock);
    stop();
}

void AceStepWorker::setProcess(QProcess *process)
{
    // Making the worker the parent ties the process object's lifetime to the worker until stop()
    // detaches it.
    if (process)
        process->setParent(this);
    m_process = process;
}

void AceStepWorker::stop()
{
    if (m_starting) {
        m_starting->cancelled = true;
        m_starting.reset();
    }
    if (m_process) {
        QProcess *process = m_process;
        m_process = nullptr;
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            connect(process, &QProcess::finished, process, &QObject::deleteLater);
            // Detached so that deleting the worker does not destroy the QProcess while the program
            // is still exiting.
            process->setParent(nullptr);
        } else {
            process->deleteLater();
        }
    }
}

QString AceStepWorker::commandPattern()
{
    return QStringLiteral("acestep-api --host 127.0.0.1 --port %1").arg(port);
}

void AceStepWorker::killStale() { EngineControl::endEngineProcesses(commandPattern()); }
