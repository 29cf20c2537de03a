// Every table and list of the window keeps its rows as high as their texts,
// and every text shows whole or ends in "…", whatever a client or a first run
// puts in them: a tour of the built binary
// on X displays of 1024 × 700 and 1440 × 900 (with a window manager and a
// tray's panel), from a fresh install and on an installation whose Ollama
// failed to install, with a client of a long name, a 1 MB prompt as an
// order's title (sent by the client, and one of the Text page's history),
// long engine and model names and the sentence that there is no engine yet
// in every occasion. On the way: an engine's detail tells one story (its
// models say what its state says), its "Prüfen" stands by the fields it
// checks, and a service's models offer no deletion.
#include "DesktopTour.h"
#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "UiScriptRun.h"
#include "VirtualDisplay.h"

#include "core/api/text/TextRequest.h"

#include <QFuture>
#include <QTest>
#include <QtConcurrent>
#include "TestPrograms.h"

namespace tst_rows_e2e {

using json = nlohmann::ordered_json;

namespace {

const char *const clientKey = "tsr_rowsTourKey000001";
// A name a client may give itself: longer than any column.
const QString longClient =
    QStringLiteral("Nachtschicht-Skript der Abteilung Einkauf und Logistik zum Zusammenfassen aller Protokolle, Mails, "
                   "Tickets und Lieferscheine des Tages (Version 2, läuft auf dem Server im Keller)");
const QString serviceName = QStringLiteral("Wolke – der Rechner im Büro mit dem großen Grafikspeicher und dem langen Namen");
const QString longModel = QStringLiteral(
    "abteilung-einkauf/Qwen3-Coder-30B-A3B-Instruct-2507-Q4_K_M-GGUF-imatrix-calibrated-on-german-business-letters-v3");
const QString promptStart = QStringLiteral("Ein Leuchtturm auf einer Klippe im Abendlicht");

// A prompt of 1 MiB in words, as a client pastes a document into it.
QString megabytePrompt()
{
    return megabyteOfWords(promptStart, QStringLiteral("Möwen über den Wellen, ein Boot auf dem Heimweg und Regen über dem Meer. "));
}

json clients()
{
    return json::array({{{"id", "6F1C2A3B-0000-4000-8000-0000000000B2"},
                         {"name", longClient.toStdString()},
                         {"key", clientKey}}});
}

// A user past the first run: the service for text and pictures, its long
// model for text, none yet for reading images, and a Text order of two
// versions whose prompt is 1 MiB.
void seedServiceUser(const TestEnv &env, quint16 port, const QString &engineUrl)
{
    const json engines = wolkeEngines(engineUrl, {"text", "image", "vision"}, serviceName);
    env.seedSettings({{"server.port", port},
                      {"server.clients", TestEnv::jsonListValue(clients())},
                      {"ui.openWindowAtLaunch", true},
                      {"ui.page", "text"},
                      {"ui.panel", "none"},
                      {"onboarding.done", true},
                      {"engines", TestEnv::jsonListValue(engines)}});
    // Reading images on the service without a model: its row says so in the model's place, in three lines at 1024.
    useWolke({{QStringLiteral("text-generate"), longModel},
              {QStringLiteral("image-generate"), QStringLiteral("gpt-image-1")},
              {QStringLiteral("image-recognize"), QString()}});
    const TextRequest first = finishedText(megabytePrompt(), QStringLiteral("Ein Gedicht über das Meer."), longModel, 3.2);
    writeTextHistory(env, {first, nextVersion(first, QStringLiteral("Noch ein Gedicht über das Meer."))});
}

// The client's calls, each on a thread of its own so that the fake engine of
// this process answers meanwhile: a chat and a picture, each with the prompt of 1 MiB.
QList<QFuture<HttpExchange>> clientCalls(quint16 port)
{
    const QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", QByteArray("Bearer ") + clientKey},
                                                       {"Content-Type", "application/json"}};
    const std::string prompt = megabytePrompt().toStdString();
    const QByteArray chat = QByteArray::fromStdString(
        json{{"model", "text-generate"}, {"messages", json::array({{{"role", "user"}, {"content", prompt}}})}}.dump());
    const QByteArray image = QByteArray::fromStdString(json{{"model", "image-generate"}, {"prompt", prompt}}.dump());
    return {QtConcurrent::run(clientThreads(), [=] { return httpRequest(port, "POST", "/v1/chat/completions", chat, headers, 60000); }),
            QtConcurrent::run(clientThreads(), [=] { return httpRequest(port, "POST", "/v1/images/generations", image, headers, 60000); })};
}

// Where the tour leaves its pictures: the build folder's "screenshots/rows/<size>/".
QString pictures(const QString &size) { return tourPictures(QStringLiteral("rows/") + size); }

// Looks at the page: every row as high as its text, every text whole or
// ending in "…", and a picture of the screen.
QStringList look(const QString &shots, const QString &name)
{
    return {QStringLiteral("wait 300"), QStringLiteral("screen ") + shots + name + QStringLiteral(".png"),
            QStringLiteral("rowheights"), QStringLiteral("readable")};
}

} // namespace

class TestRowsE2E : public QObject {
    Q_OBJECT

    DesktopTour m_tour;

    VirtualDisplay *display(const QString &size) const { return m_tour.display(size); }

private slots:
    void initTestCase()
    {
        m_tour.start(json::array({{{"id", "gpt-4o-mini"}}, {{"id", "gpt-image-1"}}, {{"id", longModel.toStdString()}}}), "Hallo");
        // Ollama's download fails: its install fails.
        qputenv("TESSRO_OLLAMA_DOWNLOAD_URL", (m_tour.nothing.baseUrl() + QStringLiteral("/ollama.tgz")).toUtf8());
        m_tour.engine.setAnswer("POST", "/v1/images/generations", madePicture());
    }
    void cleanupTestCase() { UiScriptRun::clearOutside(); }

    // Ollama and LM Studio answer nowhere.
    void init()
    {
        qputenv("TESSRO_OLLAMA_PORT", QByteArray::number(freePort()));
        qputenv("TESSRO_LMSTUDIO_PORT", QByteArray::number(freePort()));
    }
    void cleanup()
    {
        qunsetenv("TESSRO_OLLAMA_PORT");
        qunsetenv("TESSRO_LMSTUDIO_PORT");
    }

    // A fresh install, the wizard skipped: no engine for any work, so every
    // occasion's section says so; the client's call is refused and logged.
    void freshInstall_data() { DesktopTour::sizes(); }
    void freshInstall()
    {
        QFETCH(QString, size);
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}, {"server.clients", TestEnv::jsonListValue(clients())}});
        const QString shots = pictures(size) + QStringLiteral("fresh-");
        // The wizard's engines and models, and the chooser of further models.
        QStringList steps{QStringLiteral("click Einrichtung starten"), QStringLiteral("click Weiter"), QStringLiteral("find empfohlen")};
        steps << look(shots, QStringLiteral("wizard-engines")) << QStringLiteral("click Weiter")
              << QStringLiteral("find Weitere Modelle …") << look(shots, QStringLiteral("wizard-models"))
              << QStringLiteral("click Weitere Modelle …") << QStringLiteral("find Fertig") << look(shots, QStringLiteral("chooser"))
              << QStringLiteral("click Fertig") << QStringLiteral("click Abbrechen – selbst einrichten");
        steps << QStringList{QStringLiteral("choose Anlässe"),
                          QStringLiteral("find Noch keine Engine"),
                          QStringLiteral("find Für Text gibt es hier noch keine Engine. Text kommt hier von Ollama, LM Studio, "
                                         "einem Dienst oder einem anderen Rechner: auf der Seite „Engines“ installieren oder "
                                         "mit „Engine hinzufügen“ eintragen.")};
        steps << look(shots, QStringLiteral("occasions"));
        // Beside a side panel the columns are narrower: still a few lines at most.
        steps << QStringLiteral("choose API einblenden") << look(shots, QStringLiteral("occasions-api"))
              << QStringLiteral("noscroll Anlässe") << QStringLiteral("choose API ausblenden");
        // Ollama not installed: its models say so, as its row does; "Prüfen" by the address.
        steps << QStringLiteral("choose Engines") << QStringLiteral("find Engine hinzufügen") << look(shots, QStringLiteral("engines"))
              << QStringLiteral("dblclick Engine-Tabelle=2") << QStringLiteral("find – (nicht installiert)")
              << QStringLiteral("missing – (Engine antwortet nicht)") << QStringLiteral("beside Prüfen=Adresse=24")
              << look(shots, QStringLiteral("ollama")) << QStringLiteral("click Alle Engines");
        steps << QStringLiteral("choose Protokoll") << QStringLiteral("somewhere ^") + QRegularExpression::escape(longClient.left(30))
              << look(shots, QStringLiteral("log")) << QStringLiteral("widest Anwendung=320");
        steps << QStringLiteral("choose Anwendungen") << QStringLiteral("find Anwendung: ") + longClient
              << look(shots, QStringLiteral("apps"));
        steps << QStringLiteral("choose API einblenden") << look(shots, QStringLiteral("api-panel"))
              << QStringLiteral("choose API ausblenden");
        steps << QStringLiteral("choose Dienst (Port, Adressen)") << look(shots, QStringLiteral("service"));
        steps << QStringLiteral("choose Generator") << look(shots, QStringLiteral("generator"));
        // The Generator says of Ollama what its row says.
        steps << QStringLiteral("pick Engine=Ollama") << QStringLiteral("find Ollama: nicht installiert (Seite „Engines“)")
              << QStringLiteral("nowhere antwortet nicht") << look(shots, QStringLiteral("generator-ollama"));
        QList<QFuture<HttpExchange>> calls;
        UiScriptRun::run(env, port, steps, 240000, [&] { calls = clientCalls(port); }, display(size));
        for (QFuture<HttpExchange> &call : calls)
            call.waitForFinished();
    }

    // A set-up user whose Ollama failed to install, with a service for text
    // and pictures: the client's picture of a 1 MiB prompt is an order, the
    // Text page holds an order of such a prompt in two versions.
    void afterAFailedInstall_data() { DesktopTour::sizes(); }
    void afterAFailedInstall()
    {
        QFETCH(QString, size);
        TestEnv env;
        const quint16 port = freePort();
        seedServiceUser(env, port, m_tour.engineUrl());
        const QString shots = pictures(size) + QStringLiteral("failed-");
        QStringList steps{QStringLiteral("choose Engines"), QStringLiteral("find Engine hinzufügen")};
        // Ollama (after ACE-Step and LM Studio): its install fails offline.
        steps << QStringLiteral("dblclick Engine-Tabelle=2") << QStringLiteral("click Installieren")
              << QStringLiteral("somewhere ^Der Download von .* scheiterte: HTTP 404\\.$")
              << QStringLiteral("find – (Installation fehlgeschlagen)") << QStringLiteral("missing – (Engine antwortet nicht)")
              << QStringLiteral("beside Prüfen=Adresse=24") << look(shots, QStringLiteral("ollama"))
              << QStringLiteral("click Alle Engines") << look(shots, QStringLiteral("engines"));
        // The service lists its models, the long one too, and none can be deleted there.
        steps << QStringLiteral("dblclick Engine-Tabelle=3") << QStringLiteral("find ") + longModel
              << QStringLiteral("missing Modell löschen") << QStringLiteral("beside Prüfen=Schlüssel=24")
              << look(shots, QStringLiteral("service")) << QStringLiteral("click Alle Engines");
        // The orders: the client's picture and the Text page's order, each of a 1 MiB prompt.
        steps << QStringLiteral("choose Bild") << QStringLiteral("somewhere ^") + promptStart
              << look(shots, QStringLiteral("image")) << QStringLiteral("click Übersicht") << QStringLiteral("find Alle auswählen")
              << look(shots, QStringLiteral("image-overview")) << QStringLiteral("click Einzelansicht");
        steps << QStringLiteral("choose Text") << QStringLiteral("find Alle anhaken") << look(shots, QStringLiteral("text-versions"))
              << QStringLiteral("click Übersicht") << QStringLiteral("find Alle auswählen")
              << look(shots, QStringLiteral("text-overview")) << QStringLiteral("click Einzelansicht");
        steps << QStringLiteral("choose Protokoll") << QStringLiteral("somewhere ^") + QRegularExpression::escape(longClient.left(30))
              << look(shots, QStringLiteral("log"));
        steps << QStringLiteral("choose Anwendungen") << look(shots, QStringLiteral("apps"));
        steps << QStringLiteral("choose API einblenden") << look(shots, QStringLiteral("api-panel"))
              << QStringLiteral("choose Auslastung einblenden") << look(shots, QStringLiteral("monitor"))
              << QStringLiteral("choose Auslastung ausblenden");
        steps << QStringLiteral("choose Anlässe") << QStringLiteral("somewhere ^") + QRegularExpression::escape(longModel) + u'$'
              << look(shots, QStringLiteral("occasions"))
              << QStringLiteral("choose API einblenden") << look(shots, QStringLiteral("occasions-api"))
              << QStringLiteral("choose API ausblenden");
        // The occasion editor and the Generator say of the failed Ollama what its row says.
        const QString failed = QStringLiteral("Ollama: Installation fehlgeschlagen (Seite „Engines“)");
        steps << QStringLiteral("click text-generate") << QStringLiteral("find Alle Anlässe") << QStringLiteral("pick Engine=Ollama")
              << QStringLiteral("find ") + failed << QStringLiteral("nowhere antwortet nicht")
              << look(shots, QStringLiteral("editor-ollama")) << QStringLiteral("pick Engine=") + serviceName
              << QStringLiteral("missing ") + failed << QStringLiteral("click Alle Anlässe");
        steps << QStringLiteral("choose Generator") << QStringLiteral("pick Engine=Ollama") << QStringLiteral("find ") + failed
              << QStringLiteral("nowhere antwortet nicht") << look(shots, QStringLiteral("generator-ollama"));
        QList<QFuture<HttpExchange>> calls;
        UiScriptRun::run(env, port, steps, 300000, [&] { calls = clientCalls(port); }, display(size));
        for (QFuture<HttpExchange> &call : calls)
            call.waitForFinished();
    }
};

TESSRO_TEST_MAIN(TestRowsE2E)
} // namespace tst_rows_e2e
#include "tst_rows_e2e.moc"
