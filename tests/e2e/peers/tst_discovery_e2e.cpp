// Discovery with a real Avahi daemon on loopback: a private system bus and
// daemon are started for the test (that needs root), B is the tessro binary,
// and this process advertises itself and browses like the pairing view.
#include "QuietStore.h"
#include "StorePieces.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "core/api/peers/PeerBrowser.h"
#include "core/config/Settings.h"
#include "core/platform/Bonjour.h"
#include "core/service/Advertisement.h"
#include "core/service/JobStore.h"
#include "core/service/ServiceHost.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <unistd.h>
#include "TestPrograms.h"

namespace tst_discovery_e2e {

using json = nlohmann::ordered_json;

namespace {

// Returns an empty string when the file cannot be opened, so a log that does not exist yet simply
// lacks the awaited text and the QTRY checks keep polling.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Succeeds only if the file opens and every byte is written. A short write counts as failure.
bool writeConfig(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Ends a process this test started, by its own handle.
void end(QProcess &process)
{
    // A process that is not running is left alone. Otherwise it gets 5 s to end after terminate,
    // and a kill with 3 s more if it has not.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace

class TestDiscoveryE2E : public QObject {
    Q_OBJECT
private slots:
    // The test skips unless it runs as root, both daemons are installed, and no Avahi daemon is
    // running yet. It then starts a private D-Bus system bus and an Avahi daemon on it, and the
    // tests use both.
    void initTestCase()
    {
        if (geteuid() != 0)
            QSKIP("Avahi needs a system bus of its own, which only root may start here: run as root to see "
                  "discovery with a real daemon.");
        const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString avahi = QStandardPaths::findExecutable(QStringLiteral("avahi-daemon"),
                                                             {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        if (dbus.isEmpty() || avahi.isEmpty())
            QSKIP("dbus-daemon or avahi-daemon is not installed (scripts/bootstrap installs them).");
        // A pid file alone does not skip the test. Only a pid file whose process still has a /proc
        // entry counts as a running daemon.
        if (QFile::exists(QStringLiteral("/run/avahi-daemon/pid"))
            && QFile::exists(QStringLiteral("/proc/") + readAll(QStringLiteral("/run/avahi-daemon/pid")).trimmed()))
            QSKIP("An Avahi daemon runs on this computer already; the test starts its own only where none runs.");
        QVERIFY(m_dir.isValid());

        // A private system bus: the system configuration on a socket of our own.
        const QString socket = m_dir.path() + QStringLiteral("/system_bus_socket");
        QString config = readAll(QStringLiteral("/usr/share/dbus-1/system.conf"));
        QVERIFY(!config.isEmpty());
        // The listen address moves to a socket in the temporary folder. The user and pidfile
        // entries are removed, and the include folder is made absolute, because D-Bus resolves a
        // relative includedir against the folder of the config file, which now lies in the
        // temporary folder.
        config.replace(QRegularExpression(QStringLiteral("<listen>[^<]*</listen>")),
                       QStringLiteral("<listen>unix:path=") + socket + QStringLiteral("</listen>"));
        config.remove(QRegularExpression(QStringLiteral("<user>[^<]*</user>")));
        config.remove(QRegularExpression(QStringLiteral("<pidfile>[^<]*</pidfile>")));
        config.replace(QStringLiteral("<includedir>system.d</includedir>"),
                       QStringLiteral("<includedir>/usr/share/dbus-1/system.d</includedir>"));
        QVERIFY(writeConfig(m_dir.path() + QStringLiteral("/system.conf"), config.toUtf8()));
        m_dbus.setProcessChannelMode(QProcess::MergedChannels);
        m_dbus.start(dbus, {QStringLiteral("--config-file=") + m_dir.path() + QStringLiteral("/system.conf"),
                            QStringLiteral("--nofork")});
        QVERIFY(m_dbus.waitForStarted());
        // The socket file appears once the bus is listening, and Avahi must not start before that.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 30000);
        m_busAddress = QStringLiteral("unix:path=") + socket;
        // Set in this process's environment, so the Avahi daemon started next and this process's
        // own Bonjour use the private bus.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_busAddress.toUtf8());

        // Avahi is limited to IPv4 on the loopback interface and kept on D-Bus. It publishes
        // addresses but not host info or a workstation record.
        QVERIFY(writeConfig(m_dir.path() + QStringLiteral("/avahi-daemon.conf"),
                          "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
                          "[publish]\npublish-addresses=yes\npublish-hinfo=no\npublish-workstation=no\n"));
        m_avahi.setProcessChannelMode(QProcess::MergedChannels);
        // Keeps the daemon running as root without a chroot or resource limits, reading the config
        // written above.
        m_avahi.start(avahi, {QStringLiteral("--no-drop-root"), QStringLiteral("--no-chroot"),
                              QStringLiteral("--no-rlimits"), QStringLiteral("-f"),
                              m_dir.path() + QStringLiteral("/avahi-daemon.conf")});
        QVERIFY(m_avahi.waitForStarted());
        m_avahiLog.clear();
        // readAll drains the output each time, so it is gathered into m_avahiLog across retries
        // until the startup line shows up.
        QTRY_VERIFY_WITH_TIMEOUT((m_avahiLog += m_avahi.readAll()).contains("Server startup complete"), 10000);
    }

    void cleanupTestCase()
    {
        // Avahi ends before the bus it is connected to. The address variable is cleared last.
        end(m_avahi);
        end(m_dbus);
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    void findsOthersAndNotItself()
    {
        // B: the binary, advertising itself on the private daemon.
        TestEnv envB;
        const quint16 portB = freePort();
        envB.seedSettings({{"instance.name", "Mac B"}, {"server.port", portB}, {"ui.openWindowAtLaunch", false}});
        TessroProcess tessroB(envB);
        QVERIFY2(tessroB.start(portB), tessroB.output().constData());
        const QString logB = envB.dataFolder() + QStringLiteral("/Logs/network.log");
        // B's registration must show up in B's own network log, and the log must contain no
        // entfernt line, so B did not drop its service.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(logB).contains(QStringLiteral("Bonjour: registriert als Mac B.")), 10000);
        QVERIFY2(!readAll(logB).contains(QStringLiteral("entfernt")), qPrintable(readAll(logB)));

        {
            // This process: its own service and a browser.
            TestEnv own;
            const quint16 ownPort = freePort();
            own.seedSettings({{"instance.name", "Mac Selbst"}, {"server.port", ownPort}});
            StorePieces pieces;
            JobStore store(pieces.storeOptions(quietStore()));
            ServiceHost host(&store, {true});
            host.startServer();
            QCOMPARE(host.serverState().kind, ServiceHost::ServerState::Case::running);
            // networkLogPath resolves into the folders of the TestEnv made just above, so this
            // waits for this process's own registration.
            QTRY_VERIFY_WITH_TIMEOUT(readAll(ServiceHost::networkLogPath()).contains(QStringLiteral("registriert als Mac Selbst")), 10000);
            // Another service whose record calls it by this computer's name.
            Bonjour namesake;
            const quint16 portC = freePort();
            QVERIFY(namesake.publish(QStringLiteral("Nachahmer"), Peers::serviceType, portC,
                                     {{QStringLiteral("name"), "Mac Selbst"},
                                      {QStringLiteral("host"), Peers::localHostName().toUtf8()},
                                      {QStringLiteral("port"), QByteArray::number(portC)},
                                      {QStringLiteral("version"), "9.9"}}));

            PeerBrowser browser;
            browser.start();
            QVERIFY(browser.searching());
            BonjourBrowser *first = browser.browser();
            QVERIFY(first);
            // A second start must keep the browser it already has rather than create a new one.
            browser.start();
            QCOMPARE(browser.browser(), first);

            const PeerBrowser::Peer expected{QStringLiteral("Mac B"),
                                             QStringLiteral("http://%1:%2").arg(Peers::localHostName()).arg(portB),
                                             QStringLiteral(TESSRO_VERSION)};
            // It is listed under its host, never under this computer's own name.
            const PeerBrowser::Peer other{Peers::localHostName(),
                                          QStringLiteral("http://%1:%2").arg(Peers::localHostName()).arg(portC),
                                          QStringLiteral("9.9")};
            // The expected list is sorted by name without regard to case, because peers() is
            // compared below as a whole list, order included.
            QList<PeerBrowser::Peer> both{expected, other};
            std::sort(both.begin(), both.end(), [](const PeerBrowser::Peer &a, const PeerBrowser::Peer &b) {
                return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
            });
            QTRY_VERIFY_WITH_TIMEOUT(browser.peers().contains(expected) && browser.peers().contains(other), 10000);
            // Its own record has arrived by now as well (same daemon), and is not listed.
            QTRY_VERIFY_WITH_TIMEOUT(first->results().size() >= 3, 30000);
            // Feeding the full result set in again must give the same sorted list without the own
            // record.
            browser.resultsChanged(first->results());
            QCOMPARE(browser.peers(), both);
            browser.stop();
            QVERIFY(!browser.searching());
            // Stopping ends the search but keeps the peers found so far.
            QCOMPARE(browser.peers(), both);
        }

        // Without a daemon browsing fails in the log, and every server keeps serving.
        end(m_avahi);
        TestEnv lonely;
        const quint16 port = freePort();
        lonely.seedSettings({{"server.port", port}});
        StorePieces pieces;
        JobStore store(pieces.storeOptions(quietStore()));
        ServiceHost host(&store, {true});
        host.startServer();
        PeerBrowser browser;
        browser.start();
        // The browse failure must appear in the log. The browser then stops searching and lists
        // nobody.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(ServiceHost::networkLogPath()).contains(QStringLiteral("Bonjour: Suche fehlgeschlagen: ")), 30000);
        QVERIFY(!browser.searching());
        QVERIFY(browser.peers().isEmpty());
        QCOMPARE(host.serverState().kind, ServiceHost::ServerState::Case::running);
        // B, started before Avahi was stopped, must still answer its health route.
        QCOMPARE(httpRequest(portB, "GET", "/health").status, 200);
    }

private:
    // Holds the bus socket and both config files, and is removed when the test object goes.
    QTemporaryDir m_dir;
    QProcess m_dbus;
    QProcess m_avahi;
    QString m_busAddress;
    // Avahi's output gathered so far, searched for the startup line.
    QByteArray m_avahiLog;
};

TESSRO_TEST_MAIN(TestDiscoveryE2E)
} // namespace tst_discovery_e2e
#include "tst_discovery_e2e.moc"
