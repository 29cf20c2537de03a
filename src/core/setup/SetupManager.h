#pragma once

#include "core/config/Engine.h"
#include "core/config/EngineKind.h"
#include "core/config/ModelCatalog.h"
#include "core/config/Occasion.h"
#include "core/platform/SetupTools.h"
#include "core/setup/Hardware.h"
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
class Recommendations;
struct Role;

// The setup manager, one on the main thread, made by the application core
// and handed to its users: it measures this
// computer and derives the setup plan from it, checks the seven setup items on
// disk (`refresh`), installs one item at a time each (`install`) with German
// step texts in its status map, tells the main window whether setup still
// misses an item the plan wants, and turns the plan into the occasions of a
// new installation. Its runner, log and uv lie below the engines
// (SetupTools), which use them too.
class SetupManager : public QObject {
    Q_OBJECT
public:
    // The setup items, in the order every walk over them takes.
    enum class Item { python, speech, transcription, image, music, textEngine, textModel };
    using Status = SetupTools::ItemStatus;
    using Token = std::shared_ptr<CancelToken>;
    using Progress = std::function<void(std::optional<double>, QString)>;
    using RunResult = SetupTools::RunResult;
    using SetupError = SetupTools::SetupError;
    using ProcessHolder = SetupTools::ProcessHolder;

    // Asks and drives the engines through `control`; plans from `recommendations`
    // (none: a list of the manager's own from the default places).
    explicit SetupManager(EngineControl *control, const Recommendations *recommendations = nullptr,
                          QObject *parent = nullptr);
    // What a uv download started for any caller tells this manager: it shows
    // on the Python item; when it ends outside the Python item's own install,
    // the item is checked again. Whoever starts a download hands it on.
    SetupTools::UVReporter uvReporter();

    static QList<Item> allItems();
    static QString rawValue(Item item);
    static QString title(Item item);
    // The hub repository of the speech, transcription and music items; empty for the others.
    static QString repository(Item item);
    // The engine kind whose program alone serves the item: the audio service
    // for Python and the audio models, FLUX for the image model, the built-in
    // text engine for the text engine and its model.
    static EngineKind servingKind(Item item);

    // ---- status ----

    // The state of each checked item; read on the main thread.
    const QHash<Item, Status> &status() const { return m_status; }
    void setStatus(Item item, const Status &status);
    // Checks every item that is not being installed, in order.
    QCoro::Task<void> refresh();
    // Whether the item is present on disk.
    QCoro::Task<bool> check(Item item);
    // The status a check gives: installed, or missing / skipped when absent;
    // an absent item whose engine cannot run on this system is skipped.
    Status checkedStatus(Item item, bool present) const;
    // Whether the item's engine can run here (see setRunsHere).
    bool canServe(Item item) const;
    // Whether engines of the kind run on this system (see setRunsHere).
    bool runsHere(EngineKind kind) const;
    // Replaces the rule for which engine kinds run on this system (tests).
    void setRunsHere(std::function<bool(EngineKind)> rule);
    // True as soon as an item is missing that counts (image and music only when planned).
    bool needsSetup() const;
    // True when the user defaults hold any data under "roles".
    static bool hasSavedRoles();
    // Whether the plan wants image (music) generation; true for the other items.
    bool planWants(Item item) const;

    // This computer's figures, measured on first use and kept.
    const Hardware &hardware() const;
    // Puts other figures in place (tests; a computer the chooser is shown for).
    void setHardware(const Hardware &hardware);
    // The plan for this computer from the recommendation list, or from `from`.
    SetupPlan plan() const;
    SetupPlan plan(const Recommendations &from) const;
    // The list plan() reads.
    const Recommendations &recommendations() const;
    // Stores the key of the plan's text model ("setup.plannedTextModel"),
    // which the shipped text occasions name where the built-in text engine
    // cannot run; the plan's list and this computer's figures keep it current.
    void keepPlannedTextModel() const;

    // ---- the plan's occasions ----

    // The occasions of a new installation from the plan and what is on this
    // computer (saves nothing). Where the built-in text engine cannot run and
    // no engine holds a text model, the text occasions point at `textEngine`
    // (the wizard's choice) with its name of the plan's model; without one
    // they stay as shipped, on no engine that was neither chosen nor found.
    // Other kinds of work take a catalogue model of an engine that runs here
    // (present, or among `chosen`) first; where their planned engine cannot
    // run here they stay as shipped, image and music included.
    QList<Role> applyPlan(std::optional<Engine> textEngine = std::nullopt, const QList<CatalogModel> &chosen = {}) const;
    // After a text model install: the text and vision occasions on the built-in
    // engine with the plan's model, and the text concurrency settings from
    // its parallel slots; nothing without saved occasions.
    static void applyTextDefaults(const SetupPlan &plan);
    // The same after the plan's model was loaded into Ollama or LM Studio:
    // the text and vision occasions not set by hand that point at an absent
    // engine, or at this engine already, get the engine and model.
    void applyTextDefaults(const SetupPlan &plan, const Engine &engine, const QString &model) const;
    // Ollama or LM Studio (in that order) when installed or answering at the
    // last check: the engine that takes the built-in text engine's place.
    std::optional<Engine> localTextEngine() const;

    // ---- occasions that follow the engines ----

    // Every occasion whose engine is absent (cannot be here, or is neither
    // installed nor answering) moves to the first engine that can do its kind
    // of work and offers a model for it: Ollama or LM Studio with a model
    // (text, images read), a remote service whose models serve the kind, a
    // catalogue engine with its model, another computer running Tessro that
    // answers. A text occasion on an Ollama or LM Studio that answers without
    // its model takes the engine's first model; image reading there takes its
    // first model that reads images (imageReader), else none. Occasions set by hand
    // (`Settings::rolesSetByHand`) stay as they are. Without saved occasions
    // the shipped ones are followed and saved once the wizard is behind the
    // user. True when occasions were saved (then `changed` is emitted).
    bool followEngines();
    // Whether the engine is there for an occasion: installed, or of a kind
    // that can be on this system and answering or configured where this
    // computer cannot tell (another computer, a remote service).
    bool isThere(const Engine &engine) const;
    // The engine and model an occasion of the kind would follow now.
    std::optional<std::pair<Engine, QString>> runnableEngine(Occasion occasion, const QString &roleName) const;
    // Whether a model of Ollama or LM Studio reads images: as the engine says
    // of it, else as the table of the list's models says of its build there;
    // none when neither says (a model named so stays where it is named).
    std::optional<bool> readsImages(const Engine &engine, const QString &model) const;
    // The first of `models` known to read images; none when none is. Image
    // reading is given such a model, or none yet (an empty model, which the
    // window and the API say is not chosen), never a text model known not to
    // read images.
    std::optional<QString> imageReader(const Engine &engine, const QStringList &models) const;
    // The kinds of work of the saved (else shipped) occasions that no engine
    // can do here: the engine cannot run on this system, or it is neither
    // installed nor answering. In occasion order, without repeats.
    QList<Occasion> occasionsWithoutEngine() const;
    // The first preferred catalogue model whose files are here, else the first
    // downloaded one, else the first preferred one.
    static QString pickModel(Occasion occasion, const QStringList &preferred);

    // ---- installing ----

    // Installs an item and records the outcome in its status (installed,
    // failed with the text, missing after a cancel, with a setup-log line);
    // never throws. Returns at once while the item is being installed.
    QCoro::Task<void> install(Item item);
    // Cancels the install of the item under way; nothing when none runs.
    void cancel(Item item);

    static QString toolsFolder() { return SetupTools::toolsFolder(); }
    static QString lmsPath();
    static QString pythonPath();
    static bool isAudioPackageInstalled();
    QCoro::Task<QString> ensureUV(Token token) { return SetupTools::ensureUV(std::move(token), uvReporter()); }
    static QMap<QString, QString> uvEnvironment() { return SetupTools::uvEnvironment(); }
    static QCoro::Task<RunResult> run(Token token, QString program, QStringList arguments,
                                      QMap<QString, QString> environment = {}, bool check = true,
                                      std::function<void(QString)> line = {})
    {
        return SetupTools::run(std::move(token), std::move(program), std::move(arguments), std::move(environment),
                               check, std::move(line));
    }
    static void log(const QString &text) { SetupTools::log(text); }

    QCoro::Task<void> installPython(Token token);
    QCoro::Task<void> installAudioModel(QString repository, Item item, Token token);
    QCoro::Task<void> installImage(Token token);
    QCoro::Task<void> installTextEngine(Token token);
    QCoro::Task<void> installTextModel(Token token);
    // The progress closures handed to delegated installs (hold the manager weakly).
    Progress reporter(Item item, double scale = 1.0);

    // ---- factory reset ----

    // Writes "Werkseinstellungen" to the setup log, clears the user defaults
    // and deletes jobs.json, text-history.json and the Voices folder.
    static void removeData();

    // ---- tests ----

    // Replaces the answer of needsSetup (tests of the window frame).
    void setNeedsSetupCheck(std::function<bool()> check);
    // Runs in place of refresh's own work (tests that hold the check open).
    void setRefreshWork(std::function<QCoro::Task<void>()> work);

signals:
    void changed();

private:
    // The plan's text occasions: their engine and model, the models that
    // engine holds (for the fast occasion), or the shipped ones.
    struct PlannedText {
        std::optional<QString> engine;
        QString model;
        QStringList engineModels;
        bool shipped = false;
    };
    // The steps of applyPlan: the text engine and model, a text occasion, an
    // occasion of another kind of work.
    PlannedText planText(const std::optional<Engine> &textEngine) const;
    static Role planTextRole(const PlannedText &text, const QString &name, Occasion occasion, const QString &model);
    Role planMediaRole(const QString &name, Occasion occasion, const QStringList &preferred, EngineKind plannedKind,
                       const QList<CatalogModel> &chosen) const;

    QCoro::Task<void> runInstaller(Item item, Token token);
    QCoro::Task<bool> checkTextModel();
    // The plan's model loaded into Ollama or LM Studio (localTextEngine).
    QCoro::Task<void> installLocalTextModel(Token token);
    // "text.concurrency" and "text.concurrencyWhileBusy" from the plan's parallel slots.
    static void setTextConcurrency(qint64 parallel);
    // A side step on `item` ended: it is checked again, or failed with `error`.
    void settleSideStep(Item item, const QString &error);

    std::function<bool()> m_needsSetup;
    std::function<bool(EngineKind)> m_runsHere;
    std::function<QCoro::Task<void>()> m_refreshWork;
    mutable std::optional<Hardware> m_hardware;
    EngineControl *m_control = nullptr;
    QPointer<const Recommendations> m_recommendations;
    mutable std::shared_ptr<Recommendations> m_ownRecommendations;  // read when none was handed
    QHash<Item, Status> m_status;
    QHash<Item, Token> m_installing;
};

inline size_t qHash(SetupManager::Item item, size_t seed = 0) noexcept { return ::qHash(int(item), seed); }
