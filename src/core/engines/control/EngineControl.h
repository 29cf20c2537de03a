#pragma once

#include "core/config/Engine.h"
#include "core/config/ModelCatalog.h"
#include "core/platform/SetupTools.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

class CancelToken;
class JobStore;
class QTimer;
class LocalEngines;

// The one controller of all engines, on the main thread. It holds what the pages
// show about each engine: the operation running under a key with its progress and
// German status text, the message of the last failed operation, whether the engine
// answered at the last check and which models it offers. Every engine operation
// runs through runActivity: at most one per key, "startet …" at once, a failure
// stored and written to the setup log, and a fresh check of the engine at the end.
//
// Each operation takes the activity's token: cancelling it terminates the tool
// that runs, aborts transfers and wakes pauses, and the operation then throws
// Cancelled. Failures are exceptions whose what() is the German text (UTF-8).
class EngineControl : public QObject {
    Q_OBJECT
public:
    struct Activity {
        std::optional<double> progress;
        QString text;
        // Absent progress equals absent; NaN equals nothing.
        bool operator==(const Activity &other) const;
    };

    // Thrown by an operation that was cancelled; runActivity logs it as ": abgebrochen".
    using Cancelled = SetupTools::Cancelled;
    using Token = std::shared_ptr<CancelToken>;
    // A report of an operation: the completed fraction (absent while not
    // measurable) and a German status text; called on the main thread.
    using Progress = std::function<void(std::optional<double>, QString)>;
    using Body = std::function<QCoro::Task<void>(Token)>;
    using Refresher = std::function<QCoro::Task<void>(EngineControl *, Engine)>;

    // The installers of other rooms and of the setup, handed at construction by
    // the application (engine control cannot reach them itself). Missing
    // ones fail with a German text that says so.
    struct Installers {
        // The built-in text engine's environment and server.
        std::function<QCoro::Task<void>(Progress, Token)> textEngine;
        // The Python environment of the audio service (the setup item "python"):
        // its install never fails, its outcome is the item's status.
        std::function<QCoro::Task<void>()> python;
        std::function<std::optional<SetupTools::ItemStatus>()> pythonStatus;
        // A music engine (ACE-Step, Stable Audio) and a music model's files.
        std::function<QCoro::Task<void>(EngineKind, Progress, Token)> musicEngine;
        std::function<QCoro::Task<void>(CatalogModel, Progress, Token)> musicCheckpoints;
    };

    // What a tool run returns.
    using RunResult = SetupTools::RunResult;

    // Made once by the application core, which hands it to whoever works with
    // the engines, with the store and the local engines (built-in text engine,
    // FLUX, audio service, ACE-Step) that are started, stopped and asked here,
    // and the installers of the other rooms. The store and the engines are
    // made before engine control and go after it.
    EngineControl(JobStore &store, LocalEngines &engines, Installers installers = {}, QObject *parent = nullptr);

    // Published state; `changed` is emitted after every change.
    const QHash<QString, Activity> &activity() const { return m_activity; }
    const QHash<QString, QString> &errors() const { return m_errors; }
    const QHash<QString, bool> &reachable() const { return m_reachable; }
    const QHash<QString, QStringList> &models() const { return m_models; }
    const QHash<QString, QMap<QString, QList<Occasion>>> &modelOccasions() const { return m_modelOccasions; }

    // Replaces the activity under `id` (the progress reports of an operation).
    void report(const QString &id, std::optional<double> progress, const QString &text);
    // A report callback bound to `id`, for downloaders and installers; reports
    // after the activity ended are dropped.
    Progress reporter(const QString &id);

    // Runs `body` as the activity `id` for `engine`. Never fails; see the class
    // comment. The body gets the activity's token (`token` when given, so that a
    // caller can cancel several activities at once; else a new one).
    QCoro::Task<void> runActivity(QString id, Engine engine, Body body, Token token = {});
    // Cancels the activity running under `id`; nothing when none runs.
    void cancel(const QString &id);
    // Records a failure under `key` that no activity ran for (a refused
    // operation); nothing while an activity runs under the key.
    void refuse(const QString &key, const QString &text);

    // ---- The local engines, for the setup and the prompt writer ----
    // Starts the built-in text engine and returns once it answers; false
    // without engines (nothing started). Throws the start's SetupError.
    QCoro::Task<bool> ensureTextEngine();
    // The same without the answer, as a call to hand on: what the prompt writer
    // runs before a request to the built-in text engine. Nothing once this
    // controller is gone.
    std::function<QCoro::Task<void>()> textEngineStart();
    bool isTextEngineRunning() const;
    // Stops the local program of `kind` (built-in text engine, FLUX, audio
    // service, ACE-Step) through its worker; nothing for the other kinds or
    // without engines.
    void stopLocalEngine(EngineKind kind);
    // Stops every local engine program: audio service, FLUX, ACE-Step, then
    // the built-in text engine; without engines the text engine's leftovers
    // still end.
    void stopLocalEngines();

    // ---- Reachability and key probes ----

    // Whether the engine runs now (its process, or its answer at the last check).
    bool isRunning(const Engine &engine) const;
    // The reachability check of an engine, run after each activity; stores
    // `reachable`, `models` and, for a remote service, `modelOccasions`.
    QCoro::Task<void> refresh(Engine engine);
    // Checks every configured engine, one after the other, and the built-in
    // Ollama and LM Studio at their usual addresses when the list lacks them;
    // those found answering are then kept in the list (keepFoundEngines).
    QCoro::Task<void> refreshAll();
    // Ollama and LM Studio: found by their answer at an address, so that a
    // program the user runs is used although Tessro did not install it.
    static bool isFoundByAddress(EngineKind kind);
    // Adds the built-in Ollama and LM Studio to the stored list when they
    // answered at the last check or are installed and the list lacks them.
    void keepFoundEngines();
    // Replaces the check (tests).
    void setRefresher(Refresher refresher) { m_refresher = std::move(refresher); }
    // The watch: checks at once, then every `periodMs`, whether the engines
    // found by their answer (Ollama, LM Studio; listed, or at their usual
    // address) answer, and checks again in full each one whose answer or
    // models changed, so that `changed` tells every reader: an engine started
    // by hand is found wherever the user is. An engine with an activity under
    // way is left to its closing check; no round runs beside refreshAll,
    // which waits for one under way.
    void startWatch(int periodMs = watchPeriodMs);
    static constexpr int watchPeriodMs = 10000;
    void setReachability(const QString &engineId, bool reachable, const QStringList &models);
    // What each model of the engine does, as the engine says (remote services, Ollama).
    void setModelOccasions(const QString &engineId, QMap<QString, QList<Occasion>> occasions);
    // Whether a remote service's key works: (works, German text); nothing when no
    // probe was made (not a remote service, no model, no address).
    QCoro::Task<std::optional<std::pair<bool, QString>>> probe(Engine engine,
                                                                std::optional<QStringList> models = std::nullopt);
    // The model a probe uses: a cheap text model, else a text role's model for
    // this engine, else the first text model; nothing without one.
    std::optional<QString> probeModel(const Engine &engine, const QStringList &models) const;

    // ---- Starting and stopping ----

    // Install and start refuse a kind whose program does not exist for this
    // system, with the German note of why, and run nothing.
    QCoro::Task<void> start(Engine engine);
    QCoro::Task<void> stop(Engine engine);
    // Whether engines of the kind can run here (EngineKinds::runsHere unless a
    // test set another rule).
    bool runsHere(EngineKind kind) const;
    // The systemd unit file that runs Ollama as a system service, when there is one.
    std::optional<QString> ollamaServiceUnit() const;
    // What Ollama's server and tool are told to use (OLLAMA_HOST): the host and
    // port of the engine's address, so that the server listens where Tessro
    // looks for it and `ollama pull` reaches that server.
    static QMap<QString, QString> ollamaEnvironment(const Engine &engine);
    // The port LM Studio's server is started on: the base address's, else 1234.
    static int lmStudioPort(const Engine &engine);

    // ---- Tools ----

    // Runs an outside tool (no shell) under the token; see SetupTools::run.
    static QCoro::Task<RunResult> runTool(QString path, QStringList arguments, QMap<QString, QString> environment,
                                          bool check, std::function<void(QString)> line, Token token);
    // Starts a program detached from Tessro (the stand-in of opening an
    // application), its output appended to Logs/<logName>.log. Throws a German
    // text when it cannot be started.
    static void launch(const QString &program, const QStringList &arguments, const QString &logName,
                       const QMap<QString, QString> &environment = {});
    // A cancellable pause of `seconds` (scaled in tests); throws Cancelled.
    QCoro::Task<void> pause(double seconds, Token token);
    QCoro::Task<void> startOMLX(Token token);
    QCoro::Task<void> quitOllama(Token token);
    QCoro::Task<void> quitLMStudio(Token token);
    QCoro::Task<void> quitOMLX(Token token);
    // Moves what exists at `path` to the Trash; nothing when nothing is there.
    // `root` is the folder the target must lie strictly inside (checkTrashTarget).
    static void moveToTrashIfExists(const QString &path, const QString &root);
    // Throws when `path` may not go to the Trash: not strictly inside `root`,
    // or the home folder, a system folder ("/" or a folder directly below it),
    // or a folder that holds the data folder or the home folder.
    static void checkTrashTarget(const QString &path, const QString &root);
    // Puts `fresh` in the place of `target` as a whole: the old one goes to
    // `aside` (a free name on the same file system), the new one in, and the
    // old one is deleted; when the new one cannot move in, the old one is put
    // back. Throws "<target> lässt sich nicht ersetzen." when it fails.
    static void replaceWith(const QString &fresh, const QString &target, const QString &aside);

    // ---- Programs on this computer (found as UserPrograms finds them) ----

    static QString lmsPath();
    static QString lmStudioDownloadURL();
    static QString ollamaDownloadURL();
    // ~/Applications, where Tessro puts LM Studio's AppImage (and where it put Ollama before).
    static QString applicationsFolder();
    // ~/.local, where Tessro installs Ollama: ~/.local/bin/ollama with its ~/.local/lib/ollama.
    static QString userLocalFolder();
    static QString ollamaInstallPath();
    static std::optional<QString> lmStudioProgram();
    // ~/.local/bin/ollama, else Ollama as UserPrograms finds it (~/Applications/Ollama, /opt, PATH).
    static std::optional<QString> ollamaProgram();
    // The Ollama program, else where Tessro installs it (a run then fails to launch).
    static QString ollamaToolPath();
    // oMLX's tool: ~/.omlx/bin/omlx, else `omlx` as UserPrograms finds it.
    static std::optional<QString> omlxTool();
    // What an uninstall moves for a user program: the program as found, or, for a
    // folder holding it, that folder.
    static std::optional<QString> lmStudioApplication();
    static std::optional<QString> ollamaApplication();
    static std::optional<QString> omlxApplication();

    // ---- Inventory and launch reconciliation ----

    // Installed (true), not installed (false), or none when this computer cannot tell.
    static std::optional<bool> isInstalled(const Engine &engine);
    // The same, the disk's part asked once per kind while `known` keeps it
    // (LocalEngines::installedVerdict, forgotten at each change of an engine
    // control made with them); without `known` the disk is asked.
    static std::optional<bool> isInstalled(const Engine &engine, LocalEngines *known);
    static bool isBuiltIn(const Engine &engine);
    // A built-in engine surely not installed, not answering, not kept, not
    // used by an occasion, and (Ollama, LM Studio) at its usual address; with
    // no activity running under its id here.
    bool isDroppable(const Engine &engine, const QSet<QString> &keep) const;
    // Drops built-in engines that are surely not installed and not needed, then
    // appends installed built-in engines that are missing and those listed
    // from the first start (`EngineKinds::listedFromStart`). Saves nothing.
    QList<Engine> reconcileEngines(const QList<Engine> &engines, const QSet<QString> &keep) const;
    // The built-in engines the list lacks, without those that cannot be here.
    static QList<Engine> missingDefaultEngines(const QList<Engine> &engines);
    // Asks each remote service which occasions its models offer; saves nothing.
    static QCoro::Task<QList<Engine>> refreshCloudModels(QList<Engine> engines);
    // Refreshes the occasions of the remote services in the stored list and saves
    // it only when something changed.
    static QCoro::Task<void> prepareAtLaunch();

    // ---- Uninstalling ----

    // Stops the engine and moves its program (and, `withModels`, its models)
    // to the Trash. Every target is checked before anything is moved.
    QCoro::Task<void> uninstall(Engine engine, bool withModels);

    // ---- Deleting models ----

    // Both catalogue operations work through the first configured engine of the
    // model's kind; without one, errors[model id] says so.
    QCoro::Task<void> deleteCatalogModel(CatalogModel model);
    // Removes a model of a text engine on this computer whose models Tessro
    // can remove (canDeleteModels); on any other engine it does nothing.
    QCoro::Task<void> deleteModel(Engine engine, QString name);
    // The built-in text engine, LM Studio, Ollama and oMLX on this computer:
    // the engines whose models deleteModel removes, and the only ones whose
    // model lists offer it.
    static bool canDeleteModels(const Engine &engine);
    QCoro::Task<void> deleteLMStudioModel(QString name, Token token);
    static void trashOMLXModel(const QString &name);
    static void trashTextModel(const QString &name);
    // LM Studio's models folder: "downloadsFolder" of its settings, else ~/.lmstudio/models.
    static QString lmStudioModelsFolder();

    // ---- Model downloads ----

    // A name that begins with "-" or holds a control character is refused:
    // errors[engine id] says so and no tool runs.
    QCoro::Task<void> downloadModel(QString name, Engine engine);
    // Whether a model name may be handed to an engine's tool.
    static bool isValidModelName(const QString &name);
    // Both run under `token` when given (the setup runner cancels its jobs so).
    QCoro::Task<void> downloadCatalogModel(QString id, Engine engine, Token token = {});
    QCoro::Task<void> installCatalogModel(CatalogModel model, Token token = {});
    // The first configured engine of the catalogue model's kind; without one,
    // errors[model id] is set and nothing is returned.
    std::optional<Engine> catalogueEngine(const CatalogModel &model);
    bool hasModel(const QString &id, const Engine &engine) const;
    // A percentage in a tool's output line: activity[key] = (v / 100, prefix + "<v> %").
    void parseProgress(const QString &line, const QString &key, const QString &prefix);
    // A line "PROGRESS <fraction> [text]" reports (fraction, text).
    static void parseProgressLine(const QString &line, const Progress &report);
    QCoro::Task<void> downloadAudioModel(QString id, Progress report, Token token);
    // Reports the size of the model's cache folder once a second until the token ends it.
    QCoro::Task<void> watchAudioDownload(QString folder, Progress report, double size, Token token);

    // ---- Program installers ----

    QCoro::Task<void> install(Engine engine);
    QCoro::Task<void> installProgram(Engine engine, Token token);
    // With `replaceFrom` the AppImage is loaded from that address and takes
    // the place of the one Tessro installed, also when that is present.
    QCoro::Task<void> installLMStudio(Progress progress, Token token, std::optional<QString> replaceFrom = std::nullopt);
    // LM Studio lays down its `lms` tool at its first start: without it, its
    // program is started (made runnable first when it is the user's own file
    // without the mark) and the tool awaited, with the welcome to click
    // through; throws when it does not come.
    QCoro::Task<void> firstStartLMStudio(Progress progress, Token token);
    // With `replace` a fresh archive takes the place of the Ollama Tessro installed.
    QCoro::Task<void> installOllama(Progress progress, Token token, bool replace = false);
    QCoro::Task<void> installOMLX(Progress progress, Token token);
    // Why oMLX cannot be installed here: its releases are disk images for macOS.
    static QString omlxRefusal(const QString &version);

    // ---- FLUX program and models ----

    QCoro::Task<void> installFlux(Progress progress, Token token);
    QCoro::Task<void> downloadFluxModel(CatalogModel model, Progress progress, Token token);

    // ---- Tests ----

    // The length of one second of the bounded waits and pauses.
    void setSecondForTesting(int ms) { m_secondMs = ms; }
    // The unzip and tar programs.
    void setArchiveToolsForTesting(QString unzip, QString tar);
    // The rule of which kinds run here; an empty one restores this system's.
    void setPlatformRuleForTesting(std::function<bool(EngineKind)> rule) { m_runsHere = std::move(rule); }
    // The folders searched for system service units; empty restores the usual ones.
    void setServiceFoldersForTesting(QStringList folders) { m_serviceFolders = std::move(folders); }

signals:
    void changed();

private:
    QCoro::Task<void> startBody(Engine engine, Token token);
    QCoro::Task<void> stopBody(Engine engine, Token token);
    QCoro::Task<void> uninstallBody(Engine engine, bool withModels, Token token);
    QCoro::Task<void> deleteModelBody(Engine engine, QString name, Token token);
    QCoro::Task<void> downloadBody(QString key, QString name, Engine engine, bool catalogue, Token token);
    QCoro::Task<void> catalogInstallBody(CatalogModel model, Token token);
    QCoro::Task<void> catalogDeleteBody(CatalogModel model);
    QCoro::Task<void> installAudioService(Progress progress, Token token);
    // Checks up to `checks` times, `interval` seconds apart, whether Ollama answers as `answering`.
    QCoro::Task<bool> waitForOllama(Engine engine, bool answering, int checks, Token token, double interval = 1);
    // Starts Ollama's server unless it answers, and waits up to a minute for it; throws when it never answers.
    QCoro::Task<void> ensureOllamaAnswers(Engine engine, QString key, Token token);
    QCoro::Task<void> downloadIntoTools(QString address, QString file, Progress progress, Token token);
    // Unpacks the FLUX archive and puts its program in place of the installed one.
    QCoro::Task<void> unpackFlux(QString archive, Token token);
    void stopFluxWhenIdle();
    // Stops the built-in text engine, the audio service or the ACE-Step server
    // through their workers; false for the other kinds.
    bool stopStoreWorker(EngineKind kind);
    // The local engines while the store they were handed with lives (an
    // operation that awaits may end after the application's pieces); null otherwise.
    LocalEngines *engines() const { return m_store.isNull() ? nullptr : m_engines; }
    // One round of the watch; nothing while the last one still runs.
    QCoro::Task<void> watchOnce();
    // The engines refreshAll checks: the stored ones and the built-in Ollama
    // and LM Studio at their usual addresses when the list lacks them.
    static QList<Engine> enginesToCheck();

    QHash<QString, Activity> m_activity;
    QHash<QString, QString> m_errors;
    QHash<QString, bool> m_reachable;
    QHash<QString, QStringList> m_models;
    QHash<QString, QMap<QString, QList<Occasion>>> m_modelOccasions;
    QHash<QString, Token> m_tokens;
    Refresher m_refresher;
    Installers m_installers;
    QPointer<JobStore> m_store;
    LocalEngines *m_engines = nullptr;
    int m_secondMs = 1000;
    std::function<bool(EngineKind)> m_runsHere;
    QStringList m_serviceFolders;
    QTimer *m_watch = nullptr;
    bool m_watching = false;   // a round of the watch runs
    int m_checkingAll = 0;     // refreshAll runs (as often as it was called)
    QString m_unzip = QStringLiteral("/usr/bin/unzip");
    QString m_tar = QStringLiteral("/usr/bin/tar");
};
