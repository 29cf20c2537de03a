// Listing other Tessro computers from the results of a DNS-SD browse.
#include "TestEnv.h"
#include "core/api/peers/PeerBrowser.h"
#include "core/config/Settings.h"
#include "core/service/JobStore.h"
#include "core/service/ServiceHost.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include "TestPrograms.h"

namespace tst_PeerBrowser {

using Result = BonjourBrowser::Result;
using Peer = PeerBrowser::Peer;
using Txt = QMap<QString, QByteArray>;


namespace {

Result result(const QString &service, std::optional<Txt> txt)
{
    return Result{service, QStringLiteral("_tessro._tcp."), QStringLiteral("local."), std::move(txt)};
}

Txt txt(const char *name, const char *host, const char *port, const char *version)
{
    Txt entries;
    if (name)
        entries.insert(QStringLiteral("name"), name);
    if (host)
        entries.insert(QStringLiteral("host"), host);
    if (port)
        entries.insert(QStringLiteral("port"), port);
    if (version)
        entries.insert(QStringLiteral("version"), version);
    return entries;
}

} // namespace

class TestPeerBrowser : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_env->seedSettings({{"server.port", 4711}});
        Settings::setHostFactsForTesting([] { return QStringLiteral("selbst"); }, {});
    }
    void cleanup()
    {
        Settings::setHostFactsForTesting({}, {});
        m_env.reset();
    }

    void results_data()
    {
        QTest::addColumn<QList<Result>>("results");
        QTest::addColumn<QList<Peer>>("peers");
        const Peer macB{QStringLiteral("Mac B"), QStringLiteral("http://mac-b.local:1235"), QStringLiteral("1.2")};
        QTest::newRow("complete record")
            << QList<Result>{result("Mac B", txt("Mac B", "mac-b.local", "1235", "1.2"))} << QList<Peer>{macB};
        QTest::newRow("not resolved") << QList<Result>{result("Mac B", std::nullopt)} << QList<Peer>{};
        QTest::newRow("no host") << QList<Result>{result("Mac B", txt("Mac B", nullptr, "1235", "1"))} << QList<Peer>{};
        QTest::newRow("no port") << QList<Result>{result("Mac B", txt("Mac B", "mac-b.local", nullptr, "1"))} << QList<Peer>{};
        QTest::newRow("name from the service, version ?")
            << QList<Result>{result("Studio", txt(nullptr, "studio.local", "80", nullptr))}
            << QList<Peer>{{QStringLiteral("Studio"), QStringLiteral("http://studio.local:80"), QStringLiteral("?")}};
        QTest::newRow("IPv4 and IPv6 literals")
            << QList<Result>{result("A", txt("A", "10.0.0.2", "1235", "1")), result("B", txt("B", "fe80::1", "1235", "1"))}
            << QList<Peer>{{QStringLiteral("A"), QStringLiteral("http://10.0.0.2:1235"), QStringLiteral("1")},
                           {QStringLiteral("B"), QStringLiteral("http://[fe80::1]:1235"), QStringLiteral("1")}};
        QTest::newRow("host that steers a path")
            << QList<Result>{result("X", txt("X", "evil.local/pair?x", "1235", "1")),
                             result("Y", txt("Y", "user@evil.local", "1235", "1")),
                             result("Z", txt("Z", "evil.local:99", "1235", "1"))}
            << QList<Peer>{};
        QTest::newRow("ports out of range or not decimal")
            << QList<Result>{result("A", txt("A", "a.local", "0", "1")), result("B", txt("B", "b.local", "65536", "1")),
                             result("C", txt("C", "c.local", "12/x", "1")), result("D", txt("D", "d.local", "-5", "1")),
                             result("E", txt("E", "e.local", "+80", "1"))}
            << QList<Peer>{};
        QTest::newRow("own entry dropped")
            << QList<Result>{result("Ich", txt("Ich", "selbst.local", "4711", "1")), result("Mac B", txt("Mac B", "mac-b.local", "1235", "1.2"))}
            << QList<Peer>{macB};
        QTest::newRow("same host, other port stays")
            << QList<Result>{result("Zweite", txt("Zweite", "selbst.local", "4712", "1"))}
            << QList<Peer>{{QStringLiteral("Zweite"), QStringLiteral("http://selbst.local:4712"), QStringLiteral("1")}};
        QTest::newRow("numbers compared as numbers, case ignored")
            << QList<Result>{result("1", txt("Mac 10", "m10.local", "1", "1")), result("2", txt("mac 2", "m2.local", "1", "1")),
                             result("3", txt("Alpha", "a.local", "1", "1"))}
            << QList<Peer>{{QStringLiteral("Alpha"), QStringLiteral("http://a.local:1"), QStringLiteral("1")},
                           {QStringLiteral("mac 2"), QStringLiteral("http://m2.local:1"), QStringLiteral("1")},
                           {QStringLiteral("Mac 10"), QStringLiteral("http://m10.local:1"), QStringLiteral("1")}};
        QTest::newRow("equal names keep their order")
            << QList<Result>{result("1", txt("Mac", "z.local", "1", "1")), result("2", txt("Mac", "a.local", "1", "1"))}
            << QList<Peer>{{QStringLiteral("Mac"), QStringLiteral("http://z.local:1"), QStringLiteral("1")},
                           {QStringLiteral("Mac"), QStringLiteral("http://a.local:1"), QStringLiteral("1")}};
        QTest::newRow("control characters leave the name")
            << QList<Result>{result("S", txt("Mac\x1b[2J B\n", "b.local", "1", "1"))}
            << QList<Peer>{{QStringLiteral("Mac[2J B"), QStringLiteral("http://b.local:1"), QStringLiteral("1")}};
    }
    void results()
    {
        QFETCH(QList<Result>, results);
        QFETCH(QList<Peer>, peers);
        PeerBrowser browser;
        browser.resultsChanged(results);
        QCOMPARE(browser.peers(), peers);
    }

    void updateSignalsOnlyChanges()
    {
        PeerBrowser browser;
        QSignalSpy spy(&browser, &PeerBrowser::peersChanged);
        const QList<Peer> one{{QStringLiteral("B"), QStringLiteral("http://b.local:1"), QStringLiteral("1")}};
        browser.update(one);
        browser.update(one);
        QCOMPARE(spy.size(), 1);
        browser.update({});
        QCOMPARE(spy.size(), 2);
        QVERIFY(browser.peers().isEmpty());
    }

    void withoutDaemonOnlyTheLogSays()
    {
        const QByteArray old = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tessro-test-bus");
        PeerBrowser browser;
        browser.update({{QStringLiteral("B"), QStringLiteral("http://b.local:1"), QStringLiteral("1")}});
        QSignalSpy searching(&browser, &PeerBrowser::searchingChanged);
        browser.start();
        browser.start();
        QVERIFY(!browser.searching());
        QVERIFY(!browser.browser());
        // Each failed start tells the view that the search cannot run.
        QVERIFY(browser.unavailable());
        QCOMPARE(searching.size(), 2);
        QCOMPARE(browser.peers().size(), 1);  // what was found before stays
        QFile log(ServiceHost::networkLogPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        const QRegularExpression line(QStringLiteral(
            "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000 Bonjour: Suche fehlgeschlagen: .+ \\(-\\d+\\)$"));
        QVERIFY2(line.match(lines[0]).hasMatch(), qPrintable(lines[0]));
        if (old.isNull())
            qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        else
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", old);
    }

    void stopWithoutStart()
    {
        PeerBrowser browser;
        browser.stop();
        QVERIFY(!browser.searching());
        QVERIFY(!browser.browser());
    }

private:
    std::unique_ptr<TestEnv> m_env;
};

TESSRO_TEST_MAIN(TestPeerBrowser)
} // namespace tst_PeerBrowser
#include "tst_PeerBrowser.moc"
