#pragma once

#include "core/config/Engine.h"
#include "core/config/ModelCatalog.h"
#include "core/config/Occasion.h"
#include "core/platform/SetupTools.h"
#include "core/setup/SetupPlan.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CancelToken;
class EngineControl;
class SetupManager;

// The setup wizard's runner, one per run of the application: it holds what the
// user chose (engines, catalogue models, the plan's text model, extra text
// models), turns the choices into install jobs with dependencies (engines at
// once, at most two model jobs at a time, each model after its engine) and runs
// them as tasks on the main thread. Its progress rows, overall progress and
// pending row are computed on every read from the runner, engine control, the
// setup manager and the files; nothing is stored. `changed` follows the
// runner and, once the installation started, engine control and the setup
// manager.
class SetupRunner : public QObject {
    Q_OBJECT
public:
    struct ItemState {
        enum class Case { pending, working, done, failed, cancelled };
        Case kind = Case::pending;
        QString text;                   // working: the step; failed: the message
        std::optional<double> progress; // working only; 0 … 1 when known

        static ItemState pending() { return {}; }
        static ItemState working(const QString &text, std::optional<double> progress = std::nullopt)
        {
            return {Case::working, text, progress};
        }
        static ItemState done() { return {Case::done, {}, {}}; }
        static ItemState failed(const QString &text) { return {Case::failed, text, {}}; }
        static ItemState cancelled() { return {Case::cancelled, {}, {}}; }
        bool isOpen() const { return kind == Case::pending || kind == Case::working; }
        // done 1, working its progress (0 without one), else 0; clamped to 0 … 1, not finite as 0.
        double share() const;
    };

    struct Item {
        QString id;
        QString title;
        QString detail;
        QString size;
        double gb = 0;
        QList<Occasion> occasions;
        ItemState state;
    };

    struct Progress {
        int open = 0;
        double fraction = 0;
    };

    using Token = std::shared_ptr<CancelToken>;
    // A job's work: gets the job's own token, which cancel and cancel-all
    // cancel; it reports nothing to the runner and must not throw.
    using Work = std::function<QCoro::Task<void>(Token)>;

    // Everything the runner calls or reads outside itself; `defaults()` binds
    // engine control, the setup manager handed in, the settings and the
    // files. Tests install fakes.
    struct Operations {
        // Installs an engine's program as the engine's activity, under the token.
        std::function<QCoro::Task<void>(Engine, Token)> installEngine;
        // Starts an engine (LM Studio's server after its install).
        std::function<QCoro::Task<void>(Engine)> startEngine;
        std::function<QCoro::Task<void>(CatalogModel, Token)> installCatalogModel;
        // Downloads a hub repository through an engine (an extra text model).
        std::function<QCoro::Task<void>(QString, Engine, Token)> downloadModel;
        // Loads a model by its name into Ollama or LM Studio (an extra text
        // model where the built-in text engine cannot run), under the token.
        std::function<QCoro::Task<void>(QString, Engine, Token)> pullModel;
        // Installs the plan's text model (the setup item), under the token.
        std::function<QCoro::Task<void>(Token)> installTextModel;
        std::function<QCoro::Task<void>()> refreshAll;

        // Installed, not installed, or none when this computer cannot tell.
        std::function<std::optional<bool>(const Engine &)> isInstalled;
        std::function<bool(const CatalogModel &)> isDownloaded;
        // Whether the built-in text engine's model folder holds the repository.
        std::function<bool(const QString &)> hasTextModel;
        std::function<SetupPlan()> plan;
        // The stored engines.
        std::function<QList<Engine>()> engines;
        // Engine control's published maps, by key, and the text model's setup status.
        std::function<std::optional<std::pair<std::optional<double>, QString>>(const QString &)> activity;
        std::function<std::optional<QString>(const QString &)> error;
        std::function<std::optional<bool>(const QString &)> reachable;
        std::function<QStringList(const QString &)> engineModels;
        std::function<std::optional<SetupTools::ItemStatus>()> textModelStatus;
        // Whether the kind's program can run on this system; unset: every kind can.
        std::function<bool(EngineKind)> runsHere;
        // Whether the saved text occasion has an engine here already (a set-up
        // installation); unset: it has not.
        std::function<bool()> textServed;

        // The real operations, through `setup` and `control`.
        static Operations defaults(SetupManager *setup, EngineControl *control);
    };

    // An extra text model the wizard installs besides the plan's.
    struct ExtraModel {
        QString repo;   // repository id on the model hub
        QString label;
        double gb = 0;  // 0 when the size is not known
        bool operator==(const ExtraModel &) const = default;
    };

    // Runs the real operations through the setup manager and engine control,
    // and follows both.
    explicit SetupRunner(SetupManager *setup, EngineControl *control, QObject *parent = nullptr);
    explicit SetupRunner(Operations operations, QObject *parent = nullptr);
    ~SetupRunner() override;

    // Replaces what the runner calls and reads (tests).
    void setOperations(Operations operations);

    bool started() const { return m_started; }
    bool busy() const { return m_busy; }
    // Set once when the installation starts; never cleared.
    void setStarted(bool started);

    // The rows, computed afresh on every read.
    QList<Item> items() const;

    // Absent unless started and busy; see the class notes in the source.
    std::optional<Progress> overallProgress() const;
    // Once started: the first row serving the occasion that is pending or working.
    std::optional<Item> pendingItem(Occasion occasion) const;

    // The extra text models the wizard installs, in the order they were picked.
    const QList<ExtraModel> &extras() const { return m_extras; }
    bool hasExtra(const QString &repo) const;
    // Removes every entry with `repo`; with `model`, then appends it.
    void removeExtras(const QString &repo);
    void appendExtra(const ExtraModel &model);

    // Catalogue model ids the wizard installs, plus "text-model" for the plan's text model.
    const QSet<QString> &modelChoice() const { return m_modelChoice; }
    bool isModelChosen(const QString &id) const { return m_modelChoice.contains(id); }
    void setModelChosen(const QString &id, bool chosen);

    // Ids of the built-in engines the user wants installed.
    const QSet<QString> &engineChoice() const { return m_engineChoice; }
    bool isEngineChosen(const QString &id) const { return m_engineChoice.contains(id); }
    // Choosing an engine whose program cannot run here does nothing. A model
    // that stands in for a recommended one whose engine cannot run here is
    // ticked or unticked with its engine, unless the user switched it.
    void setEngineChosen(const QString &id, bool chosen);

    // Job ids the user cancelled; an id leaves when a job under it is queued again.
    const QSet<QString> &cancelled() const { return m_cancelled; }
    bool prepared() const { return m_prepared; }
    // Fixed when the installation starts: the engines it installs and whether
    // it downloads the plan's text model.
    const QList<Engine> &startedEngines() const { return m_startedEngines; }
    bool startedText() const { return m_startedText; }
    void setStartedEngines(const QList<Engine> &engines);
    void setStartedText(bool startedText);

    // ---- what counts as chosen, present, recommended ----

    // An engine of the kind is installed, or its built-in engine is chosen
    // and its program can run on this system.
    bool willHaveEngine(EngineKind kind) const;
    // Whether the kind's program can run on this system (the operations' rule).
    bool runsHere(EngineKind kind) const;
    // An engine of the kind can run here or is here already.
    bool mayBeHere(EngineKind kind) const;
    // The chosen built-in engines (stored records where there are) that are not installed.
    QList<Engine> chosenEngines() const;
    // The plan's text model is chosen, its engine will be there, and it is not here yet.
    bool textModelChosen() const;
    // The plan's text model is already on this computer.
    bool textModelPresent() const;
    // The saved text occasion has an engine here already (the operations' answer).
    bool textServed() const { return m_ops.textServed && m_ops.textServed(); }
    // An extra text model is here: in the built-in text engine's folder, or
    // where that engine cannot run, in the text engine's model list by name.
    bool extraPresent(const QString &repo) const;
    // The engine that loads the plan's text model: the built-in text engine
    // where its program runs; else Ollama or LM Studio, a found one (installed
    // or answering) before a chosen one, Ollama first; none without either.
    std::optional<Engine> textEngine() const;
    // The engine is installed or answered at the last check.
    bool found(const Engine &engine) const;
    // The plan's text model under the name the text engine loads it by, and
    // its size there; the plan's label and size for the built-in engine.
    QString textModelName() const;
    // The plan the runner installs from (the operations' answer).
    SetupPlan plan() const { return m_ops.plan(); }
    double textModelGB() const;
    // The setup job an engine's install runs under: "engine-<id>".
    static QString engineJob(const Engine &engine);
    // The catalogue models recommended for this computer whose engine will be
    // there; for a kind whose recommended model's engine cannot run here, the
    // first catalogue model of an engine the user will have.
    QList<CatalogModel> recommendedModels() const;
    // Chosen catalogue models that are not among the recommended ones.
    QList<CatalogModel> otherChosenModels() const;
    // All chosen catalogue models, recommended ones first.
    QList<CatalogModel> chosenModels() const;
    // Something chosen is still to be installed.
    bool hasWork() const;
    // The size in GB of the model jobs `start` would queue now.
    double selectedGB() const;
    // The failure a row shows when its job ended without result and without a text.
    static QString endedText();
    // The state of one progress row under `key` (an engine, model or repository id).
    ItemState jobState(const QString &key, bool done) const;

    // ---- actions ----

    // The one-time preselection of what this computer lacks; an engine or
    // model the user switched before it keeps the user's choice.
    void prepare();
    // Until the installation starts, the preselection follows what is found
    // after it ran: an engine it ticked that is found now (installed, or
    // answering: an Ollama started by hand that answered only after the
    // search) is unticked, and so is Ollama in place of the built-in text
    // engine once another text engine of the user's is found, and the plan's
    // text model once the text engine found holds models of its own. What
    // the user switched stays as the user left it. Engine control's changes
    // call it (the runner made with the real pieces).
    void followFound();
    // One job per chosen engine that is not installed.
    void queueEngines();
    // The model jobs, smallest first.
    void start();
    // Cancels everything queued or running / one row (with what its engine
    // serves) / queues a row's job again (a model after its engine's job; an
    // engine with the failed models that waited for it); each writes a
    // setup-log line.
    void cancelAll();
    void cancel(const QString &id);
    void retry(const QString &id);
    // Queues one job (its id leaves `cancelled`) and starts what may start.
    void enqueue(const QString &id, const QSet<QString> &after, Work work);
    // Starts every queued job that may start now; guarded against re-entry.
    void pump();

    // Job ids waiting, in queue order, and running (tests, the done step).
    QStringList queuedIds() const;
    QStringList runningIds() const;

    // The setup-log form of a list: ["a", "b"], control characters as blanks.
    static QString logList(const QStringList &items);

signals:
    void changed();

private:
    struct Job {
        QString id;
        QSet<QString> after;
        Work work;
    };
    struct Running {
        Token token;
        quint64 serial = 0;
    };
    bool mayStart(const Job &job) const;
    void launch(Job job);
    void finished(const QString &id, quint64 serial);
    void updateBusy();
    Work engineWork(const Engine &engine) const;
    Work catalogueWork(const CatalogModel &model) const;
    Work textWork() const;
    Work extraWork(const QString &repo) const;
    std::optional<Engine> firstBuiltIn(EngineKind kind) const;
    // The stored record of the built-in engine `builtIn` (same id) where there is one, else `builtIn`.
    static Engine storedOr(const Engine &builtIn, const QList<Engine> &stored);
    // Ollama and LM Studio (their stored records where there are) where the
    // built-in text engine cannot run, Ollama first; those that cannot run here left out.
    QList<Engine> textCandidates() const;
    // A text engine of the candidates that is found, and whether it lists models.
    std::optional<Engine> foundTextEngine() const;
    bool foundTextEngineAnswers() const;
    // Records how the job under `id` ended when it left no result (its failure text, if any).
    void noteEnd(const QString &id);
    // The failure the engine control holds for the job or the engine it ran on; empty without one.
    QString endedReason(const QString &id) const;
    // Turns the waiting state of a row whose job ended without result into that failure.
    void settleEnded(Item &row) const;
    bool installed(const Engine &engine) const;
    void log(const QString &text) const;
    static QCoro::Task<void> runJob(QPointer<SetupRunner> self, QString id, quint64 serial, Work work, Token token);
    static QCoro::Task<void> runEngineWork(Operations ops, Engine engine, Token token);
    static QCoro::Task<void> runCatalogueWork(Operations ops, std::optional<Engine> engine, CatalogModel model,
                                              Token token);
    static QCoro::Task<void> runTextWork(Operations ops, Token token);
    static QCoro::Task<void> runExtraWork(Operations ops, std::optional<Engine> engine, QString repo, Token token);
    static QCoro::Task<void> runPullWork(Operations ops, Engine engine, QString name, Token token);
    // The jobs an extra waits for: the built-in text engine's install, or
    // where that cannot run, the text engine, the text model and the extra
    // before it (one load into the engine at a time).
    QSet<QString> extraAfter(const QString &repo) const;

    // Most model jobs (ids not beginning with "engine-") at once.
    static constexpr qsizetype parallel = 2;

    Operations m_ops;
    QList<Job> m_queue;
    QHash<QString, Running> m_running;
    QHash<QString, QString> m_ended;  // jobs that ended without result, with their failure text
    quint64 m_serial = 0;
    bool m_pumping = false;
    bool m_pumpAgain = false;
    bool m_started = false;
    bool m_busy = false;
    QList<ExtraModel> m_extras;
    QSet<QString> m_modelChoice;
    QSet<QString> m_engineChoice;
    QSet<QString> m_cancelled;
    QSet<QString> m_switched;  // engine and model ids the user switched
    QSet<QString> m_preselected;  // engine and model ids the preselection ticked
    bool m_prepared = false;
    QList<Engine> m_startedEngines;
    bool m_startedText = false;
};
