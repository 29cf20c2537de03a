#pragma once

#include "core/kit/AppDir.h"
#include "core/kit/ProductConfiguration.h"
#include "core/kit/UpdateError.h"
#include "core/kit/UpdateManifest.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;
class QNetworkReply;

// The update kit's one object per host application: it asks the update
// server for a signed release, publishes where the update stands, downloads
// and checks the package, and swaps the application folder through a script
// that outlives the application. Everything runs on the main thread; the
// package check runs on a worker thread. Tessro itself makes none; a host
// makes exactly one and keeps it for its whole life.
class UpdateManager : public QObject {
    Q_OBJECT
public:
    struct State {
        enum Kind { idle, checking, upToDate, available, downloading, installing, failed };
        Kind kind = idle;
        double fraction = 0; // downloading
        QString text;        // failed

        State(Kind kind = idle, double fraction = 0, const QString &text = {})
            : kind(kind), fraction(fraction), text(text)
        {
        }
        static State downloadingAt(double f) { return {downloading, f, {}}; }
        static State failedWith(const QString &t) { return {failed, 0, t}; }
        bool operator==(const State &) const = default;
    };

    // What the manager takes from its surroundings; tests replace any of it.
    struct Hooks {
        std::function<QDateTime()> now;
        // Suspends the caller for `ms` milliseconds.
        std::function<QCoro::Task<>(qint64 ms)> wait;
        // The running system's version ("2.36").
        std::function<QString()> systemVersion;
        // Whether the folder or the AppDir at `path` may be written.
        std::function<bool(const QString &path)> writable;
        // Whether `path` lies on a read-only file system.
        std::function<bool(const QString &path)> readOnly;
        // The application's normal quit path.
        std::function<void()> quit;
        // Opens an address in the default browser.
        std::function<void(const QUrl &)> openUrl;
        QString tarPath;
        QString shellPath;
        QString tempFolder; // empty: the temporary folder (TMPDIR)
    };
    static Hooks defaultHooks();

    struct CheckResult {
        std::optional<UpdateManifest> manifest;
        std::optional<KitFailure> failure;
    };

    UpdateManager(const ProductConfiguration &configuration, const AppDir &bundle, Hooks hooks = defaultHooks(),
                  QObject *parent = nullptr);
    ~UpdateManager() override;

    const ProductConfiguration &configuration() const { return m_configuration; }
    const AppDir &bundle() const { return m_bundle; }
    State state() const { return m_state; }
    const std::optional<UpdateManifest> &available() const { return m_available; }
    const std::optional<QDateTime> &lastCheck() const { return m_lastCheck; }
    bool automaticChecks() const { return m_automaticChecks; }
    // Stored under "VelmKit.updates.automatic" at every change.
    void setAutomaticChecks(bool on);
    // Asked before an update starts; false keeps everything as it is.
    std::function<bool()> shouldInstall;

    QString currentVersion() const { return m_currentVersion; }
    QString currentBuild() const { return m_currentBuild; }
    QString currentVersionText() const;

    // One check; returns at once while a check, download or installation runs.
    QCoro::Task<> check(bool userInitiated);
    // Shows the update window and, unless a download or installation runs,
    // starts a user-initiated check.
    void showUpdates();
    // Asks for the kit's update window (windowRequested; whoever shows the
    // kit's window follows it).
    void showWindow();

    // The request.
    QUrl checkUrl() const;
    QCoro::Task<CheckResult> checkRequest();
    // `status` 0: the answer was no HTTP response.
    CheckResult handleAnswer(int status, const QByteArray &body) const;
    bool systemMeetsMinimum(const QString &minimum) const;

    // The download: written to `destination` as it arrives; a body that
    // announces or delivers more than `limit` bytes ends as damaged.
    QCoro::Task<std::optional<KitFailure>> download(const QUrl &source, const QString &destination, qint64 limit);
    void cancelDownload();
    // A progress report: raises the fraction only while downloading.
    void applyProgress(double fraction);
    // SHA-256 of the file (lower-case hex), read in 1 MiB chunks; nullopt
    // with `error` set when it cannot be read.
    static std::optional<QString> verifyDownload(const QString &path, QString *error = nullptr);

    // The update: download, check, swap, quit. Outcomes go into state().
    QCoro::Task<> installUpdate();

    struct InstallResult {
        QString bundlePath;
        std::optional<KitFailure> failure;
    };
    // Checks the package against the release and unpacks it into
    // `unpackFolder`; any thread.
    static InstallResult install(const QString &package, const UpdateManifest &manifest,
                                 const QString &unpackFolder, const std::optional<QString> &runningId,
                                 const QString &tarPath);

    struct ToolResult {
        QString output;
        std::optional<KitFailure> failure;
    };
    // Runs a tool with one pipe for its output and error output; blocks.
    static ToolResult runTool(const QString &path, const QStringList &arguments);

    // The text of the swap script.
    static QString swapScript(const QString &productCode, const std::optional<UpdateManifest> &manifest);
    // ".<name>.vor-update" beside the AppDir.
    static QString backupPath(const QString &bundlePath);
    // Writes the script into the work folder and starts it detached under the
    // shell, in a session of its own.
    std::optional<KitFailure> launchSwapScript(const QString &bundlePath, const QString &newBundlePath,
                                               const QString &workFolder);
    qint64 scriptPid() const { return m_scriptPid; }

Q_SIGNALS:
    // Any published value changed (state, available, lastCheck, automaticChecks).
    void changed();
    // The update window should come to the front.
    void windowRequested();

private:
    void setState(const State &state);
    void notice(const UpdateManifest &manifest);
    void fail(const QString &description);
    void endScript();
    static QCoro::Task<> runAutomaticChecks(QPointer<UpdateManager> self, std::function<QCoro::Task<>(qint64)> wait);

    ProductConfiguration m_configuration;
    AppDir m_bundle;
    Hooks m_hooks;
    State m_state;
    std::optional<UpdateManifest> m_available;
    std::optional<QDateTime> m_lastCheck;
    bool m_automaticChecks = true;
    QString m_currentVersion;
    QString m_currentBuild;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_downloadReply;
    qint64 m_scriptPid = 0;
};
