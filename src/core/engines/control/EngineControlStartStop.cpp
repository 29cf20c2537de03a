// Starting and stopping one configured local engine.
#include "core/engines/control/EngineDiscovery.h"
#include "core/engines/control/EngineControl.h"

#include "core/config/EnginePlatform.h"
#include "core/config/Settings.h"
#include "core/platform/CancelToken.h"
#include "core/engines/EngineProcesses.h"
#include "core/service/JobStore.h"
#include "core/service/LocalEngines.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

using SetupTools::SetupError;

namespace {

QCoro::Task<void> startTextEngineOf(QPointer<EngineControl> control)
{
    if (control)
        co_await control->ensureTextEngine();
}

} // namespace

int EngineControl::lmStudioPort(const Engine &engine)
{
    const QUrl url(engine.baseURL.trimmed());
    return url.isValid() && url.port() > 0 ? url.port() : 1234;
}

// An installed m_runsHere hook overrides EngineKinds::runsHere.
bool EngineControl::runsHere(EngineKind kind) const { return m_runsHere ? m_runsHere(kind) : EngineKinds::runsHere(kind); }

std::optional<QString> EngineControl::ollamaServiceUnit() const
{
    // A non-empty m_serviceFolders replaces the default systemd folders. The first folder holding
    // ollama.service wins.
    const QStringList folders = m_serviceFolders.isEmpty()
                                    ? QStringList{QStringLiteral("/etc/systemd/system"), QStringLiteral("/usr/lib/systemd/system"),
                                                  QStringLiteral("/lib/systemd/system")}
                                    : m_serviceFolders;
    for (const QString &folder : folders) {
        const QString unit = folder + QStringLiteral("/ollama.service");
        if (QFileInfo::exists(unit))
            return unit;
    }
    return std::nullopt;
}

QCoro::Task<void> EngineControl::start(Engine engine)
{
    // Kinds that cannot run here are refused before any activity is started.
    if (!runsHere(engine.kind)) {
        refuse(engine.id, EngineKinds::notHereMessage(engine.kind));
        co_return;
    }
    // Lambdas are named before a co_await: see "Named awaits" in docs/decisions/runtime.md.
    Body body = [this, engine](Token token) { return startBody(engine, token); };
    co_await runActivity(engine.id, engine, std::move(body));
}

QCoro::Task<void> EngineControl::stop(Engine engine)
{
    Body body = [this, engine](Token token) { return stopBody(engine, token); };
    co_await runActivity(engine.id, engine, std::move(body));
}

QCoro::Task<bool> EngineControl::waitForOllama(Engine engine, bool answering, int checks, Token token, double interval)
{
    // The token is checked before each poll, and there is no pause after the last poll. So 240
    // checks at 0.25 s wait at most 239 pauses, about 59.75 s, plus the time taken by the
    // requests. Returns true as soon as the wanted state is seen.
    for (int check = 0; check < checks; ++check) {
        token->check();
        if (co_await EngineDiscovery::isAvailable(engine) == answering)
            co_return true;
        if (check + 1 < checks)
            co_await pause(interval, token);
    }
    co_return false;
}

QCoro::Task<void> EngineControl::ensureOllamaAnswers(Engine engine, QString key, Token token)
{
    token->check();
    // An Ollama that already answers is left alone and nothing is launched. Progress goes under
    // the given key, not the engine id.
    if (co_await EngineDiscovery::isAvailable(engine))
        co_return;
    const std::optional<QString> program = ollamaProgram();
    if (!program)
        throw SetupError(QStringLiteral("Ollama ist nicht installiert (Seite „Engines“)."));
    report(key, std::nullopt, QStringLiteral("Ollama wird gestartet …"));
    launch(*program, {QStringLiteral("serve")}, engine.id, ollamaEnvironment(engine));
    // A minute at most, checked four times a second.
    if (!co_await waitForOllama(engine, true, 240, token, 0.25))
        throw SetupError(QStringLiteral("Ollama antwortet nicht unter ") + engine.baseURL
                         + QStringLiteral(" – das Modell lässt sich ohne laufendes Ollama nicht laden."));
}

QCoro::Task<bool> EngineControl::ensureTextEngine()
{
    LocalEngines *local = engines();
    // Returns false when there is no LocalEngines, and true once its text engine start has been
    // awaited.
    if (!local)
        co_return false;
    co_await local->ensureTextEngine();
    co_return true;
}

std::function<QCoro::Task<void>()> EngineControl::textEngineStart()
{
    // The returned function holds only a QPointer, so calling it after this control is gone does
    // nothing.
    return [control = QPointer<EngineControl>(this)] { return startTextEngineOf(control); };
}

bool EngineControl::isTextEngineRunning() const
{
    LocalEngines *local = engines();
    return local && local->isTextEngineRunning();
}

void EngineControl::stopLocalEngine(EngineKind kind)
{
    // Flux is stopped through LocalEngines. Other kinds go to stopStoreWorker, which ignores the
    // kinds it does not handle.
    if (kind == EngineKind::flux) {
        if (LocalEngines *local = engines())
            local->stopImage();
        return;
    }
    stopStoreWorker(kind);
}

void EngineControl::stopLocalEngines()
{
    LocalEngines *local = engines();
    // Without LocalEngines only the text program is asked to end.
    if (!local) {
        EngineProcesses::endSoon(EngineProcesses::Program::text);
        return;
    }
    local->stopAudio();
    local->stopImage();
    local->stopMusicServer();
    local->stopTextEngine();
}

QCoro::Task<void> EngineControl::startBody(Engine engine, Token token)
{
    report(engine.id, std::nullopt, QStringLiteral("wird gestartet …"));
    QPointer<JobStore> store = m_store;
    LocalEngines *local = engines();
    switch (engine.kind) {
    // The local engines are started through LocalEngines only while the JobStore still exists.
    // Tessro, stable audio and cloud kinds start nothing here.
    case EngineKind::tessroText:
        if (store)
            co_await local->ensureTextEngine();
        break;
    case EngineKind::lmStudio: {
        // Installed but never opened: its first start makes the tool the server starts with.
        const QString id = engine.id;
        // The first-start progress text is shown under the engine's id; its fraction is dropped.
        Progress firstStart = [this, id](std::optional<double>, QString text) { report(id, std::nullopt, std::move(text)); };
        co_await firstStartLMStudio(std::move(firstStart), token);
        const QStringList toolArguments{QStringLiteral("server"), QStringLiteral("start"), QStringLiteral("--port"),
                                        QString::number(lmStudioPort(engine))};
        co_await runTool(lmsPath(), toolArguments, {}, true, {}, token);
        break;
    }
    case EngineKind::ollama: {
        const std::optional<QString> program = ollamaProgram();
        if (!program)
            throw SetupError(QStringLiteral("Ollama ist nicht installiert (Seite „Engines“)."));
        launch(*program, {QStringLiteral("serve")}, engine.id, ollamaEnvironment(engine));
        // An Ollama that does not answer in time is shown unreachable by the closing check.
        co_await waitForOllama(engine, true, 30, token);
        break;
    }
    case EngineKind::omlx: co_await startOMLX(token); break;
    case EngineKind::flux:
        if (store)
            co_await local->ensureImageRunning(Settings::modelFolder());
        break;
    case EngineKind::mlxAudio:
        if (store) {
            co_await local->ensureAudioRunning();
            // The store is checked again because it may have gone away during the await.
            if (store) {
                store->refreshAudioRunning();
                store->armAudioIdleTimer();
            }
        }
        break;
    case EngineKind::aceStep:
        if (store)
            co_await local->ensureMusicServerRunning();
        break;
    case EngineKind::tessro:
    case EngineKind::stableAudio:
    case EngineKind::cloud: break;
    }
}

bool EngineControl::stopStoreWorker(EngineKind kind)
{
    LocalEngines *local = engines();
    // Returns true for each kind it handles, even when the owner is missing, so stopBody stops
    // there.
    switch (kind) {
    case EngineKind::tessroText:
        if (local)
            local->stopTextEngine();
        return true;
    case EngineKind::mlxAudio:
        if (m_store)
            m_store->stopAudio();
        return true;
    case EngineKind::aceStep:
        if (local)
            local->stopMusicServer();
        return true;
    default: return false;
    }
}

void EngineControl::stopFluxWhenIdle()
{
    LocalEngines *local = engines();
    // The image engine stays up while the store is working. Otherwise the idle timer is cancelled
    // before stopping, and the model is marked unloaded.
    if (!local || m_store->isWorking())
        return;
    m_store->cancelModelIdleTimer();
    local->stopImage();
    m_store->setModelLoaded(false);
}

QCoro::Task<void> EngineControl::stopBody(Engine engine, Token token)
{
    report(engine.id, std::nullopt, QStringLiteral("wird gestoppt …"));
    if (stopStoreWorker(engine.kind))
        co_return;
    switch (engine.kind) {
    case EngineKind::lmStudio: {
        const QStringList toolArguments{QStringLiteral("server"), QStringLiteral("stop")};
        co_await runTool(lmsPath(), toolArguments, {}, true, {}, token);
        break;
    }
    // After quitting, up to 10 checks wait for Ollama to stop answering, with one more second if
    // it has not. If it still answers, the error names the systemd unit when one exists, or else a
    // start outside Tessro.
    case EngineKind::ollama:
        co_await quitOllama(token);
        if (!co_await waitForOllama(engine, false, 10, token))
            co_await pause(1, token);
        if (co_await EngineDiscovery::isAvailable(engine))
            throw SetupError(ollamaServiceUnit()
                                 ? QStringLiteral("Ollama läuft als Systemdienst weiter – beenden mit „sudo systemctl stop ollama“.")
                                 : QStringLiteral("Ollama läuft weiter – es wurde außerhalb von Tessro gestartet; bitte dort beenden."));
        break;
    case EngineKind::omlx: {
        // Without a tool the run fails with the launch error of its usual place.
        const QString tool = omlxTool().value_or(QDir::homePath() + QStringLiteral("/.omlx/bin/omlx"));
        const QStringList toolArguments{QStringLiteral("stop")};
        co_await runTool(tool, toolArguments, {}, true, {}, token);
        break;
    }
    case EngineKind::flux: stopFluxWhenIdle(); break;
    default: break;
    }
}
