// The real binary driven through its window by the test switch
// TESSRO_UI_SCRIPT. With fresh settings the welcome view comes first; the
// guided setup's "Einrichten und laden" and a retry write their lines to the
// setup log, the done step stores fitting occasions, and "Fertig" marks
// onboarding done and leaves the window on the Text page. Started again on
// the page Einrichtungsassistent, typing a name stores it and restarts the
// server once per new name. Every download goes to a local server that has
// nothing, so the installs fail at once. Engines that cannot run on this
// system are never chosen, so a first run with Ollama needs no setup page.
#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "UiScriptRun.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include "TestPrograms.h"

namespace tst_setup_e2e {

using json = nlohmann::ordered_json;

namespace {

QStringList lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

json settings(const TestEnv &env)
{
    QFile file(env.settingsFile());
    if (!file.open(QIODevice::ReadOnly))
        return json::object();
    const json stored = json::parse(file.readAll().toStdString(), nullptr, false);
    return stored.is_object() ? stored : json::object();
}

// Writes `page` as the stored page, as a user who left the window there.
void seedPage(const TestEnv &env, const char *page)
{
    json stored = settings(env);
    stored["ui.page"] = page;
    QFile file(env.settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(stored.dump()));
}

QStringList serverStarts(const TestEnv &env, quint16 port)
{
    return lines(env.dataFolder() + QStringLiteral("/Logs/network.log"))
        .filter(QStringLiteral("Dienst: bereit auf Port %1").arg(port));
}

} // namespace

class TestSetupE2E : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_nothing.listen());  // every route answers 404
        for (const char *name : UiScriptRun::outsideSwitches)
            qputenv(name, m_nothing.baseUrl().toUtf8());
    }
    void cleanupTestCase()
    {
        for (const char *name : UiScriptRun::outsideSwitches)
            qunsetenv(name);
    }

    void firstLaunchThenTheSetupPage()
    {
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});

        // First launch: the welcome view, found by its buttons' names, then the guided setup.
        UiScriptRun::run(env, port,
                  {"find Einrichtung starten", "find Sicherung laden …", "find Selbst einrichten",
                   "click Einrichtung starten", "find Abbrechen – selbst einrichten", "click Weiter",
                   // The engines step: what cannot run here says so; ACE-Step can and is ticked.
                   "find gibt es für dieses System nicht", "click ACE-Step", "click Weiter", "click Weiter",
                   "click Weiter", "click Einrichten und laden", "click Erneut versuchen", "click Fertig"});
        if (QTest::currentTestFailed())
            return;
        json stored = settings(env);
        QCOMPARE(stored.value("onboarding.done", false), true);
        QCOMPARE(stored.value("ui.page", std::string()), std::string("text"));
        QVERIFY(stored.contains("roles"));  // none existed: the done step stored the fitting ones
        QVERIFY(!stored.contains("instance.name"));

        // The setup log: the summary line, then the retry.
        const QStringList setupLog = lines(env.dataFolder() + QStringLiteral("/Logs/setup.log"));
        // Engines ["A", "B"], the text model or "–", the model ids, no extras.
        const QString item = QStringLiteral("\"[^\"\\n]*\"");
        const QRegularExpression summary(QStringLiteral("Einrichten und laden: Engines \\[(%1(, %1)*)?\\], Textmodell [^,]+, "
                                                        "Modelle \\[(%1(, %1)*)?\\], weitere \\[\\]$")
                                             .arg(item));
        qsizetype summaryAt = -1, retryAt = -1;
        for (qsizetype i = 0; i < setupLog.size(); ++i) {
            if (summaryAt < 0 && summary.match(setupLog[i]).hasMatch())
                summaryAt = i;
            if (retryAt < 0 && setupLog[i].contains(QStringLiteral(" Erneut versucht: ")))
                retryAt = i;
        }
        QVERIFY2(summaryAt >= 0, qPrintable(setupLog.join(u'\n')));
        QVERIFY2(retryAt > summaryAt, qPrintable(setupLog.join(u'\n')));
        QCOMPARE(serverStarts(env, port).size(), 1);

        // Started again on the page Einrichtungsassistent, without onboarding.
        seedPage(env, "setup");
        UiScriptRun::run(env, port,
                  {"find Dieser Rechner", "missing Abbrechen – selbst einrichten", "missing Einrichtung starten",
                   "type Name=Büro"});
        if (QTest::currentTestFailed())
            return;
        stored = settings(env);
        QCOMPARE(QString::fromStdString(stored.value("instance.name", std::string())), QStringLiteral("Büro"));
        // One start per launch, one restart per new name: B, Bü, Bür, Büro.
        QCOMPARE(serverStarts(env, port).size(), 2 + 4);
        TessroProcess again(env);
        QVERIFY2(again.start(port), again.output().constData());
        const HttpExchange health = httpRequest(port, "GET", "/health");
        QCOMPARE(health.status, 200);
        QCOMPARE(QString::fromStdString(json::parse(health.body.toStdString(), nullptr, false).value("name", std::string())),
                 QStringLiteral("Büro"));
        QVERIFY(again.terminate());
    }

    // On this system the built-in engines cannot run: with a reachable
    // Ollama the wizard has nothing to install and ends with "Fertig", and
    // every later start opens the page the user left, the Auslastung page too.
    void firstRunWithOllamaThenTheStoredPage()
    {
        FakeEngineServer ollama;
        QVERIFY(ollama.listen());
        ollama.setAnswer("GET", "/v1/models", FakeEngineServer::Answer::json({{"data", json::array({{{"id", "llama3"}}})}}));
        ollama.setAnswer("GET", "/api/tags", FakeEngineServer::Answer::json({{"models", json::array({{{"name", "llama3"}}})}}));
        TestEnv env;
        const quint16 port = freePort();
        const json engines = json::array(
            {{{"id", "ollama"}, {"name", "Ollama"}, {"kind", "ollama"}, {"baseURL", ollama.baseUrl().toStdString()}}});
        env.seedSettings({{"server.port", port}, {"engines", TestEnv::jsonListValue(engines)}});

        UiScriptRun::run(env, port,
                  {"click Einrichtung starten", "click Weiter", "find gibt es für dieses System nicht", "click Weiter",
                   "click Weiter", "click Weiter", "missing Einrichten und laden", "click Fertig"});
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(settings(env).value("onboarding.done", false), true);
        const QStringList setupLog = lines(env.dataFolder() + QStringLiteral("/Logs/setup.log"));
        QVERIFY2(setupLog.filter(QStringLiteral("Einrichten und laden")).isEmpty(), qPrintable(setupLog.join(u'\n')));

        for (const char *page : {"monitor", "engines"}) {
            seedPage(env, page);
            const QString shown = page == std::string("monitor") ? QStringLiteral("find Verlauf – letzte 5 Minuten")
                                                                 : QStringLiteral("find Alle prüfen");
            UiScriptRun::run(env, port, {shown, "missing Andere Rechner", "missing Einrichtung starten"});
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(settings(env).value("ui.page", std::string()), std::string(page));
        }
    }

    // Every page speaks of this computer as "Rechner" and of the tray as
    // "Systembereich": no shown or accessible text names the other platform.
    void noPageNamesTheOtherPlatform()
    {
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}, {"onboarding.done", true}});
        for (const char *page : {"text", "image", "speech", "music", "monitor", "setup", "engines", "roles", "generator",
                                 "apps", "log", "service"}) {
            seedPage(env, page);
            UiScriptRun::run(env, port, {"wait 1500", "nowhere \\bMacs?\\b|macOS|Menüleiste|Apple-Chip"});
            if (QTest::currentTestFailed())
                QFAIL(page);
        }
    }

    void returnInTheAddressFieldOnlyPairsTheTypedAddress()
    {
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});
        // To the step for other computers; Return in its address field with no
        // address shows the line about it and leaves the wizard where it is.
        const QString invalid = QStringLiteral("Das ist keine Adresse – etwa 192.168.1.20 oder studio.local.");
        UiScriptRun::run(env, port,
                  {"click Einrichtung starten", "click Weiter", "click Weiter", "click Weiter", "type Adresse=http://",
                   "key Adresse=Return", "find " + invalid, "missing Einrichten und laden", "find Adresse"});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!settings(env).contains("onboarding.done"));
    }

private:
    FakeEngineServer m_nothing;
};

TESSRO_TEST_GUILESS_MAIN(TestSetupE2E)
} // namespace tst_setup_e2e
#include "tst_setup_e2e.moc"
