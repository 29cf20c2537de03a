#pragma once

#include <QObject>
#include <QProcess>
#include <atomic>
#include <memory>

// A start of an engine program in progress; a stop cancels it.
struct EngineStartTask {
    std::atomic<bool> cancelled{false};
};

// Cancels a pending start and ends the worker's child process. A running
// program is terminated and its QProcess object, detached from the worker so
// that it may outlive it, is deleted once the program has ended (so it is
// reaped).
inline void stopEngineProcess(QProcess *&process, std::shared_ptr<EngineStartTask> &starting)
{
    if (starting) {
        starting->cancelled = true;
        starting.reset();
    }
    if (!process)
        return;
    QProcess *ending = process;
    process = nullptr;
    if (ending->state() == QProcess::NotRunning) {
        ending->deleteLater();
        return;
    }
    ending->terminate();
    QObject::connect(ending, &QProcess::finished, ending, &QObject::deleteLater);
    ending->setParent(nullptr);
}
