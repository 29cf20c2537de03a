// What the window tells a new Linux user is true, as the user sees it: the
// built binary on an X display of its own with a window manager and a tray,
// from a first run left with "Selbst einrichten" (only a remote service added,
// which a Linux user can have), driven through TESSRO_UI_SCRIPT. The audio
// service reads the same on every screen that shows it; a Text answer is as
// high as its text; the traffic panel agrees with the order page, shows a
// share as it is now and a Latin-1 header as its letters; long prompts get
// short accessible names; the texts say "du", tell a search that cannot run
// from one that found nothing, name no tunnel that is not there, and a
// confirmation's title bar is not cut.
#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "UiScriptRun.h"
#include "VirtualDisplay.h"

#include "core/api/text/TextRequest.h"
#include "core/config/AppClient.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QThreadPool>
#include <QUuid>
#include "TestPrograms.h"

namespace tst_window_truth_e2e {

using json = nlohmann::ordered_json;

namespace {

const QString notesKey = QStringLiteral("tsr_notizen0000000000000000000000000000");
const QByteArray bearer = "Bearer tsr_notizen0000000000000000000000000000";

// The settings of a new user: the port, one client application ("Notizen",
// at most 50 % of the compute time) and, when given, one remote service
// that serves text and images.
void seedNewUser(const TestEnv &env, quint16 port, const QString &serviceUrl = {})
{
    json settings{{"server.port", port}};
    if (!serviceUrl.isEmpty())
        settings["engines"] = TestEnv::jsonListValue(json::array({{{"id", "wolke"},
                                                                   {"name", "Wolke"},
                                                                   {"kind", "cloud"},
                                                                   {"key", "sk-test"},
                                                                   {"manualOccasions", {"text", "image"}},
                                                                   {"baseURL", serviceUrl.toStdString()}}}));
    env.seedSettings(settings);
    if (!serviceUrl.isEmpty()) {
        // Text and images from the service, as the user chose it on the page "Anlässe".
        QList<Role> roles = Settings::roles();
        for (Role &role : roles) {
            if (role.name == u"text-generate" || role.name == u"image-generate") {
                role.engine = QStringLiteral("wolke");
                role.model = role.occasion == Occasion::text ? QStringLiteral("gpt-4o-mini") : QStringLiteral("gpt-image-1");
            }
        }
        QVERIFY(Settings::saveRoles(roles));
        UserDefaults::set(QStringLiteral("onboarding.done"), true);
    }
    AppClient notes;
    notes.id = QUuid::createUuid();
    notes.name = QStringLiteral("Notizen");
    notes.key = notesKey;
    notes.maxPriority = 50;
    QVERIFY(Settings::saveClients({notes}));
}

// A finished text order of the Text page with this answer, `seconds` ago.
TextRequest textOrder(int number, const QString &prompt, const QString &answer)
{
    TextRequest text;
    text.number = number;
    text.orderNumber = number;
    text.receivedAt = QDateTime::currentDateTimeUtc().addSecs(-600 + number);
    text.prompt = prompt;
    text.role = QStringLiteral("text-generate");
    text.answer = answer;
    text.state = TextRequest::State::finished;
    TextGateway::TextSpeed speed;
    speed.promptTokens = 12;
    speed.completionTokens = 40;
    speed.firstToken = 0.4;
    speed.total = 2.0;
    text.speed = speed;
    return text;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A finished image order as the store writes it.
json imageOrder(const QString &prompt, int number)
{
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    return json{{"id", id},           {"number", number}, {"prompt", prompt.toStdString()}, {"width", 256},
                {"height", 256},      {"steps", 4},       {"guidance", 1},                  {"client", "Notizen"},
                {"version", 1},       {"kind", "image"},  {"orderNumber", number},          {"receivedAt", 787000000.0 + number},
                {"state", {{"finished", json::object()}}}};
}

// Where the tours leave their pictures: the build folder's "screenshots".
QString shots()
{
    QDir dir(QCoreApplication::applicationDirPath());
    while (!dir.exists(QStringLiteral("CMakeCache.txt")) && dir.cdUp()) {
    }
    return dir.absoluteFilePath(QStringLiteral("screenshots/truth/"));
}

} // namespace

class TestWindowTruth : public QObject {
    Q_OBJECT

    FakeEngineServer m_nothing;
    std::unique_ptr<VirtualDisplay> m_desktop;

    void run(const TestEnv &env, quint16 port, const QStringList &steps, const std::function<void()> &meanwhile = {})
    {
        UiScriptRun::run(env, port, steps, 150000, meanwhile, m_desktop.get());
    }

private slots:
    void initTestCase()
    {
        m_desktop = std::make_unique<VirtualDisplay>(QProcessEnvironment::systemEnvironment(), QSize(1920, 1080),
                                                     VirtualDisplay::Desktop{true, true});
        QVERIFY2(m_desktop->problem().isEmpty(), qPrintable(m_desktop->problem()));
        QVERIFY(m_nothing.listen());
        UiScriptRun::pointOutsideAt(m_nothing.baseUrl());
        // No discovery service to ask, as on a computer without Avahi's daemon.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tessro-test-bus");
    }
    void cleanupTestCase()
    {
        UiScriptRun::clearOutside();
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    // The audio service cannot run on this system: after a music call (refused,
    // there is no engine for music yet), no screen claims a state of it, neither the Musik and Sprache
    // settings (no state, no "Beenden") nor the Dienst tiles or the Auslastung
    // panel.
    void audioServiceReadsTheSameEverywhere()
    {
        TestEnv env;
        const quint16 port = freePort();
        seedNewUser(env, port);
        const QString folder = shots();
        QStringList steps{QStringLiteral("click Selbst einrichten"),
                          QStringLiteral("choose API einblenden"),
                          QStringLiteral("wait 2500"),
                          QStringLiteral("shoot ") + folder + QStringLiteral("musik-api.png"),
                          QStringLiteral("choose Musik"),
                          QStringLiteral("click Einstellungen für Musik"),
                          QStringLiteral("find Einstellungsbereich"),
                          QStringLiteral("nowhere Audiodienst"),
                          QStringLiteral("missing Beenden"),
                          QStringLiteral("shoot ") + folder + QStringLiteral("musik-einstellungen.png"),
                          QStringLiteral("click Einstellungen für Musik"),
                          QStringLiteral("gone Einstellungsbereich"),
                          QStringLiteral("choose Sprache"),
                          QStringLiteral("click Einstellungen für Sprache"),
                          QStringLiteral("find Einstellungsbereich"),
                          QStringLiteral("nowhere Audiodienst"),
                          QStringLiteral("missing Beenden"),
                          QStringLiteral("click Einstellungen für Sprache"),
                          QStringLiteral("gone Einstellungsbereich"),
                          QStringLiteral("choose Dienst (Port, Adressen)"),
                          QStringLiteral("wait 800"),
                          QStringLiteral("nowhere Audiodienst"),
                          QStringLiteral("choose Auslastung einblenden"),
                          QStringLiteral("wait 800"),
                          QStringLiteral("nowhere Audiodienst"),
                          QStringLiteral("shoot ") + folder + QStringLiteral("dienst-auslastung.png")};
        QThreadPool pool;
        run(env, port, steps, [&] {
            pool.start([port] {
                httpRequest(port, "POST", "/music/generate", R"({"prompt":"ruhiges Klavier am Abend"})",
                            {{"Content-Type", "application/json"}, {"Authorization", bearer}}, 60000);
            });
        });
        pool.waitForDone();
    }

    // A one-line answer is a short card, a long one as high as its text, both
    // inside the page's scroll area; the meta pill is whole beside the versions.
    void textAnswerIsAsHighAsItsText()
    {
        TestEnv env;
        FakeEngineServer service;
        QVERIFY(service.listen());
        const quint16 port = freePort();
        seedNewUser(env, port, service.baseUrl() + QStringLiteral("/v1"));
        const QString longAnswer = QStringLiteral("Die Blätter fallen, der Wind wird kalt, die Tage werden kurz. ").repeated(60);
        const json history = json::array({textOrder(1, QStringLiteral("Ein Gedicht über den Herbst"),
                                                    QStringLiteral("Bunte Blätter fallen."))
                                              .toJson(),
                                          textOrder(2, QStringLiteral("Eine lange Geschichte"), longAnswer).toJson()});
        writeFile(env.dataFolder() + QStringLiteral("/text-history.json"), QByteArray::fromStdString(history.dump()));
        const QString meta = QStringLiteral("12 → 40 Token · Einlesen 0,4 s (30 T/s) · Erzeugen 24 T/s");
        QStringList steps{QStringLiteral("choose Text")};
        for (const QString &size : {QStringLiteral("1440x900"), QStringLiteral("1024x700")}) {
            steps << QStringLiteral("size ") + size << QStringLiteral("click Ein Gedicht über den Herbst")
                  << QStringLiteral("find Bunte Blätter fallen.") << QStringLiteral("wait 300")
                  << QStringLiteral("hugs Antwort") << QStringLiteral("uncut Nachfrage oder Änderungswunsch");
            // The meta pill is whole where the column has room for it.
            if (size == u"1440x900")
                steps << QStringLiteral("shows ") + meta;
            steps
                  << QStringLiteral("shoot ") + shots() + size + QStringLiteral("-text-kurz.png")
                  << QStringLiteral("click Eine lange Geschichte") << QStringLiteral("wait 300")
                  << QStringLiteral("hugs Antwort") << QStringLiteral("noscroll Text")
                  << QStringLiteral("shoot ") + shots() + size + QStringLiteral("-text-lang.png");
        }
        run(env, port, steps);
    }

    // The traffic panel: a header sent in Latin-1 shows its letters; a call
    // whose image is being made "rechnet" as the order page says; the share
    // of an application shows as it is set now; a megabyte prompt's order has
    // a short accessible name.
    void apiPanelAndNamesTellWhatIs()
    {
        TestEnv env;
        FakeEngineServer service;
        QVERIFY(service.listen());
        service.setAnswer("POST", "/v1/chat/completions",
                          FakeEngineServer::Answer::json({{"choices", json::array({{{"message", {{"content", "Erledigt."}}}}})}}));
        FakeEngineServer::Answer slowImage
            = FakeEngineServer::Answer::json({{"data", json::array({{{"b64_json", "iVBORw0KGgo="}}})}});
        slowImage.delayMs = 20000;
        service.setAnswer("POST", "/v1/images/generations", slowImage);
        const quint16 port = freePort();
        seedNewUser(env, port, service.baseUrl() + QStringLiteral("/v1"));
        const QString words = QStringLiteral("Ein Leuchtturm im Sturm ");
        writeFile(env.dataFolder() + QStringLiteral("/jobs.json"),
                  QByteArray::fromStdString(json::array({imageOrder(words.repeated(1024 * 1024 / words.size()), 1)}).dump()));

        const QString group = QStringLiteral("Notizen · Großer Text");
        QStringList steps{QStringLiteral("choose API einblenden"),
                          QStringLiteral("find ") + group,
                          QStringLiteral("nowhere \uFFFD"),
                          QStringLiteral("find ≤ 50 %"),
                          QStringLiteral("choose Bild"),
                          QStringLiteral("find rechnet mit"),
                          QStringLiteral("find rechnet"),
                          QStringLiteral("missing wartet"),
                          QStringLiteral("shoot ") + shots() + QStringLiteral("api-rechnet.png"),
                          // The order of a megabyte prompt: its first words, cut, as its name.
                          QStringLiteral("find Ein Leuchtturm im Sturm Ein Leuchtturm im Sturm Ein Leuchtturm im Sturm Ein "
                                         "Leuchtturm im Sturm…"),
                          QStringLiteral("shortnames 120"),
                          // Its page too: the title, the prompt and the versions name it briefly.
                          QStringLiteral("click Ein Leuchtturm im Sturm Ein Leuchtturm im Sturm Ein Leuchtturm im Sturm Ein "
                                         "Leuchtturm im Sturm…"),
                          QStringLiteral("wait 500"),
                          QStringLiteral("shortnames 120"),
                          QStringLiteral("shoot ") + shots() + QStringLiteral("langer-auftrag.png"),
                          // The log and both calls' details show the purpose's letters.
                          QStringLiteral("choose Protokoll"),
                          QStringLiteral("dblclick Protokoll=0"),
                          QStringLiteral("find Schließen"),
                          QStringLiteral("nowhere \uFFFD"),
                          QStringLiteral("click Schließen"),
                          QStringLiteral("gone Schließen"),
                          QStringLiteral("dblclick Protokoll=1"),
                          QStringLiteral("find Schließen"),
                          QStringLiteral("nowhere \uFFFD"),
                          QStringLiteral("shoot ") + shots() + QStringLiteral("anruf-detail.png"),
                          QStringLiteral("click Schließen"),
                          QStringLiteral("gone Schließen"),
                          QStringLiteral("choose Anwendungen"),
                          QStringLiteral("pick Rechenzeit höchstens=80 %"),
                          QStringLiteral("find ≤ 80 %"),
                          QStringLiteral("missing ≤ 50 %")};
        QThreadPool pool;
        run(env, port, steps, [&] {
            pool.start([port] {
                httpRequest(port, "POST", "/v1/chat/completions",
                            R"({"model":"text-generate","messages":[{"role":"user","content":"Fasse zusammen"}]})",
                            {{"Content-Type", "application/json"}, {"Authorization", bearer},
                             {"X-Tessro-Purpose", "Gro\xdf" "er Text"}});
            });
            pool.start([port] {
                httpRequest(port, "POST", "/v1/images/generations", R"({"prompt":"Katze auf dem Dach","size":"256x256"})",
                            {{"Content-Type", "application/json"}, {"Authorization", bearer}}, 60000);
            });
        });
        pool.waitForDone();
    }

    // The texts: "du" in the About dialog; a search with no discovery service
    // says so and what to do; no tunnel without an address from outside; the
    // question before "Leeren" stands whole in the box under a title bar that
    // the window manager does not cut.
    void textsSayWhatIs()
    {
        TestEnv env;
        FakeEngineServer service;
        QVERIFY(service.listen());
        service.setAnswer("POST", "/v1/chat/completions",
                          FakeEngineServer::Answer::json({{"choices", json::array({{{"message", {{"content", "Erledigt."}}}}})}}));
        const quint16 port = freePort();
        seedNewUser(env, port, service.baseUrl() + QStringLiteral("/v1"));
        QStringList steps{
            QStringLiteral("choose Über Tessro"),
            QStringLiteral("find KI für dich und deine Anwendungen: Text und Musik entstehen auf diesem Rechner, Bilder und "
                           "Sprache kommen von einem Dienst oder einem anderen Rechner mit Tessro."),
            QStringLiteral("nowhere für Sie|Ihre Anwendungen"),
            QStringLiteral("click Schließen"),
            QStringLiteral("choose Dienst (Port, Adressen)"),
            QStringLiteral("find Erreichbar im Heimnetz, unter den Adressen unten."),
            QStringLiteral("nowhere durch den Tunnel"),
            QStringLiteral("choose Einrichtungsassistent …"),
            QStringLiteral("find Schritte"),
            QStringLiteral("click Weiter"),
            QStringLiteral("wait 500"),
            QStringLiteral("click Weiter"),
            QStringLiteral("wait 500"),
            QStringLiteral("click Weiter"),
            QStringLiteral("wait 500"),
            QStringLiteral("click Im Netz suchen"),
            QStringLiteral("find Die Suche im Netz läuft auf diesem Rechner nicht: Der Avahi-Dienst antwortet nicht. Starte ihn "
                           "(„sudo systemctl enable --now avahi-daemon“) und such erneut – oder gib die Adresse unten ein."),
            QStringLiteral("nowhere Kein anderes Tessro gefunden"),
            QStringLiteral("shoot ") + shots() + QStringLiteral("kopplung.png"),
            QStringLiteral("choose Protokoll"),
            QStringLiteral("find Leeren …"),
            QStringLiteral("click Leeren …"),
            QStringLiteral("find Alle fertigen Anfragen löschen?"),
            QStringLiteral("title Tessro"),
            QStringLiteral("shoot ") + shots() + QStringLiteral("leeren.png"),
            QStringLiteral("click Abbrechen"),
            QStringLiteral("gone Alle fertigen Anfragen löschen?")};
        run(env, port, steps, [&] {
            httpRequest(port, "POST", "/v1/chat/completions",
                        R"({"model":"text-generate","messages":[{"role":"user","content":"Hallo"}]})",
                        {{"Content-Type", "application/json"}, {"Authorization", bearer}});
        });
    }
};

TESSRO_TEST_MAIN(TestWindowTruth)
} // namespace tst_window_truth_e2e
#include "tst_window_truth_e2e.moc"
