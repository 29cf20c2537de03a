// The DNS-SD browser over Avahi's compatibility interface: TXT records and a
// browse without a reachable daemon.
#include "core/platform/Bonjour.h"
#include "core/platform/BonjourBrowser.h"

#include <QSignalSpy>
#include <QTest>
#include "TestPrograms.h"

namespace tst_BonjourBrowser {

using Txt = QMap<QString, QByteArray>;

class TestBonjourBrowser : public QObject {
    Q_OBJECT
private slots:
    void txtRecord_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<Txt>("entries");
        // A TXT record is a run of entries, each a length byte followed by that many bytes, so an
        // empty record yields an empty map.
        QTest::newRow("empty") << QByteArray() << Txt{};
        // 0x08 covers the eight bytes of name=Mac, 0x0e the fourteen of host=mac.local, 0x09
        // port=1235 and 0x0b version=0.1.
        QTest::newRow("four entries")
            << QByteArray("\x08name=Mac\x0ehost=mac.local\x09port=1235\x0bversion=0.1")
            << Txt{{"name", "Mac"}, {"host", "mac.local"}, {"port", "1235"}, {"version", "0.1"}};
        QTest::newRow("keys lower-cased, first wins")
            << QByteArray("\x09NAME=Eins\x09name=Zwei") << Txt{{"name", "Eins"}};
        // An entry without '=' gives the key an empty value; only the first '=' splits, so port
        // keeps 1=2.
        QTest::newRow("key without value, value with =")
            << QByteArray("\x04host\x08port=1=2") << Txt{{"host", ""}, {"port", "1=2"}};
        // The explicit length 11 keeps the leading zero byte, which would otherwise end the
        // literal; that zero-length entry and the entry with key "" are both dropped.
        QTest::newRow("empty entry and empty key skipped")
            << QByteArray("\x00\x03=ab\x05name=", 11) << Txt{{"name", ""}};
        // 0x20 announces 32 bytes but only four follow, so the cut entry is dropped and name=Mac
        // is kept.
        QTest::newRow("record cut short") << QByteArray("\x08name=Mac\x20port") << Txt{{"name", "Mac"}};
    }
    void txtRecord()
    {
        QFETCH(QByteArray, record);
        QFETCH(Txt, entries);
        QCOMPARE(BonjourBrowser::parseTxt(record), entries);
    }

    void withoutDaemonStartFails()
    {
        // A system bus that is not there: Avahi's client cannot reach a daemon.
        const QByteArray old = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tessro-test-bus");
        BonjourBrowser browser;
        QSignalSpy failed(&browser, &BonjourBrowser::failed);
        QSignalSpy changed(&browser, &BonjourBrowser::resultsChanged);
        // Failure shows three ways: start returns false, nothing is browsing, and exactly one
        // failed signal is sent.
        QVERIFY(!browser.start(QStringLiteral("_tessro._tcp")));
        QVERIFY(!browser.isBrowsing());
        QCOMPARE(failed.size(), 1);
        // The failed signal carries the text first and the code second; the text must be the one
        // errorText gives for that code.
        const int code = failed[0][1].toInt();
        QVERIFY(code < 0);
        QCOMPARE(failed[0][0].toString(), Bonjour::errorText(code));
        QVERIFY(changed.isEmpty());
        QVERIFY(browser.results().isEmpty());
        // The variable is removed if it was absent before rather than left set, so later tests see
        // the bus address as they found it.
        if (old.isNull())
            qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        else
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", old);
    }
};

TESSRO_TEST_MAIN(TestBonjourBrowser)
} // namespace tst_BonjourBrowser
#include "tst_BonjourBrowser.moc"
