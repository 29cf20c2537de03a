#pragma once

#include "core/config/Engine.h"
#include "core/config/ModelCatalog.h"
#include "core/config/Occasion.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

// The setup wizard's runner as the main window sees it: whether the install
// run has started and is busy, and its progress rows. The wizard fills the
// rows; until it does, a row source can be installed (`setRowSource`).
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

    using RowSource = std::function<QList<Item>()>;

    // An extra text model the wizard installs besides the plan's.
    struct ExtraModel {
        QString repo;   // repository id on the model hub
        QString label;
        double gb = 0;  // 0 when the size is not known
        bool operator==(const ExtraModel &) const = default;
    };

    explicit SetupRunner(QObject *parent = nullptr);
    static SetupRunner &shared();

    bool started() const { return m_started; }
    bool busy() const { return m_busy; }
    void setStarted(bool started);
    void setBusy(bool busy);

    // The rows, computed afresh on every read.
    QList<Item> items() const;
    void setItems(const QList<Item> &items);
    void setRowSource(RowSource source);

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

    // An engine of the kind is installed, or its built-in engine is chosen.
    bool willHaveEngine(EngineKind kind) const;
    // The chosen built-in engines (stored records where there are) that are not installed.
    QList<Engine> chosenEngines() const;
    // The plan's text model is chosen, its engine will be there, and it is not here yet.
    bool textModelChosen() const;
    // The plan's text model is already on this computer.
    bool textModelPresent() const;
    // The catalogue models recommended for this computer whose engine will be there.
    QList<CatalogModel> recommendedModels() const;
    // Chosen catalogue models that are not among the recommended ones.
    QList<CatalogModel> otherChosenModels() const;
    // All chosen catalogue models, recommended ones first.
    QList<CatalogModel> chosenModels() const;
    // Something chosen is still to be installed.
    bool hasWork() const;
    // The size in GB of the model jobs `start` would queue now.
    double selectedGB() const;
    // The non-text catalogue models recommended for this computer's plan.
    static QList<CatalogModel> recommendedExtras();
    // The state of one progress row under `key` (an engine, model or repository id).
    ItemState jobState(const QString &key, bool done) const;

    // ---- actions ----

    // The one-time preselection of what this computer lacks.
    void prepare();
    // One job per chosen engine that is not installed.
    void queueEngines();
    // The model jobs, smallest first.
    void start();
    // Cancels everything queued or running / one row (with what its engine
    // serves) / queues a row's job again; each writes a setup-log line.
    void cancelAll();
    void cancel(const QString &id);
    void retry(const QString &id);

signals:
    void changed();

private:
    bool m_started = false;
    bool m_busy = false;
    QList<Item> m_items;
    RowSource m_source;
    QList<ExtraModel> m_extras;
    QSet<QString> m_modelChoice;
    QSet<QString> m_engineChoice;
    QSet<QString> m_cancelled;
    bool m_prepared = false;
    QList<Engine> m_startedEngines;
    bool m_startedText = false;
};
