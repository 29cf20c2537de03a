/*
 * Turns the settings, the service host, the engine control and the job store into what the service
 * page shows, and reports every change through one signal, changed(). The view rereads the model
 * after each change. The constructor forwards the host's, the control's and the store's signals,
 * and changes to the watched settings keys, into changed(). Setters either write Settings or set
 * local state, then emit. appear() fills the port field and starts an engine check. That check is
 * a coroutine tagged with a generation number, so only the newest check clears the checking flag.
 */
#include "ui/pages/admin/ServicePageModel.h"

#include "core/engines/control/EngineControl.h"
#include "core/engines/control/EngineFacts.h"
#include "core/engines/control/EngineStatus.h"
#include "core/config/EnginePlatform.h"
#include "core/config/PortText.h"
#include "core/config/Settings.h"
#include "core/engines/audio/AudioWorker.h"
#include "core/platform/Autostart.h"
#include "core/platform/DataFolder.h"
#include "core/platform/UserDefaultsChanges.h"
#include "core/service/JobActions.h"
#include "core/service/LocalEngines.h"
#include "core/service/ServiceHost.h"
#include "ui/widgets/Desktop.h"
#include "ui/widgets/ViewClock.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <qcoro/qcorotask.h>

namespace {

// These keys and "engines" are watched in the constructor, so edits made outside this page still
// reach it.
const QString kPort = QStringLiteral("server.port");
const QString kPublicHost = QStringLiteral("server.publicHost");
const QString kApiKey = QStringLiteral("server.apiKey");
const QString kOpenWindow = QStringLiteral("ui.openWindowAtLaunch");

// True only for an existing regular file with execute permission. A directory or a missing path
// gives false.
bool executable(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Blue maps to the brand tint. Gray, and any value outside the switch, falls through to the gray
// tint.
ViewStyle::Tint tintOf(EngineStatus::Tone tone)
{
    switch (tone) {
    case EngineStatus::Tone::green: return ViewStyle::Tint::green;
    case EngineStatus::Tone::orange: return ViewStyle::Tint::orange;
    case EngineStatus::Tone::blue: return ViewStyle::Tint::brand;
    case EngineStatus::Tone::gray: break;
    }
    return ViewStyle::Tint::gray;
}

// For example, 1 gives "1 Modell", while 0 and 3 give "0 Modelle" and "3 Modelle".
QString modelCount(qsizetype n) { return QString::number(n) + (n == 1 ? QStringLiteral(" Modell") : QStringLiteral(" Modelle")); }

} // namespace

// Two closures over Autostart. Enabling registers the path of the running executable, so the entry
// points at this binary wherever it sits.
ServicePageModel::LoginItem ServicePageModel::LoginItem::autostart()
{
    return {[] { return Autostart::isEnabled(); },
            [](bool on, QString *error) {
                return on ? Autostart::enable(QCoreApplication::applicationFilePath(), error) : Autostart::disable(error);
            }};
}

// Delegates with the real autostart entry. The second constructor lets a caller supply its own
// login item.
ServicePageModel::ServicePageModel(const WindowPieces &pieces, QObject *parent)
    : ServicePageModel(pieces, LoginItem::autostart(), parent)
{
}

ServicePageModel::ServicePageModel(const WindowPieces &pieces, LoginItem loginItem, QObject *parent)
    : QObject(parent), m_store(pieces.store), m_engines(pieces.engines), m_host(pieces.host),
      m_control(pieces.control), m_loginItem(std::move(loginItem))
{
    // This is the only place m_pythonOK is set. A Python installed while the model lives stays
    // unseen until a new model is made.
    m_pythonOK = executable(DataFolder::python() + QStringLiteral("/bin/python"));
    // Read again at the end of every engine check that is still current.
    m_installed = AudioWorker::downloadedModels();
    // A cached copy of the login item's state. setStartAtLogin and readLoginItem bring it back in
    // line.
    m_startAtLogin = m_loginItem.isEnabled();
    // Each source is optional, so each one is connected only if present. The QPointer members are
    // also checked before each use.
    if (JobActions *store = pieces.store) {
        connect(store, &JobActions::isModelLoadedChanged, this, &ServicePageModel::changed);
        connect(store, &JobActions::isAudioRunningChanged, this, &ServicePageModel::changed);
    }
    if (m_host)
        connect(m_host, &ServiceHost::serverStateChanged, this, &ServicePageModel::changed);
    if (m_control)
        connect(m_control, &EngineControl::changed, this, &ServicePageModel::changed);
    UserDefaultsChanges::watch(this, {kPort, kPublicHost, kApiKey, kOpenWindow, QStringLiteral("engines")},
                               [this] { Q_EMIT changed(); });
}

// ---- Status and port ----

ServicePageModel::StatusLook ServicePageModel::statusLook() const
{
    // With no host, the status reads as stopped.
    const ServiceHost::ServerState state = m_host ? m_host->serverState() : ServiceHost::ServerState::stopped();
    switch (state.kind) {
    case ServiceHost::ServerState::Case::running:
        // The tunnel is named only once an address from outside is set up.
        return {QStringLiteral("Dienst läuft auf Port ") + QString::number(state.port),
                Settings::publicBaseURL()
                    ? QStringLiteral("Erreichbar im Heimnetz und durch den Tunnel, unter den Adressen unten.")
                    : QStringLiteral("Erreichbar im Heimnetz, unter den Adressen unten."),
                ViewStyle::Tint::green, QStringLiteral("check-lg")};
    case ServiceHost::ServerState::Case::failed:
        // The failure's own message becomes the subtitle.
        return {QStringLiteral("Dienst läuft nicht"), state.message, ViewStyle::Tint::red, QStringLiteral("exclamation-lg")};
    case ServiceHost::ServerState::Case::stopped: break;
    }
    return {QStringLiteral("Dienst angehalten"), QStringLiteral("Anwendungen erreichen Tessro gerade nicht."), ViewStyle::Tint::gray,
            QStringLiteral("pause-fill")};
}

int ServicePageModel::effectivePort() const
{
    // While the service runs, its live port wins over the stored one. For example, it shows 8080
    // while running there, even if another port was saved since.
    if (m_host && m_host->serverState().kind == ServiceHost::ServerState::Case::running)
        return m_host->serverState().port;
    return Settings::port();
}

void ServicePageModel::setPortText(const QString &text)
{
    // The same text returns without emitting, so writing back identical field text causes no
    // redraw.
    if (text == m_portText)
        return;
    m_portText = text;
    Q_EMIT changed();
}

void ServicePageModel::applyPort()
{
    // On a refused text, the error goes to the store and the field is reset to the effective port.
    // For example, while running on 8080 the field returns to "8080".
    const std::optional<int> port = PortText::accepted(m_portText);
    if (!port) {
        if (m_store)
            m_store->setErrorMessage(PortText::refusal());
        m_portText = QString::number(effectivePort());
        Q_EMIT changed();
        return;
    }
    Settings::setPort(*port);
    // Restarted even when the port stayed the same.
    if (m_host)
        m_host->startServer();
    Q_EMIT changed();
}

// ---- Start ----

void ServicePageModel::setStartAtLogin(bool on)
{
    // The wish is recorded and announced first, so the checkbox follows at once. The real item is
    // touched only if it differs.
    if (on != m_startAtLogin) {
        m_startAtLogin = on;
        Q_EMIT changed();
    }
    const bool enabled = m_loginItem.isEnabled();
    if (on == enabled)
        return;
    QString error;
    if (m_loginItem.set(on, &error))
        return;
    if (m_store)
        m_store->setErrorMessage(QStringLiteral("Login-Eintrag fehlgeschlagen: ") + error);
    // After a failure, the real state is read back. The checkbox then returns to what the system
    // has, and changed is emitted only if that differs.
    readLoginItem();
}

void ServicePageModel::readLoginItem()
{
    // Emits only when the real state differs from the cached one.
    const bool enabled = m_loginItem.isEnabled();
    if (enabled == m_startAtLogin)
        return;
    m_startAtLogin = enabled;
    Q_EMIT changed();
}

bool ServicePageModel::openWindowAtLaunch() const { return Settings::openWindowAtLaunch(); }

void ServicePageModel::setOpenWindowAtLaunch(bool on)
{
    Settings::setOpenWindowAtLaunch(on);
    Q_EMIT changed();
}

QString ServicePageModel::startHelp()
{
    return QStringLiteral("Ohne Fenster läuft Tessro still im Systembereich weiter – der Dienst ist trotzdem für "
                          "Anwendungen da. Ein Klick auf das Tessro-Symbol im Systembereich öffnet das Fenster.");
}

// ---- Addresses ----

QString ServicePageModel::publicHost() const { return Settings::publicHostText(); }

void ServicePageModel::setPublicHost(const QString &text)
{
    Settings::setPublicHostText(text);
    Q_EMIT changed();
}

std::optional<QString> ServicePageModel::publicAddress() const { return Settings::publicBaseURL(); }

QString ServicePageModel::publicHelp()
{
    return QStringLiteral("Der Name, unter dem Anwendungen Tessro über VPN oder Internet erreichen. Er steht in "
                          "„Anleitung kopieren“, in der Doku und in den Beispielen.");
}

QStringList ServicePageModel::allAddresses() const { return Settings::networkNames(); }

QStringList ServicePageModel::shownAddresses() const
{
    const QStringList names = allAddresses();
    // Example: 4 names are all shown. With 6 names, the first 4 are shown unless all were asked
    // for. The cut starts at 5, matching addressButtonShown.
    if (m_showAllAddresses || names.size() < 5)
        return names;
    return names.mid(0, 4);
}

bool ServicePageModel::addressButtonShown() const { return allAddresses().size() >= 5; }

QString ServicePageModel::addressButtonText() const
{
    // Example: with 6 names, the collapsed button reads "alle 6 zeigen".
    return m_showAllAddresses ? QStringLiteral("weniger zeigen")
                              : QStringLiteral("alle ") + QString::number(allAddresses().size()) + QStringLiteral(" zeigen");
}

void ServicePageModel::toggleAddresses()
{
    m_showAllAddresses = !m_showAllAddresses;
    Q_EMIT changed();
}

QString ServicePageModel::pillText(const QString &name) const
{
    return QStringLiteral("http://") + name + u':' + QString::number(effectivePort());
}

// ---- Copying ----

void ServicePageModel::copy(const QString &text)
{
    Desktop::shared().copyText(text);
    // isCopied compares against this text, so only the button for the text just copied shows the
    // mark.
    m_copied = text;
    Q_EMIT changed();
    // The mark of this copy ends after its own wait, unless another text took it meanwhile.
    ViewClock::shared().after(copiedSeconds, this, [this, text] {
        if (m_copied != text)
            return;
        m_copied.reset();
        Q_EMIT changed();
    });
}

// ---- Engines ----

QList<Engine> ServicePageModel::listedEngines()
{
    // Static, and reads Settings on each call, so the list follows engine edits without any cached
    // state.
    QList<Engine> list;
    for (const Engine &engine : Settings::engines())
        // An engine that cannot exist here gets no tile, as it gets no row on the Engines page.
        if (EngineKinds::existsHere(engine)
            && (EngineKinds::isReachedByURL(engine.kind) || EngineKinds::listedFromStart(engine.kind)))
            list.append(engine);
    return list;
}

QList<ServicePageModel::Tile> ServicePageModel::tiles() const
{
    QList<Tile> list;
    // With no engine control, every listed engine gets a gray tile reading "wird geprüft …".
    const std::optional<EngineFacts> facts = m_control ? std::optional(EngineFacts::of(*m_control)) : std::nullopt;
    for (const Engine &engine : listedEngines()) {
        if (!facts) {
            list.append({engine.name, QStringLiteral("wird geprüft …"), ViewStyle::Tint::gray});
            continue;
        }
        // The Engines page's word for its state; an engine that answers adds its models.
        const EngineStatus status = EngineStatus::of(engine, *facts);
        QString text = status.text;
        const auto models = facts->models.constFind(engine.id);
        // The model count is added only for an engine reached by URL that answers, is not busy,
        // and has an entry in the facts. For example, three models add " · 3 Modelle".
        if (status.answers && !status.busy && EngineKinds::isReachedByURL(engine.kind) && models != facts->models.constEnd())
            text += QStringLiteral(" · ") + modelCount(models->size());
        list.append({engine.name, text, tintOf(status.tone)});
    }
    // The image model, the audio service and its Python only where their engines can run.
    if (EngineKinds::runsHere(EngineKind::flux)) {
        const bool loaded = m_store && m_store->isModelLoaded();
        list.append({QStringLiteral("Bildmodell"), loaded ? QStringLiteral("geladen") : QStringLiteral("frei"),
                     loaded ? ViewStyle::Tint::green : ViewStyle::Tint::gray});
    }
    // Where the audio service cannot run, it returns before the audio and Python tiles.
    if (!pythonNeeded())
        return list;
    const bool audio = m_store && m_store->isAudioRunning();
    list.append({QStringLiteral("Audiodienst"), audio ? QStringLiteral("läuft") : QStringLiteral("aus"),
                 audio ? ViewStyle::Tint::green : ViewStyle::Tint::gray});
    // A missing Python is orange, not gray, so it stands out from a service that is merely off.
    list.append({QStringLiteral("Python für Ton"), m_pythonOK ? QStringLiteral("vorhanden") : QStringLiteral("fehlt"),
                 m_pythonOK ? ViewStyle::Tint::green : ViewStyle::Tint::orange});
    return list;
}

QString ServicePageModel::installedLine() const
{
    // Empty when there are no downloaded models, or when audio cannot run here. The view can then
    // hide the line.
    if (m_installed.isEmpty() || !pythonNeeded())
        return {};
    QStringList names;
    // The id is taken by value, so remove() strips the prefix from a copy and m_installed keeps
    // the full ids. For example, "mlx-community/abc" is listed as "abc".
    for (QString id : m_installed)
        names.append(id.remove(QStringLiteral("mlx-community/")));
    return QStringLiteral("Tonmodelle: ") + names.join(QStringLiteral(" · "));
}

bool ServicePageModel::pythonNeeded() { return EngineKinds::runsHere(EngineKind::mlxAudio); }

QString ServicePageModel::pythonHint()
{
    return QStringLiteral("Python für Ton fehlt – auf der Seite „Engines“ mlx-audio installieren.");
}

bool ServicePageModel::showsPythonHint() const { return !m_pythonOK && pythonNeeded(); }

void ServicePageModel::checkEngines()
{
    // Each call raises the generation. Only the check that carries the newest number may clear
    // m_checking.
    const quint64 generation = ++m_checkGeneration;
    m_checking = true;
    Q_EMIT changed();
    // The returned task is dropped without being awaited. The coroutine's own checks on self and
    // the generation decide what it may still touch.
    [[maybe_unused]] QCoro::Task<void> task = checkAll(QPointer<ServicePageModel>(this), m_control, generation);
}

// Static, taking QPointers, so a model or control destroyed during the await reads as null
// afterwards.
QCoro::Task<void> ServicePageModel::checkAll(QPointer<ServicePageModel> self, QPointer<EngineControl> control,
                                             quint64 generation)
{
    // Without a control there is nothing to await, and the check ends at once.
    if (control)
        co_await control->refreshAll();
    // A stale check returns here. For example, with checks 1 and 2 started, check 1 finishing
    // first sees generation 2 and leaves the flag to check 2.
    if (!self || self->m_checkGeneration != generation)
        co_return;
    self->m_checking = false;
    self->m_installed = AudioWorker::downloadedModels();
    Q_EMIT self->changed();
}

// ---- Usage ----

QList<UsageExamples::Example> ServicePageModel::examples() { return UsageExamples::service(Settings::localBaseURL()); }

void ServicePageModel::chooseExample(int index)
{
    // Only indexes 0 to 5 are taken. Choosing the current index emits nothing.
    if (index < 0 || index >= 6 || index == m_example)
        return;
    m_example = index;
    Q_EMIT changed();
}

QString ServicePageModel::exampleText() const
{
    // value() gives a default-constructed example when the list is shorter than m_example.
    return UsageExamples::withAuthorization(examples().value(m_example).text);
}

QString ServicePageModel::usageHelp() const
{
    // The help text carries the effective port, so it changes while the service runs on a port
    // other than the stored one.
    return QStringLiteral("Das Feld \"model\" wählt einen Anlass; fehlt es, gilt der Standard-Anlass der Aufgabe. "
                          "Daneben gehen die OpenAI-Adressen (/v1/chat/completions usw.) weiter – für fertige "
                          "Bibliotheken: Basisadresse …:")
        + QString::number(effectivePort())
        + QStringLiteral("/v1, Schlüssel der Anwendung als API-Key. Schlüssel je Anwendung unter „Anwendungen“.");
}

// ---- Shared key ----

QString ServicePageModel::apiKey() const { return Settings::sharedKeyText(); }

void ServicePageModel::setApiKey(const QString &key)
{
    Settings::setSharedKeyText(key);
    Q_EMIT changed();
}

QString ServicePageModel::apiKeyHelp()
{
    return QStringLiteral("Aus der Zeit vor den Anwendungsschlüsseln. Besser: unter „Anwendungen“ je Anwendung einen "
                          "eigenen.");
}

void ServicePageModel::appear()
{
    // Resets the field to the effective port on each appearance, dropping any text that was typed
    // but not applied.
    m_portText = QString::number(effectivePort());
    Q_EMIT changed();
    checkEngines();
}

ServicePageModel::~ServicePageModel() = default;
