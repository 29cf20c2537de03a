// Whether an engine runs now, for the occasions page's engine dots.

#include "core/engines/control/EngineControl.h"

#include "core/installs/FluxInstall.h"
#include "core/installs/TextEngineInstall.h"
#include "core/platform/ProcessTools.h"
#include "core/service/JobStore.h"

namespace {

// Candidates are found by pattern, then each one's full command line must also pass
// isOwnEngineCommandLine before it counts.
bool ownProgramRuns(const QString &pattern)
{
    for (const qint64 pid : ProcessTools::findByCommandLine(pattern))
        if (ProcessTools::isOwnEngineCommandLine(ProcessTools::commandLine(pid), pattern))
            return true;
    return false;
}

} // namespace

// Here the text and image engines are judged by the system's processes: the text engine runs when
// a process listening on its port has the text engine's command line. Stable audio runs only while
// the running job's model starts with "sa3". Other kinds use the last recorded reachability.
bool EngineControl::isRunning(const Engine &engine) const
{
    JobStore *store = JobStore::current();
    switch (engine.kind) {
    case EngineKind::tessroText:
        for (const qint64 pid : ProcessTools::listeningOnPort(quint16(TextEngineInstall::port()), true))
            if (TextEngineInstall::isEngineCommandLine(ProcessTools::commandLine(pid)))
                return true;
        return false;
    case EngineKind::flux: return ownProgramRuns(FluxInstall::commandPattern());
    case EngineKind::aceStep: return store && store->localEngines().isMusicServerRunning();
    case EngineKind::mlxAudio: return store && store->isAudioRunning();
    case EngineKind::stableAudio: {
        if (!store)
            return false;
        const std::optional<Job> running = store->runningJob();
        return running && running->model && running->model->startsWith(QLatin1String("sa3"));
    }
    default: return m_reachable.value(engine.id, false);
    }
}
