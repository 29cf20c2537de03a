// A new Linux user's first run with the real binary, from fresh folders, the
// fakes at the real programs' addresses and nothing seeded that such a user
// could not have: after "Selbst einrichten" the text occasion names the model
// the wizard would load into Ollama on this computer; an Ollama started by
// hand afterwards unlocks the Text page within a few rounds of the engine
// watch, without the Engines page; an install that fails offline shows on its
// row, counts among the problems, and the done step names what failed, why
// and what to do next; the steps say what their buttons do and what the
// engine says of its models.
#include "FakeEngineServer.h"
#include "FirstRunFixture.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "UiScriptRun.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <csignal>
#include <sys/types.h>
#include "TestPrograms.h"

namespace tst_first_run_e2e {

using json = nlohmann::ordered_json;

namespace {

json settings(const TestEnv &env)
{
    QFile file(env.settingsFile());
    if (!file.open(QIODevice::ReadOnly))
        return json::object();
    const json stored = json::parse(file.readAll().toStdString(), nullptr, false);
    return stored.is_object() ? stored : json::object();
}

// The stored occasion `name` as engine and model; empty when none is stored.
std::pair<QString, QString> storedRole(const TestEnv &env, const char *name)
{
    for (const json &role : env.storedList("roles"))
        if (role.is_object() && role.value("name", std::string()) == name)
            return {QString::fromStdString(role.value("engine", std::string())),
                    QString::fromStdString(role.value("model", std::string()))};
    return {};
}

// The wizard up to its last step with what it ticks by itself (Ollama and the
// plan's text model): the done step stores the occasions of that plan.
const QStringList toTheDoneStep{"click Einrichtung starten", "click Weiter", "find empfohlen", "click Weiter",
                                "click Weiter", "click Weiter", "find Bereit zum Einrichten"};

} // namespace

class TestFirstRunE2E : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_fixture.initTestCase(); }
    void cleanupTestCase() { m_fixture.cleanupTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    // Skipping the wizard leaves the text occasion on Ollama with the model
    // the wizard picks for this computer's memory, under Ollama's name for
    // it, never a model of another engine; the models step names it so too.
    void skippingNamesTheModelTheWizardWouldLoad()
    {
        const quint16 port = freePort();
        QString picked;
        {
            TestEnv env;
            env.seedSettings({{"server.port", port}});
            UiScriptRun::run(env, port, toTheDoneStep);
            if (QTest::currentTestFailed())
                return;
            const auto [engine, model] = storedRole(env, "text-generate");
            QCOMPARE(engine, QStringLiteral("ollama"));
            picked = model;
        }
        QVERIFY2(QRegularExpression(QStringLiteral("^[a-z0-9.-]+:[a-z0-9.]+$")).match(picked).hasMatch(), qPrintable(picked));

        TestEnv env;
        env.seedSettings({{"server.port", port}});
        UiScriptRun::run(env, port,
                         {"click Selbst einrichten", "find Was soll das Sprachmodell tun?", "find " + picked + " · Denken aus",
                          "find Für Text gibt es hier noch keine Engine. Text kommt hier von Ollama, LM Studio, einem Dienst oder einem anderen Rechner: auf der Seite „Engines“ installieren oder mit „Engine hinzufügen“ eintragen.",
                          "nowhere qwen/qwen3\\.6-35b-a3b", "choose Einrichtungsassistent …", "find Dieser Rechner",
                          "click Weiter", "click Weiter", "find " + picked,
                          "somewhere ^Text generieren(, Bild erkennen)? · Ollama · empfohlen$"});
        if (QTest::currentTestFailed())
            return;
        // The occasions are not stored on Ollama's behalf: they follow the first text engine that appears.
        QVERIFY(storedRole(env, "text-generate").first.isEmpty());
    }

    // An Ollama that the user starts by hand after skipping the wizard is
    // found while the Text page shows: the page unlocks within a few rounds
    // of the watch, the occasion takes Ollama's model, and the first answer
    // comes, the Engines page never opened.
    void anOllamaStartedByHandUnlocksTheTextPage()
    {
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});
        const QString models = env.root() + QStringLiteral("/ollama-models");
        writeFile(models, "llama3.2:1b\n");
        const QString locked = QStringLiteral("Für Text gibt es hier noch keine Engine. Text kommt hier von Ollama, LM Studio, einem Dienst oder einem anderen Rechner: auf der Seite „Engines“ installieren oder mit „Engine hinzufügen“ eintragen.");
        std::unique_ptr<HandStartedOllama> ollama;
        // Started once the wizard is left, while the Text page shows its lock.
        const auto startOllama = [&] {
            QTRY_VERIFY_WITH_TIMEOUT(settings(env).value("onboarding.done", false), 30000);
            ollama = std::make_unique<HandStartedOllama>(m_fixture.ollamaPort, models, HandStartedOllama::Timing{.waitUntilServing = false});
        };
        UiScriptRun::run(env, port,
                         {"click Selbst einrichten", "find " + locked, "gone " + locked, "find llama3.2:1b · Denken aus",
                          "type Was soll das Sprachmodell tun?=Sag Hallo", "click Erstellen", "find Hallo von Ollama.",
                          "missing Alle prüfen"},
                         150000, startOllama);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(storedRole(env, "text-generate"), std::make_pair(QStringLiteral("ollama"), QStringLiteral("llama3.2:1b")));
        QVERIFY(settings(env).value("ui.page", std::string()) == "text");
    }

    // Offline, the wizard's install of Ollama fails: the done step names
    // what failed and why and what to do next (again, or by hand), never to
    // tick the engine that was ticked; the Engines page shows the failure on
    // Ollama's row and counts it among the problems.
    void aFailedInstallSaysWhatFailedAndWhatNext()
    {
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});
        const QString archive = m_fixture.nothing.baseUrl() + QStringLiteral("/ollama.tgz");
        qputenv("TESSRO_OLLAMA_DOWNLOAD_URL", archive.toUtf8());
        const QByteArray nothing = m_fixture.nothing.baseUrl().toUtf8();
        const auto restore = qScopeGuard([nothing] { qputenv("TESSRO_OLLAMA_DOWNLOAD_URL", nothing); });

        QString picked;
        {
            TestEnv probe;
            probe.seedSettings({{"server.port", port}});
            UiScriptRun::run(probe, port, toTheDoneStep);
            picked = storedRole(probe, "text-generate").second;
        }
        QVERIFY(!picked.isEmpty());
        const QString failed = QStringLiteral("Ollama ließ sich nicht installieren (Der Download von %1 scheiterte: HTTP 404), "
                                              "daher fehlt auch %2. Ollama lässt sich auch selbst installieren; Tessro "
                                              "findet es, sobald es läuft.")
                                   .arg(archive, picked);
        UiScriptRun::run(env, port,
                         toTheDoneStep
                             + QStringList{"click Einrichten und laden", "find Nicht eingerichtet", "nowhere Fast fertig",
                                           "nowhere Ollama oder LM Studio im Schritt „Engines“ anhaken",
                                           "find " + failed,
                                           "find Erneut versuchen",
                                           "click Fertig", "choose Engines", "find Probleme (1)",
                                           "rows Engine-Tabelle=Installation fehlgeschlagen \\| Ollama \\|",
                                           "find Installieren"});
        if (QTest::currentTestFailed())
            return;
    }

    // Offline, "Installieren" on the Engines page after skipping the wizard:
    // Ollama's row shows the failure and counts among the problems.
    void anInstallFailingOnTheEnginesPageIsAProblem()
    {
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});
        const QString archive = m_fixture.nothing.baseUrl() + QStringLiteral("/ollama.tgz");
        qputenv("TESSRO_OLLAMA_DOWNLOAD_URL", archive.toUtf8());
        const QByteArray nothing = m_fixture.nothing.baseUrl().toUtf8();
        const auto restore = qScopeGuard([nothing] { qputenv("TESSRO_OLLAMA_DOWNLOAD_URL", nothing); });
        UiScriptRun::run(env, port,
                         {"click Selbst einrichten", "choose Engines", "find Probleme (0)",
                          "nowhere braucht Aufmerksamkeit", "dblclick Engine-Tabelle=2", "click Installieren",
                          "find Der Download von " + archive + " scheiterte: HTTP 404.", "click Alle Engines",
                          "find Probleme (1)", "find 1 braucht Aufmerksamkeit",
                          "rows Engine-Tabelle=Installation fehlgeschlagen \\| Ollama \\|"});
    }

    // The steps promise only what their buttons do: the Engines and Modelle
    // steps and the chooser load at "Einrichten und laden", a model has one
    // name (the engine's), and a box of the chooser that cannot be ticked
    // says why: with no engine chosen, that no engine would load it.
    void theStepsSayWhatTheirButtonsDo()
    {
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});
        // The list's own names for its text models: the steps use the engine's names instead.
        const QString listNames = QStringLiteral("nowhere Gemma 3 12B|Qwen 3 4B|Qwen 3\\.5 2B|gpt-oss 20B|Qwen 3 30B A3B|"
                                                 "Qwen 3 Next 80B|gpt-oss 120B");
        const QString loads = QStringLiteral("Wird am Ende mit „Einrichten und laden“ geladen");
        const QString noEngine =
            QStringLiteral("Keine Engine gewählt, die es lädt – im Schritt „Engines“ Ollama oder LM Studio anhaken");
        UiScriptRun::run(
            env, port,
            {"click Einrichtung starten", "click Weiter", "find empfohlen",
             "find Engines sind die Programme, die die Modelle ausführen. Die angehakten installiert Tessro am Ende mit "
             "„Einrichten und laden“. Für Text genügt Ollama oder LM Studio; was „optional“ heißt, brauchst du nur für "
             "etwas Bestimmtes.",
             "click Weiter",
             "find Diese Modelle empfiehlt Tessro für diesen Rechner; das Textmodell lädt Ollama. Die angehakten lädt "
             "Tessro am Ende mit „Einrichten und laden“ – das läuft im Hintergrund weiter, du musst nicht warten.",
             listNames, "click Weitere Modelle …",
             "find Hake an, was Tessro zusätzlich laden soll – beliebig viele. Sie erscheinen in der Liste; geladen werden "
             "sie am Ende mit „Einrichten und laden“.",
             "find " + loads, "missing " + noEngine, listNames, "click Fertig",
             // Ollama unticked: nothing would load a text model, and its boxes say so, not that it does not fit.
             "click Zurück", "click Ollama", "click Weiter", "click Weitere Modelle …", "find " + noEngine,
             "missing Passt nicht in den Speicher dieses Rechners", "click Fertig"});
    }

    // An Ollama found running: the Modelle step names the model it holds and
    // what Ollama says that model does, images read only where it says so.
    void aFoundModelShowsWhatOllamaSaysItDoes_data()
    {
        QTest::addColumn<QByteArray>("model");  // a line of the fake's model file
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("text alone") << QByteArray("llama3.2:3b") << "Text generieren · schon in Ollama – Text nutzt dieses Modell";
        QTest::newRow("reads images") << QByteArray("gemma3:4b vision")
                                      << "Text generieren, Bild erkennen · schon in Ollama – Text nutzt dieses Modell";
    }
    void aFoundModelShowsWhatOllamaSaysItDoes()
    {
        QFETCH(QByteArray, model);
        QFETCH(QString, subtitle);
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});
        const QString models = env.root() + QStringLiteral("/ollama-models");
        writeFile(models, model + '\n');
        HandStartedOllama ollama(m_fixture.ollamaPort, models, {.waitUntilServing = false});
        QTRY_COMPARE_WITH_TIMEOUT(httpRequest(m_fixture.ollamaPort, "GET", "/", {}, {}, 1000).status, 200, 10000);
        UiScriptRun::run(env, port,
                         {"click Einrichtung starten", "click Weiter", "find gefunden – läuft", "click Weiter",
                          "find " + QString::fromUtf8(model.split(' ').first()), "find " + subtitle});
    }

private:
    FirstRunFixture m_fixture;
};

TESSRO_TEST_GUILESS_MAIN(TestFirstRunE2E)
} // namespace tst_first_run_e2e
#include "tst_first_run_e2e.moc"
