#pragma once

#include "core/config/Engine.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// The one controller of all engines, on the main thread. It holds what the pages
// show about each engine: the operation running under a key with its progress and
// German status text, the message of the last failed operation, whether the engine
// answered at the last check and which models it offers. Every engine operation
// runs through runActivity: at most one per key, "startet …" at once, a failure
// stored and written to the setup log, and a fresh check of the engine at the end.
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
    struct Cancelled : std::exception {
        const char *what() const noexcept override { return "abgebrochen"; }
    };

    using Body = std::function<QCoro::Task<void>()>;
    using Refresher = std::function<QCoro::Task<void>(EngineControl *, Engine)>;

    static EngineControl &shared();

    // Published state; `changed` is emitted after every change.
    const QHash<QString, Activity> &activity() const { return m_activity; }
    const QHash<QString, QString> &errors() const { return m_errors; }
    const QHash<QString, bool> &reachable() const { return m_reachable; }
    const QHash<QString, QStringList> &models() const { return m_models; }
    const QHash<QString, QMap<QString, QList<Occasion>>> &modelOccasions() const { return m_modelOccasions; }

    // Replaces the activity under `id` (the progress reports of an operation).
    void report(const QString &id, std::optional<double> progress, const QString &text);
    // A report callback bound to `id`, for downloaders and installers.
    std::function<void(std::optional<double>, QString)> reporter(const QString &id);

    // Runs `body` as the activity `id` for `engine`. Never fails; see the class comment.
    // `cancelled` tells whether the caller's task was cancelled (a failure then counts as cancellation).
    QCoro::Task<void> runActivity(QString id, Engine engine, Body body, std::function<bool()> cancelled = {});

    // The reachability check of an engine, run after each activity; stores
    // `reachable` and `models` (and `modelOccasions` for remote services).
    QCoro::Task<void> refresh(Engine engine);
    // Replaces the check (tests, and the probes once they exist).
    void setRefresher(Refresher refresher) { m_refresher = std::move(refresher); }
    void setReachability(const QString &engineId, bool reachable, const QStringList &models);

    // Whether the engine runs now: the built-in text engine, FLUX and
    // ACE-Step by their programs, the audio service and Stable Audio by the
    // job store; every other kind by its entry in `reachable` (false without one).
    bool isRunning(const Engine &engine) const;

    // --- Inventory and launch reconciliation (type-level) ---

    static QString lmsPath();
    static QString lmStudioDownloadURL();
    static QString ollamaDownloadURL();

    // Installed (true), not installed (false), or none when this computer cannot tell.
    static std::optional<bool> isInstalled(const Engine &engine);
    static bool isBuiltIn(const Engine &engine);
    static bool isDroppable(const Engine &engine, const QSet<QString> &keep);
    // Drops built-in engines that are surely not installed and not needed, then
    // appends installed built-in engines that are missing. Saves nothing.
    static QList<Engine> reconcileEngines(const QList<Engine> &engines, const QSet<QString> &keep);
    static QList<Engine> missingDefaultEngines(const QList<Engine> &engines);
    // Asks each remote service which occasions its models offer; saves nothing.
    static QCoro::Task<QList<Engine>> refreshCloudModels(QList<Engine> engines);
    // Refreshes the occasions of the remote services in the stored list and saves
    // it only when something changed.
    static QCoro::Task<void> prepareAtLaunch();

signals:
    void changed();

private:
    explicit EngineControl(QObject *parent = nullptr);

    QHash<QString, Activity> m_activity;
    QHash<QString, QString> m_errors;
    QHash<QString, bool> m_reachable;
    QHash<QString, QStringList> m_models;
    QHash<QString, QMap<QString, QList<Occasion>>> m_modelOccasions;
    Refresher m_refresher;
};
