// Client applications stored with one entry that cannot be used, as a hand
// edit or an older version may leave one: an id that is no UUID, no id at
// all, an id that is no text, no key. The real binary lets every other
// application's key in and refuses the entry's own, names the entry in its
// log (never its key), lists the other applications on the page
// "Anwendungen", and a change made there keeps the entry where it was stored.
#include "CompleteSetup.h"
#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "UiScriptRun.h"

#include <QTest>
#include "TestPrograms.h"

namespace tst_client_entries_e2e {

using json = nlohmann::ordered_json;

namespace {

const QByteArray notesKey = "tsr_NotizenKey000000000000000001";
const QByteArray calendarKey = "tsr_KalenderKey00000000000000001";
const QByteArray brokenKey = "tsr_KaputtKey0000000000000000001";

const json notes = {{"id", "7A1C2A3B-0000-4000-8000-000000000001"}, {"name", "Notizen"}, {"key", notesKey.toStdString()}};
const json calendar = {{"id", "7A1C2A3B-0000-4000-8000-000000000002"}, {"name", "Kalender"},
                       {"key", calendarKey.toStdString()}, {"maxPriority", 50}};

// The stored list: a good entry, the broken one, another good entry.
json clientsAround(const json &broken) { return json::array({notes, broken, calendar}); }

int statusWith(quint16 port, const QByteArray &key)
{
    return httpRequest(port, "GET", "/jobs", {}, {{"Authorization", "Bearer " + key}}, 10000).status;
}

}  // namespace

class TestClientEntriesE2E : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_nothing.listen());
        UiScriptRun::pointOutsideAt(m_nothing.baseUrl());
        qputenv("TESSRO_OLLAMA_PORT", QByteArray::number(freePort()));
        qputenv("TESSRO_LMSTUDIO_PORT", QByteArray::number(freePort()));
    }
    void cleanupTestCase()
    {
        UiScriptRun::clearOutside();
        for (const char *name : {"TESSRO_OLLAMA_PORT", "TESSRO_LMSTUDIO_PORT"})
            qunsetenv(name);
    }

    void otherKeysStillOpen_data()
    {
        QTest::addColumn<json>("broken");
        QTest::addColumn<QString>("logged");  // what the log line names: the entry and why
        QTest::newRow("id that is no UUID")
            << json{{"id", "7A1C2A3B-0000-4000-8000-0000000008GG"}, {"name", "Kaputt"}, {"key", brokenKey.toStdString()}}
            << QStringLiteral("Client application 2 of server.clients (name \"Kaputt\", id "
                              "\"7A1C2A3B-0000-4000-8000-0000000008GG\") is left out: its id is not a UUID.");
        QTest::newRow("no id") << json{{"name", "Kaputt"}, {"key", brokenKey.toStdString()}}
                               << QStringLiteral("Client application 2 of server.clients (name \"Kaputt\", id none) "
                                                 "is left out: it has no id.");
        QTest::newRow("id that is a number")
            << json{{"id", 8}, {"name", "Kaputt"}, {"key", brokenKey.toStdString()}}
            << QStringLiteral("Client application 2 of server.clients (name \"Kaputt\", id 8) is left out: "
                              "its id is not a UUID.");
        QTest::newRow("no key") << json{{"id", "7A1C2A3B-0000-4000-8000-000000000003"}, {"name", "Ohne"}}
                                << QStringLiteral("Client application 2 of server.clients (name \"Ohne\", id "
                                                  "\"7A1C2A3B-0000-4000-8000-000000000003\") is left out: it has no key.");
    }

    // The other applications' keys open the service, the broken entry's key
    // is refused like any unknown one, and the log says which entry is left
    // out and why, once, without its key.
    void otherKeysStillOpen()
    {
        QFETCH(json, broken);
        QFETCH(QString, logged);
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port},
                          {"server.clients", TestEnv::jsonListValue(clientsAround(broken))},
                          {"ui.openWindowAtLaunch", false}});
        TessroProcess tessro(env);
        QVERIFY2(tessro.start(port), tessro.output().constData());

        QCOMPARE(statusWith(port, notesKey), 200);
        QCOMPARE(statusWith(port, calendarKey), 200);
        QCOMPARE(statusWith(port, brokenKey), 401);
        QCOMPARE(statusWith(port, "tsr_Unbekannt00000000000000000001"), 401);

        QTRY_VERIFY2_WITH_TIMEOUT(QString::fromUtf8(tessro.output()).contains(logged), tessro.output().constData(), 10000);
        const QString output = QString::fromUtf8(tessro.output());
        QCOMPARE(output.count(QStringLiteral("of server.clients")), 1);
        QVERIFY2(!output.contains(QString::fromLatin1(brokenKey)), qPrintable(output));
        // Nothing was written: the stored list is the one the user left.
        QCOMPARE(env.storedList("server.clients"), clientsAround(broken));
        QVERIFY(tessro.terminate());
    }

    // The page lists the applications it can use; one added there is stored
    // after them, the broken entry stays where it was, and nothing is set aside.
    void pageShowsTheOthersAndAChangeKeepsTheEntry()
    {
        TestEnv env;
        const quint16 port = freePort();
        const json broken = {{"id", "7A1C2A3B-0000-4000-8000-0000000008GG"}, {"name", "Kaputt"},
                             {"key", brokenKey.toStdString()}};
        env.seedSettings({{"server.port", port},
                          {"ui.page", "apps"},
                          {"onboarding.done", true},
                          {"roles", TestEnv::jsonListValue(json::array())},
                          {"server.clients", TestEnv::jsonListValue(clientsAround(broken))}});
        CompleteSetup::lay();
        UiScriptRun::run(env, port,
                         {QStringLiteral("find Anwendung: Notizen"), QStringLiteral("find Anwendung: Kalender"),
                          QStringLiteral("nowhere Kaputt|8GG"), QStringLiteral("click Hinzufügen"),
                          QStringLiteral("find Anwendung: Neue Anwendung")},
                         150000);

        const json stored = env.storedList("server.clients");
        QCOMPARE(stored.size(), size_t(4));
        QCOMPARE(stored.at(0), notes);
        QCOMPARE(stored.at(1), broken);
        QCOMPARE(stored.at(2), calendar);
        QCOMPARE(stored.at(3).value("name", ""), std::string("Neue Anwendung"));
        QFile file(env.settingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("server.clients.unreadable"));
    }

private:
    FakeEngineServer m_nothing;
};

TESSRO_TEST_GUILESS_MAIN(TestClientEntriesE2E)
} // namespace tst_client_entries_e2e
#include "tst_client_entries_e2e.moc"
