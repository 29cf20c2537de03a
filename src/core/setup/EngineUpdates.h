#pragma once

#include "core/config/Engine.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>
#include <qcoro/qcorotask.h>

class EngineControl;
class SetupManager;

// The installed and the newest known version of each built-in engine, and
// the update that installs an engine on this computer again. The window shows
// `pendingCount`; the wizard's engine step checks and updates single engines.
class EngineUpdates : public QObject {
    Q_OBJECT
public:
    struct Version {
        std::optional<QString> installed;  // absent: not installed or not readable
        std::optional<QString> latest;     // absent: none found
        QString note;
        bool operator==(const Version &) const = default;
    };

    // Updates run as activities of `control`; an audio update installs the
    // Python item through `setup`.
    explicit EngineUpdates(SetupManager *setup, EngineControl *control, QObject *parent = nullptr);

    const QHash<QString, Version> &versions() const { return m_versions; }
    bool isChecking() const { return m_checking; }
    std::optional<QDateTime> lastCheck() const { return m_lastCheck; }
    void setVersions(const QHash<QString, Version> &versions);
    // Puts versions in place from two maps of engine id to version text (tests).
    void setVersions(const QHash<QString, QString> &installed, const QHash<QString, QString> &latest);

    // Entries with both versions whose latest is newer than the installed one.
    int pendingCount() const;
    // Checks every built-in engine in order; returns at once while a check runs
    // (a table gone meanwhile ends it).
    QCoro::Task<void> checkAll();
    // One engine's versions; never fails (a failed look-up leaves `latest` absent).
    static QCoro::Task<Version> checkEngine(Engine engine);
    // Installs an engine on this computer again as its activity in the engine
    // control (a failure becomes the engine's error there); nothing for an
    // engine elsewhere or while the engine has an activity.
    QCoro::Task<void> update(Engine engine);

    // The numbers of a version text: pieces between non-digits, as integers.
    static QList<qint64> parseVersion(const QString &text);
    // Whether `a` is newer than `b` (missing positions count as 0).
    static bool isNewer(const QString &a, const QString &b);

    // CFBundleShortVersionString of <bundle>/Contents/Info.plist, "+" made "-".
    static std::optional<QString> appVersion(const QString &bundle);
    // The version in the final file name behind LM Studio's download address
    // (a HEAD request; redirects followed), with that final address.
    static QCoro::Task<std::optional<std::pair<QString, QUrl>>> latestLMStudio();
    // The tag of Ollama's latest release without one leading "v".
    static QCoro::Task<std::optional<QString>> latestOllama();
    // The first x.y.z in what `<ollama> --version` prints.
    static QCoro::Task<std::optional<QString>> installedOllama();
    // The version of the audio package (mlx_audio-<v>.dist-info) in the Python environment.
    static std::optional<QString> audioPackageVersion();

    static QString fixedNote();
    static QString unreadableNote();

signals:
    void changed();

private:
    static QCoro::Task<void> runCheckAll(QPointer<EngineUpdates> self);

    QPointer<SetupManager> m_setup;
    EngineControl *m_control = nullptr;
    QHash<QString, Version> m_versions;
    bool m_checking = false;
    std::optional<QDateTime> m_lastCheck;
};
