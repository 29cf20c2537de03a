#include "core/app/AppCore.h"

#include "core/app/EngineWorkers.h"

#include "core/api/text/TextTester.h"
#include "core/api/tickets/AsyncJobs.h"
#include "core/engines/EngineProcesses.h"
#include "core/engines/audio/AudioWorker.h"
#include "core/engines/control/EngineControl.h"
#include "core/engines/image/FluxWorker.h"
#include "core/engines/music/AceStepWorker.h"
#include "core/engines/music/MusicEngines.h"
#include "core/engines/remote/CloudImages.h"
#include "core/engines/text/TextWorker.h"
#include "core/monitor/SystemMonitor.h"
#include "core/service/RequestLog.h"
#include "core/service/ServiceHost.h"
#include "core/service/TextSlots.h"
#include "core/setup/EngineUpdates.h"
#include "core/setup/Recommendations.h"
#include "core/setup/SetupManager.h"
#include "core/setup/SetupRunner.h"

namespace {

// The Python item's install, while the setup manager is there.
QCoro::Task<void> installPython(QPointer<SetupManager> setup)
{
    if (setup)
        co_await setup->install(SetupManager::Item::python);
}

// What engine control installs through the other rooms and the setup. The
// setup manager is made after engine control (it asks and drives the engines
// through it), yet the Python item and the uv downloads are its: the
// installers read it from `setup`, which the core fills once the manager is
// made. It empties itself when the manager goes, before engine control.
EngineControl::Installers installersWith(std::shared_ptr<const QPointer<SetupManager>> setup)
{
    const auto uvReporter = [setup]() -> SetupTools::UVReporter { return *setup ? (*setup)->uvReporter() : nullptr; };
    EngineControl::Installers installers;
    installers.textEngine = [uvReporter](EngineControl::Progress progress, EngineControl::Token token) {
        return TextWorker::install(std::move(progress), std::move(token), uvReporter());
    };
    installers.python = [setup] { return installPython(*setup); };
    installers.pythonStatus = [setup]() -> std::optional<SetupTools::ItemStatus> {
        if (!*setup)
            return std::nullopt;
        const auto &status = (*setup)->status();
        const auto found = status.find(SetupManager::Item::python);
        if (found == status.end())
            return std::nullopt;
        return *found;
    };
    installers.musicEngine = [uvReporter](EngineKind kind, EngineControl::Progress progress, EngineControl::Token token) {
        return MusicEngines::installEngine(kind, std::move(progress), std::move(token), uvReporter());
    };
    installers.musicCheckpoints = [](CatalogModel model, EngineControl::Progress progress, EngineControl::Token token) {
        return MusicEngines::downloadCheckpoints(model.id, std::move(progress), std::move(token));
    };
    return installers;
}

} // namespace

AppCore::AppCore(QObject *parent) : AppCore(Options{}, parent) {}

void AppCore::followEngines()
{
    // Engine control learns of every engine that appears, answers or gains a
    // model (a check after an install, a download or an added engine, a
    // pairing); once its reports of one turn are in, the found Ollama and LM
    // Studio stay in the list and occasions whose engine is absent follow an
    // engine that is there.
    m_follow.setSingleShot(true);
    m_follow.setInterval(100);  // one look after a burst of progress reports
    connect(&m_follow, &QTimer::timeout, this, [this] {
        m_control->keepFoundEngines();
        m_setupManager->followEngines();
    });
    connect(m_control.get(), &EngineControl::changed, &m_follow, [this] {
        if (!m_follow.isActive())
            m_follow.start();
    });
}

AppCore::AppCore(Options options, QObject *parent) : QObject(parent)
{
    // The service's pieces, made here once: the request log, the text slots,
    // the local engines and the store that works with them.
    JobStore::Options &storeOptions = options.store;
    if (!storeOptions.clock)
        storeOptions.clock = StoreClock::system();
    m_requestLog = std::make_unique<RequestLog>(storeOptions.clock);
    m_textSlots = std::make_unique<TextSlots>(storeOptions.clock, m_requestLog.get());
    if (options.engines) {
        m_engines = std::move(options.engines);
    } else {
        auto workers = std::make_shared<EngineWorkers>();
        m_workers = workers.get();
        m_engines = std::move(workers);
    }
    storeOptions.requestLog = m_requestLog.get();
    storeOptions.textSlots = m_textSlots.get();
    storeOptions.engines = m_engines.get();
    storeOptions.remote = CloudImages::remoteClient(&MusicEngines::convertAudio);
    m_store = std::make_unique<JobStore>(std::move(storeOptions));
    const ServicePieces service{m_requestLog.get(), m_textSlots.get(), m_engines.get()};
    m_tickets = AsyncJobs::forStore(m_store.get(), m_textSlots.get());
    // The dispatcher before the host, which answers through its handlers.
    m_dispatcher = std::make_unique<ApiDispatcher>(service, m_tickets.get());
    m_host = std::make_unique<ServiceHost>(m_store.get(), m_dispatcher->handlers(),
                                           ServiceHost::Options{options.listenLocalOnly});
    m_textTester = std::make_unique<TextTester>(m_store.get(), service);
    SystemMonitor::Options monitorOptions;
    if (m_workers) {
        monitorOptions.flux = m_workers->flux();
        // The store's audio state follows the service's process wherever it is started or ends.
        QObject::connect(m_workers->audio(), &EngineWorker::runningChanged, m_store.get(),
                         &JobStore::refreshAudioRunning);
    }
    m_monitor = std::make_unique<SystemMonitor>(std::move(monitorOptions));
    m_recommendations = std::make_unique<Recommendations>(Recommendations::defaultPlaces());
    // Engine control starts, stops and asks the engines while the store lives;
    // the quit work stops them.
    const auto setup = std::make_shared<QPointer<SetupManager>>();
    m_control = std::make_unique<EngineControl>(*m_store, *m_engines, installersWith(setup));
    m_setupManager = std::make_unique<SetupManager>(m_control.get(), m_recommendations.get());
    *setup = m_setupManager.get();
    m_setupRunner = std::make_unique<SetupRunner>(m_setupManager.get(), m_control.get());
    m_engineUpdates = std::make_unique<EngineUpdates>(m_setupManager.get(), m_control.get());
    followEngines();
    [[maybe_unused]] auto startUpWork = startUp(this, options.endLeftovers, options.startServer);
}

AppCore::~AppCore() = default;

QCoro::Task<void> AppCore::startUp(QPointer<AppCore> self, bool endLeftovers, bool startServer)
{
    // Nothing an earlier run left of ours stays alive; a program this run
    // already started (its worker's own process) is spared.
    if (endLeftovers) {
        for (EngineProcesses::Program program : EngineProcesses::allPrograms) {
            if (!self)
                co_return;
            const EngineWorkers *workers = self->workers();
            co_await EngineProcesses::end(program, workers ? workers->ownPid(program) : std::nullopt);
        }
    }
    if (!self)
        co_return;
    if (startServer)
        self->m_host->startServer();
    // From now on an engine that starts or stops answering is noticed wherever the user is.
    self->m_control->startWatch();
    self->m_started = true;
    Q_EMIT self->started();
}

void AppCore::stopEnginesNow() { EngineWorkers::stopAllNow(workers()); }
