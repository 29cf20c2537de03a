// A new Linux user's first run with the real binary, from fresh folders and
// with the fakes at the real programs' addresses: each state reads one way on
// every screen and in the API's answer, the window speaks of what Linux has,
// and an LM Studio that is installed but not started is one that does not
// answer, with the way to start it.
#include "FakeEngineServer.h"
#include "FirstRunFixture.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "UiScriptRun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include "TestPrograms.h"

namespace tst_state_words_e2e {

using json = nlohmann::ordered_json;

namespace {

const char *const clientKey = "tsr_stateWordsKey0001";

// Settings a new user could have: the port, and one client application with its key.
void seedUser(const TestEnv &env, quint16 port)
{
    const json clients = json::array(
        {{{"id", "6F1C2A3B-0000-4000-8000-0000000000A1"}, {"name", "Skript"}, {"key", clientKey}}});
    env.seedSettings({{"server.port", port}, {"server.clients", TestEnv::jsonListValue(clients)}});
}

HttpExchange post(quint16 port, const QByteArray &path, const QByteArray &body)
{
    return httpRequest(port, "POST", path, body,
                       {{"Authorization", QByteArray("Bearer ") + clientKey}, {"Content-Type", "application/json"}}, 30000);
}

QString errorText(const HttpExchange &answer)
{
    const json parsed = json::parse(answer.body.toStdString(), nullptr, false);
    if (!parsed.is_object() || !parsed.contains("error") || !parsed["error"].is_object())
        return QString::fromUtf8(answer.body);
    return QString::fromStdString(parsed["error"].value("message", std::string()));
}

void writeProgram(const QString &path, const QByteArray &script)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(script);
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// Whether Linux gives a temperature here: a thermal zone or a hardware monitor's sensor.
bool linuxGivesATemperature()
{
    for (const auto &[folder, pattern] : {std::pair{"/sys/class/thermal", "thermal_zone*"}, std::pair{"/sys/class/hwmon", "hwmon*"}})
        for (const QString &entry : QDir(QString::fromLatin1(folder)).entryList({QString::fromLatin1(pattern)}, QDir::Dirs | QDir::System))
            for (const QString &file : QDir(QString::fromLatin1(folder) + u'/' + entry).entryList(QDir::Files | QDir::System))
                if (file == u"temp" || QRegularExpression(QStringLiteral("^temp[0-9]+_input$")).match(file).hasMatch())
                    return true;
    return false;
}

} // namespace

class TestStateWordsE2E : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_fixture.initTestCase(); }
    void cleanupTestCase() { m_fixture.cleanupTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    // After "Selbst einrichten" with nothing installed: no engine for a kind
    // of work reads as one sentence in the banner and the composer, on the
    // Anlässe page and in the API's answer; Dienst and Engines give Ollama,
    // LM Studio and ACE-Step one word, "nicht installiert".
    void noEngineReadsOneWayOnEveryScreen()
    {
        TestEnv env;
        const quint16 port = freePort();
        seedUser(env, port);
        const QString text = QStringLiteral(
            "Für Text gibt es hier noch keine Engine. Text kommt hier von Ollama, LM Studio, einem Dienst oder einem anderen "
            "Rechner: auf der Seite „Engines“ installieren oder mit „Engine hinzufügen“ eintragen.");
        const QString images = QStringLiteral(
            "Für Bilder gibt es hier noch keine Engine. Bilder kommen hier von einem Dienst oder einem anderen Rechner: auf "
            "der Seite „Engines“ mit „Engine hinzufügen“ eintragen.");
        HttpExchange textAnswer, imageAnswer;
        UiScriptRun::run(env, port,
                         {"click Selbst einrichten", "choose Text", "times 2 " + text,
                          "nowhere ist noch kein Modell eingerichtet|ist nicht installiert|Noch keine Engine für",
                          "choose Bild", "times 2 " + images, "nowhere ist noch kein Modell eingerichtet|Noch keine Engine für",
                          "choose Anlässe", "find " + text, "find " + images, "find Noch keine Engine", "nowhere ^Keine Engine$",
                          "choose Dienst (Port, Adressen)", "find Ollama: nicht installiert", "find LM Studio: nicht installiert",
                          "find ACE-Step: nicht installiert", "nowhere nicht erreichbar", "choose Engines",
                          "rows Engine-Tabelle=nicht installiert \\| ACE-Step \\|.*nicht installiert \\| LM Studio \\|.*"
                          "nicht installiert \\| Ollama \\|",
                          "nowhere nicht erreichbar"},
                         150000, [&] {
                             textAnswer = post(port, "/v1/chat/completions", R"({"messages":[{"role":"user","content":"Hallo"}]})");
                             imageAnswer = post(port, "/v1/images/generations", R"({"prompt":"Ein Leuchtturm"})");
                         });
        QCOMPARE(textAnswer.status, 503);
        QCOMPARE(errorText(textAnswer), text);
        QCOMPARE(imageAnswer.status, 503);
        QCOMPARE(errorText(imageAnswer), images);
    }

    // The window's own text request: while the Text page says that Ollama
    // answers, the API panel's line of it says "rechnet", never "wartet".
    void theWindowsOwnRequestReadsAsThePage()
    {
        TestEnv env;
        const quint16 port = freePort();
        seedUser(env, port);
        const QString models = env.root() + QStringLiteral("/ollama-models");
        writeProgram(models, "llama3.2:1b\n");
        HandStartedOllama ollama(m_fixture.ollamaPort, models, {.answerDelay = "6"});
        UiScriptRun::run(env, port,
                         {"click Selbst einrichten", "choose Text", "find llama3.2:1b · Denken aus",
                          "type Was soll das Sprachmodell tun?=Sag Hallo", "click Erstellen", "choose API einblenden",
                          "find Ollama · llama3.2:1b antwortet …", "somewhere (^|[ ·])läuft", "find 1 rechnen · 0 warten",
                          "somewhere ^rechnet · Tessro", "nowhere ^wartet · Tessro|0 rechnen · 1 warten",
                          "find Hallo von Ollama.", "somewhere ^fertig · Tessro"},
                         150000);
    }

    // LM Studio's AppImage in ~/Applications, its tool not yet laid down, and
    // nothing at its port: it is installed on every screen (the Engines row
    // offers "Starten", the Text page no engine to add), and a text request,
    // from a client or from the window, says that it does not answer and how
    // to start it.
    void anInstalledLMStudioThatIsNotStartedSaysHowToStartIt()
    {
        TestEnv env;
        const quint16 port = freePort();
        seedUser(env, port);
        writeProgram(QDir::homePath() + QStringLiteral("/Applications/LM-Studio.AppImage"), "#!/bin/sh\nsleep 60\n");
        const QString start = QStringLiteral(" – auf der Seite „Engines“ mit „Starten“ starten oder in LM Studio den Server "
                                             "einschalten.");
        HttpExchange answer;
        UiScriptRun::run(env, port,
                         {"click Selbst einrichten", "choose Dienst (Port, Adressen)", "find LM Studio: installiert",
                          "choose Engines", "rows Engine-Tabelle=(^|\\|\\| )installiert \\| LM Studio \\|", "choose Text", "nowhere gibt es hier noch keine Engine|nicht installiert",
                          "type Was soll das Sprachmodell tun?=Sag Hallo", "click Erstellen",
                          "somewhere ^(⚠ )?LM Studio nicht erreichbar: .*" + QRegularExpression::escape(start) + "$"},
                         150000, [&] {
                             answer = post(port, "/v1/chat/completions", R"({"messages":[{"role":"user","content":"Hallo"}]})");
                         });
        QCOMPARE(answer.status, 502);
        const QString said = errorText(answer);
        QVERIFY2(said.startsWith(QStringLiteral("LM Studio nicht erreichbar: ")) && said.endsWith(start), qPrintable(said));
    }

    // Image reading names a model that reads images, as Ollama says of its
    // models, or none yet; then the Anlässe page and the API say that none is
    // chosen, in the same words.
    void imageReadingNamesAModelThatReadsImages_data()
    {
        QTest::addColumn<QByteArray>("models");  // the fake's model file
        QTest::addColumn<QString>("text");       // the text occasion's model: Ollama's first
        QTest::addColumn<QString>("shown");      // the image-recognize row's model column
        QTest::addColumn<int>("status");         // of a request to image-recognize
        const QString none = QStringLiteral("Für „Bild erkennen“ ist kein Modell gewählt – auf der Seite „Anlässe“ eines wählen.");
        QTest::newRow("no model reads images") << QByteArray("llama3.2:1b\n") << "llama3.2:1b" << none << 503;
        QTest::newRow("one reads images") << QByteArray("qwen3:4b\ngemma3:4b vision\n") << "gemma3:4b"
                                          << QStringLiteral("gemma3:4b") << 200;
    }
    void imageReadingNamesAModelThatReadsImages()
    {
        QFETCH(QByteArray, models);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(int, status);
        TestEnv env;
        const quint16 port = freePort();
        seedUser(env, port);
        const QString file = env.root() + QStringLiteral("/ollama-models");
        writeProgram(file, models);
        HandStartedOllama ollama(m_fixture.ollamaPort, file);
        HttpExchange answer;
        UiScriptRun::run(env, port,
                         {"click Selbst einrichten", "choose Text", "find " + text + " · Denken aus", "choose Anlässe",
                          "find " + shown},
                         150000, [&] {
                             // Once image reading followed Ollama.
                             const std::string model = status == 200 ? shown.toStdString() : std::string();
                             const auto followed = [&] {
                                 for (const json &role : env.storedList("roles"))
                                     if (role.value("name", "") == "image-recognize")
                                         return role.value("engine", "") == "ollama" && role.value("model", "") == model;
                                 return false;
                             };
                             QTRY_VERIFY_WITH_TIMEOUT(followed(), 60000);
                             answer = post(port, "/v1/chat/completions",
                                           R"({"model":"image-recognize","messages":[{"role":"user","content":"Was siehst du?"}]})");
                         });
        QCOMPARE(answer.status, status);
        if (status == 503)
            QCOMPARE(errorText(answer), shown);
    }

    // What the window says of this computer holds on Linux: Ollama's place
    // under ~/.local (an Ollama at the earlier place is found where it is),
    // no split of cores Linux does not name, a temperature only where Linux
    // gives one, no graphics unit shared with work that runs elsewhere, an
    // honest "Über Tessro", and an uninstall dialog that says what goes.
    void theWindowSpeaksOfWhatLinuxHas_data()
    {
        QTest::addColumn<bool>("earlier");  // an Ollama Tessro put in ~/Applications before
        QTest::newRow("nothing installed") << false;
        QTest::newRow("Ollama at the earlier place") << true;
    }
    void theWindowSpeaksOfWhatLinuxHas()
    {
        QFETCH(bool, earlier);
        TestEnv env;
        const quint16 port = freePort();
        seedUser(env, port);
        const QString old = QDir::homePath() + QStringLiteral("/Applications/Ollama/bin/ollama");
        if (earlier)
            writeProgram(old, "#!/bin/sh\nexec /usr/bin/python3 '" TESSRO_FAKE_OLLAMA "' \"$@\"\n");
        const QString place = earlier ? QStringLiteral("hier ~/Applications/Ollama/bin/ollama, von Tessro bei Bedarf gestartet")
                                      : QStringLiteral("von Tessro nach ~/.local/bin/ollama installiert und bei Bedarf gestartet");
        QStringList steps{"click Selbst einrichten", "choose Dienst (Port, Adressen)",
                          earlier ? "find Ollama: installiert" : "find Ollama: nicht installiert", "choose Engines",
                          earlier ? "rows Engine-Tabelle=(^|\\|\\| )installiert \\| Ollama \\|"
                                  : "rows Engine-Tabelle=nicht installiert \\| Ollama \\|",
                          "dblclick Engine-Tabelle=2", "somewhere " + QRegularExpression::escape(place),
                          "nowhere ~/Applications/Ollama(?!/bin/ollama, von Tessro bei Bedarf)", "click Alle Engines",
                          "choose Auslastung", "wait 1500", "nowhere Aufteilung unbekannt|^\\?$",
                          linuxGivesATemperature() ? "find Temperatur" : "missing Temperatur",
                          "choose Text", "click Einstellungen für Text", "find Einstellungsbereich", "somewhere ^Während Musik: [0-9]+$",
                          "nowhere Grafikeinheit", "click Einstellungen für Text", "gone Einstellungsbereich",
                          "choose Anwendungen", "wait 800", "nowhere Grafikeinheit",
                          "choose Über Tessro",
                          "find KI für dich und deine Anwendungen: Text und Musik entstehen auf diesem Rechner, Bilder und "
                          "Sprache kommen von einem Dienst oder einem anderen Rechner mit Tessro.",
                          "click Schließen", "choose Tessro deinstallieren …",
                          "somewhere ^Tessro löscht seine Einstellungen und den Start beim Anmelden und legt die Ordner, die du "
                          "unten anhakst, in den Papierkorb\\. Das Programm selbst \\(/.*\\) bleibt – es liegt außerhalb "
                          "deines persönlichen Ordners; entfernen mit der Paketverwaltung\\.",
                          "somewhere ^Engines und Modelle \\((noch keine installiert\\)|.*\\) – aus dem Datenordner von Tessro)$",
                          "nowhere Tessro kommt in den Papierkorb|richtet der Assistent sie neu ein|Alles kommt in den Papierkorb",
                          "click Abbrechen"};
        UiScriptRun::run(env, port, steps, 150000);
        // The earlier place is not moved: Tessro uses Ollama where it is.
        QCOMPARE(QFileInfo(old).isExecutable(), earlier);
        QVERIFY(!QFileInfo::exists(QDir::homePath() + QStringLiteral("/.local/bin/ollama")));
    }

private:
    FirstRunFixture m_fixture;
};

TESSRO_TEST_GUILESS_MAIN(TestStateWordsE2E)
} // namespace tst_state_words_e2e
#include "tst_state_words_e2e.moc"
