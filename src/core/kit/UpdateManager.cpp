/*
 * Builds the update manager and runs its checks. The constructor fills every hook a caller left
 * empty with one that touches the real system, and reads the running AppDir's version, build and
 * languages. It then starts a coroutine that checks for updates in the background. A check moves
 * the published State through checking to upToDate, available, idle or failed, and changed() fires
 * only when a value really changes. check() does nothing while a check, download or installation
 * is under way, and the background loop holds only a QPointer, so it ends on its own once the
 * manager is destroyed.
 */
#include "core/kit/UpdateManager.h"

#include "core/kit/KitLanguage.h"
#include "core/config/Settings.h"
#include "core/net/Network.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QStandardPaths>
#include <gnu/libc-version.h>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <sys/statvfs.h>

namespace {

// A precise timer: a coarse one may end an 8 s wait 400 ms early.
QCoro::Task<> sleepMs(qint64 ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(std::chrono::milliseconds(ms));
    co_await qCoro(&timer, &QTimer::timeout);
}

} // namespace

UpdateManager::Hooks UpdateManager::defaultHooks()
{
    Hooks hooks;
    hooks.now = [] { return QDateTime::currentDateTimeUtc(); };
    hooks.wait = sleepMs;
    hooks.systemVersion = [] { return QString::fromLatin1(gnu_get_libc_version()); };
    hooks.writable = [](const QString &path) { return QFileInfo(path).isWritable(); };
    hooks.readOnly = [](const QString &path) {
        struct statvfs info {};
        // A failing statvfs, for example on a missing path, yields false: only a confirmed
        // read-only mount counts as read-only.
        return ::statvfs(QFile::encodeName(path).constData(), &info) == 0 && (info.f_flag & ST_RDONLY);
    };
    hooks.quit = [] { QCoreApplication::quit(); };
    hooks.openUrl = [](const QUrl &url) {
        QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
    };
    // tar is looked up on PATH first; /usr/bin/tar is only a fallback name and is not checked to
    // exist.
    hooks.tarPath = QStandardPaths::findExecutable(QStringLiteral("tar"));
    if (hooks.tarPath.isEmpty())
        hooks.tarPath = QStringLiteral("/usr/bin/tar");
    hooks.shellPath = QStringLiteral("/bin/sh");
    return hooks;
}

UpdateManager::UpdateManager(const ProductConfiguration &configuration, const AppDir &bundle, Hooks hooks,
                             QObject *parent)
    : QObject(parent), m_configuration(configuration), m_bundle(bundle), m_hooks(std::move(hooks))
{
    // Each hook is replaced on its own, so a test may supply only now or wait and keep the rest
    // real. tempFolder is left as given, since empty already means the system's temporary folder.
    const Hooks defaults = defaultHooks();
    if (!m_hooks.now)
        m_hooks.now = defaults.now;
    if (!m_hooks.wait)
        m_hooks.wait = defaults.wait;
    if (!m_hooks.systemVersion)
        m_hooks.systemVersion = defaults.systemVersion;
    if (!m_hooks.writable)
        m_hooks.writable = defaults.writable;
    if (!m_hooks.readOnly)
        m_hooks.readOnly = defaults.readOnly;
    if (!m_hooks.quit)
        m_hooks.quit = defaults.quit;
    if (!m_hooks.openUrl)
        m_hooks.openUrl = defaults.openUrl;
    if (m_hooks.tarPath.isEmpty())
        m_hooks.tarPath = defaults.tarPath;
    if (m_hooks.shellPath.isEmpty())
        m_hooks.shellPath = defaults.shellPath;

    // An AppDir without a version counts as "0", so any released version compares as newer; a
    // missing build becomes empty.
    m_currentVersion = m_bundle.version.value_or(QStringLiteral("0"));
    m_currentBuild = m_bundle.build.value_or(QString());
    KitLanguage::setAppLanguages(m_bundle.languages);
    m_automaticChecks = Settings::automaticUpdateChecks();
    m_network = &Network::shared();
    // The loop gets a guarded pointer and its own copy of the wait hook, so it never touches a
    // destroyed manager.
    runAutomaticChecks(QPointer<UpdateManager>(this), m_hooks.wait);
}

UpdateManager::~UpdateManager() = default;

void UpdateManager::setAutomaticChecks(bool on)
{
    Settings::setAutomaticUpdateChecks(on);
    if (on == m_automaticChecks)
        return;
    m_automaticChecks = on;
    Q_EMIT changed();
}

QString UpdateManager::currentVersionText() const
{
    return m_currentBuild.isEmpty() ? m_currentVersion
                                    : m_currentVersion + QStringLiteral(" (") + m_currentBuild + QLatin1Char(')');
}

void UpdateManager::setState(const State &state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT changed();
}

QCoro::Task<> UpdateManager::runAutomaticChecks(QPointer<UpdateManager> self,
                                                std::function<QCoro::Task<>(qint64)> wait)
{
    // The first check comes 8 s after start, then one every 43200 s (12 hours). With automatic
    // checks off, the loop keeps ticking, so turning them back on takes effect at the next tick.
    // The manager may be gone after any await, hence each test of self.
    co_await wait(8000);
    for (;;) {
        if (!self)
            co_return;
        if (self->m_automaticChecks) {
            co_await self->check(false);
            if (!self)
                co_return;
        }
        co_await wait(qint64(43200) * 1000);
    }
}

QCoro::Task<> UpdateManager::check(bool userInitiated)
{
    if (m_state.kind == State::checking || m_state.kind == State::downloading || m_state.kind == State::installing)
        co_return;
    setState({State::checking});
    QPointer<UpdateManager> self(this);
    const CheckResult result = co_await checkRequest();
    if (!self)
        co_return;
    // A check never takes the place of an update that started meanwhile.
    if (m_state.kind == State::downloading || m_state.kind == State::installing)
        co_return;
    // A failed automatic check falls back to idle without a message; only a check the user asked
    // for shows the failure.
    if (result.failure) {
        if (userInitiated)
            setState(State::failedWith(kitText(QStringLiteral("Prüfen nicht möglich: "),
                                               QStringLiteral("Could not check: "))
                                       + result.failure->description()));
        else
            setState({State::idle});
        co_return;
    }
    m_lastCheck = m_hooks.now();
    const auto &release = result.manifest;
    // Newer means a higher version, or the same version with a higher build. Against current 2.3
    // (412), a release of 2.3 (415) is newer, while 2.2 (999) is not.
    const bool newer = release
                       && (compareVersions(release->version, m_currentVersion) == 1
                           || (compareVersions(release->version, m_currentVersion) == 0
                               && compareVersions(release->build, m_currentBuild) == 1));
    if (newer) {
        m_available = release;
        m_state = {State::available};
        Q_EMIT changed();
        if (!userInitiated)
            notice(*release);
    } else {
        m_available.reset();
        m_state = {State::upToDate};
        Q_EMIT changed();
    }
}

void UpdateManager::notice(const UpdateManifest &manifest)
{
    const QString text = manifest.versionText();
    if (Settings::notifiedUpdate() == text)
        return;
    Settings::setNotifiedUpdate(text);
    showWindow();
}

void UpdateManager::showUpdates()
{
    showWindow();
    if (m_state.kind == State::installing || m_state.kind == State::downloading)
        return;
    check(true);
}

void UpdateManager::showWindow() { Q_EMIT windowRequested(); }
