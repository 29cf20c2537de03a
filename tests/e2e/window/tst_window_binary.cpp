// The window as shipped: the built binary, started as a user who finished the
// setup (own folders, one remote engine, orders of every kind on disk), is
// driven through TESSRO_UI_SCRIPT from its menus, on an X display of its own
// with a window manager and a tray, as on a desktop. Every page shows a control
// only the real page has; on each order page a new order's form gives way to
// an existing order's version table when its row in the side list is clicked.
#include "CompleteSetup.h"
#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "UiScriptRun.h"
#include "VirtualDisplay.h"

#include "core/api/text/TextRequest.h"
#include "core/config/AppClient.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QUuid>
#include "TestPrograms.h"

namespace tst_window_binary {

using json = nlohmann::ordered_json;

namespace {

// A finished first version of a new order, as the store writes it.
json order(const char *kind, const char *prompt, int number, double receivedAt = 0, const char *client = "Tessro")
{
    if (receivedAt == 0)
        receivedAt = 787000000.0 + number;
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    return json{{"id", id},          {"number", number},        {"prompt", prompt},
                {"width", 256},      {"height", 256},           {"steps", 4},
                {"guidance", 1},     {"client", client},      {"version", 1},
                {"kind", kind},      {"orderNumber", number},   {"receivedAt", receivedAt},
                {"state", {{"finished", json::object()}}}};
}

// The settings of a user who finished the first run, with one remote engine
// that serves every occasion.
void seedUser(const TestEnv &env, quint16 port, const QString &engineUrl, const json &moreSettings = json::object())
{
    const json engines = json::array({{{"id", "wolke"},
                                       {"name", "Wolke"},
                                       {"kind", "cloud"},
                                       {"key", "sk-test"},
                                       {"manualOccasions", {"text", "image", "speech", "music"}},
                                       {"baseURL", engineUrl.toStdString()}}});
    json settings{{"server.port", port},
                  {"ui.openWindowAtLaunch", true},
                  {"ui.page", "service"},
                  {"onboarding.done", true},
                  {"engines", TestEnv::jsonListValue(engines)}};
    settings.update(moreSettings);
    env.seedSettings(settings);
    Settings::saveRoles(Settings::roles());
    CompleteSetup::lay();
    QDir().mkpath(env.dataFolder());
    QFile jobs(env.dataFolder() + QStringLiteral("/jobs.json"));
    QVERIFY(jobs.open(QIODevice::WriteOnly));
    jobs.write(QByteArray::fromStdString(json::array({order("image", "Ein Leuchtturm im Sturm", 1),
                                                      order("speech", "Guten Morgen allerseits", 2),
                                                      order("music", "Ruhiges Klavier am Abend", 3)})
                                             .dump(2)));
    jobs.close();
    // One finished text order of the Text page.
    TextRequest text;
    text.number = 1;
    text.receivedAt = QDateTime::currentDateTimeUtc().addSecs(-60);
    text.prompt = QStringLiteral("Ein Gedicht über den Herbst");
    text.role = QStringLiteral("text-generate");
    text.answer = QStringLiteral("Bunte Blätter fallen.");
    text.state = TextRequest::State::finished;
    text.orderNumber = 1;
    QFile history(env.dataFolder() + QStringLiteral("/text-history.json"));
    QVERIFY(history.open(QIODevice::WriteOnly));
    history.write(QByteArray::fromStdString(json::array({text.toJson()}).dump(2)));
}

// The steps that open an order page from the View menu, show a new order's
// form (found by `formControl`), then click the order titled `title` and find
// its version table in place of the form.
QStringList orderPage(const QString &menu, const QString &formControl, const QString &title)
{
    return {QStringLiteral("choose ") + menu,
            QStringLiteral("choose Neuer Auftrag …"),
            QStringLiteral("find ") + formControl,
            QStringLiteral("click ") + title,
            QStringLiteral("find Version 1: „") + title + QStringLiteral("“"),
            QStringLiteral("find Alle anhaken"),
            QStringLiteral("missing ") + formControl,
            // The order's page with its texts whole on a desktop's window, apart on a laptop's too.
            QStringLiteral("size 1440x900"),
            QStringLiteral("apart ") + menu,
            QStringLiteral("uncut ") + menu,
            QStringLiteral("size 1024x700"),
            QStringLiteral("apart ") + menu};
}

// The build folder's "screenshots" folder, where the tours leave their pictures.
QString screenshotFolder()
{
    QDir dir(QCoreApplication::applicationDirPath());
    while (!dir.exists(QStringLiteral("CMakeCache.txt")) && dir.cdUp()) {
    }
    return dir.absoluteFilePath(QStringLiteral("screenshots"));
}

// A figure written with a decimal point ("4.1 s", "1.9 GB"): the window writes
// every number in one German form, with a decimal comma, but for the figures
// of the traffic panel's client rows, which keep the point ("0.4 / min",
// "2.0 s Ø"), and the monitor's gigabytes.
const QString decimalPoint =
    QStringLiteral("^(?![0-9]+\\.[0-9] (/ min|s|s Ø)$).*(^|[^0-9.])[0-9]+\\.[0-9]+ ?(s|ms|/ min|GB|MB|%|Token|Tok)");
// The same but for gigabytes: beside the monitor, whose gigabytes keep the
// point ("8.0 GB von 16.0 GB · Druck normal"), where no other gigabytes show.
const QString decimalPointBesideMonitor =
    QStringLiteral("^(?![0-9]+\\.[0-9] (/ min|s|s Ø)$).*(^|[^0-9.])[0-9]+\\.[0-9]+ ?(s|ms|/ min|MB|%|Token|Tok)");
// The monitor's memory line, its gigabytes with the point, and a gigabyte figure with the comma.
const QString monitorMemory = QStringLiteral("somewhere ^[0-9]+\\.[0-9] GB von [0-9]+\\.[0-9] GB · Druck [a-zö]+$");
const QString gigabytesWithComma = QStringLiteral("nowhere [0-9],[0-9] GB");

const QString notesKey = QStringLiteral("tsr_notizen0000000000000000000000000000");

// The calls the administration tour finds in the log: two of the client
// application "Notizen" (one with a long purpose) and one with a key nobody has.
void sendAdminCalls(QThreadPool &pool, quint16 port)
{
    const QByteArray body = R"({"model":"text-generate","messages":[{"role":"user","content":"Fasse die Woche zusammen"}]})";
    const QList<std::pair<QByteArray, QByteArray>> calls{
        {"Bearer " + notesKey.toUtf8(), "Wochenbericht zusammenfassen"},
        {"Bearer " + notesKey.toUtf8(),
         "Kundenanfragen des Tages nach Dringlichkeit ordnen und kurz zusammenfassen, bevor das Team morgens beginnt"},
        {"Bearer tsr_falsch000000000000", "Wochenbericht zusammenfassen"}};
    for (const auto &[authorization, purpose] : calls)
        pool.start([=] {
            httpRequest(port, "POST", "/v1/chat/completions", body,
                        {{"Content-Type", "application/json"},
                         {"Authorization", authorization},
                         {"X-Tessro-Purpose", purpose}});
        });
}

// One pass over the administration pages at a window size: each page is
// shot (and the log's call detail), and the rules a person sees are checked:
// the traffic panel and the service page never scroll sideways, the panel keeps a wrong key apart from
// calls without one, tables cut no text while they have room, a double click
// on a row not yet selected opens its detail, and the example request reads
// clearly on its dark box.
QStringList adminTourSteps(const QString &size)
{
    const QString folder = screenshotFolder() + u'/' + size + u'/';
    return {QStringLiteral("size ") + size,
            QStringLiteral("choose Anwendungen"),
            QStringLiteral("find Anfragen ohne Schlüssel zulassen"),
            QStringLiteral("find mit falschem Schlüssel"),
            QStringLiteral("missing ohne Schlüssel"),
            QStringLiteral("noscroll API"),
            QStringLiteral("fits Anwendungen"),
            QStringLiteral("shoot ") + folder + QStringLiteral("anwendungen.png"),
            QStringLiteral("choose Protokoll"),
            QStringLiteral("find Leeren …"),
            QStringLiteral("fits Protokoll"),
            QStringLiteral("uncut Protokoll"),
            QStringLiteral("nowhere ") + decimalPoint,
            QStringLiteral("shoot ") + folder + QStringLiteral("protokoll.png"),
            QStringLiteral("dblclick Protokoll=1"),
            QStringLiteral("find Schließen"),
            QStringLiteral("shoot ") + folder + QStringLiteral("protokoll-detail.png"),
            QStringLiteral("click Schließen"),
            QStringLiteral("missing Schließen"),
            QStringLiteral("choose Dienst (Port, Adressen)"),
            QStringLiteral("find Beim Anmelden starten"),
            QStringLiteral("noscroll Dienst"),
            QStringLiteral("uncut Adresse von außen"),
            QStringLiteral("contrast Beispielanfrage=4.5"),
            QStringLiteral("shoot ") + folder + QStringLiteral("dienst.png"),
            QStringLiteral("choose Generator"),
            QStringLiteral("find Vorhandenen String einlesen"),
            QStringLiteral("shoot ") + folder + QStringLiteral("generator.png"),
            QStringLiteral("choose Anlässe"),
            QStringLiteral("find Anlass suchen"),
            QStringLiteral("shoot ") + folder + QStringLiteral("anlaesse.png")};
}

// The window sizes every look is shot at: a desktop's and a small laptop's.
const QStringList windowSizes{QStringLiteral("1440x900"), QStringLiteral("1024x700")};

// Sizes the window and, after it settled, saves it as "<name>-<size>.png".
QStringList shotAt(const QString &size, const QString &name)
{
    return {QStringLiteral("size ") + size, QStringLiteral("wait 400"), QStringLiteral("shot ") + name + u'-' + size};
}

// The Engines page: a table that fills its width, the add sheet for a service
// that checks an address without a key (and never calls a key good that was
// not given), and the detail of the service with its help and "Aufgaben" once.
QStringList enginesTour(const QString &serviceUrl)
{
    QStringList steps{QStringLiteral("choose Engines"), QStringLiteral("find Engine hinzufügen")};
    for (const QString &size : windowSizes)
        steps << shotAt(size, QStringLiteral("engines")) << QStringLiteral("uncut Engine-Tabelle")
              << QStringLiteral("uncut Engine hinzufügen");
    // With a side panel open the table and the filters keep their texts whole.
    steps << QStringLiteral("choose API einblenden");
    for (const QString &size : windowSizes)
        steps << shotAt(size, QStringLiteral("engines-api")) << QStringLiteral("uncut Engine-Tabelle")
              << QStringLiteral("uncut Ort") << QStringLiteral("uncut Zustand");
    steps << QStringLiteral("choose API ausblenden");
    steps << QStringLiteral("pick Engine hinzufügen=Dienst mit OpenAI-Schnittstelle (externer Anbieter oder anderer Rechner)")
          << QStringLiteral("find Hinzufügen") << QStringLiteral("type Name=Testdienst")
          << QStringLiteral("type Adresse=") + serviceUrl << QStringLiteral("click Prüfen")
          << QStringLiteral("find antwortet, 3 Modelle, geht ohne Schlüssel (Probe mit gpt-4o-mini)")
          << QStringLiteral("nowhere Schlüssel gilt") << QStringLiteral("uncut Hinzufügen")
          << QStringLiteral("uncut Abbrechen") << QStringLiteral("shot engines-add-sheet")
          << QStringLiteral("click Abbrechen") << QStringLiteral("missing Hinzufügen");
    // Wolke sorts first (names descending): its details open.
    steps << QStringLiteral("click Einzelheiten") << QStringLiteral("find Alle Engines");
    for (const QString &size : windowSizes)
        steps << shotAt(size, QStringLiteral("engine-detail"));
    steps << QStringLiteral("once Adresse und Schlüssel des Dienstes eintragen") << QStringLiteral("once Aufgaben")
          << QStringLiteral("nowhere ") + decimalPoint << QStringLiteral("click Alle Engines");
    return steps;
}

// Every step of the setup wizard, shot, with its buttons uncut and the primary
// button's text readable.
QStringList wizardTour()
{
    QStringList steps{QStringLiteral("choose Einrichtungsassistent …"), QStringLiteral("find Schritte"),
                      QStringLiteral("click Dieser Rechner"),
                      // Tab goes from the current step into its form and on to the buttons, never to a
                      // step still ahead, the greeting or a stop nobody sees.
                      QStringLiteral("taborder Dieser Rechner | Name | Weiter | Einstellungen sichern … | Einstellungen laden … | "
                                     "Werkseinstellungen …")};
    for (const QString &step : {QStringLiteral("Dieser Rechner"), QStringLiteral("Engines"), QStringLiteral("Modelle"),
                                QStringLiteral("Andere Rechner")}) {
        steps << QStringLiteral("click ") + step << QStringLiteral("wait 300");
        for (const QString &size : windowSizes)
            steps << shotAt(size, QStringLiteral("wizard-") + QString(step).replace(u' ', u'-'));
        steps << QStringLiteral("uncut Schritte") << QStringLiteral("contrast Weiter=4.5");
    }
    steps << QStringLiteral("uncut Im Netz suchen");
    return steps;
}

} // namespace

class TestWindowBinary : public QObject {
    Q_OBJECT

    FakeEngineServer m_nothing;
    std::unique_ptr<VirtualDisplay> m_desktop;

    // Runs the steps in the window on the test's desktop.
    void run(const TestEnv &env, quint16 port, const QStringList &steps, int timeoutMs = 150000,
             const std::function<void()> &meanwhile = {})
    {
        UiScriptRun::run(env, port, steps, timeoutMs, meanwhile, m_desktop.get());
    }

private slots:
    void initTestCase()
    {
        // Room for the window at 1440 × 900 with its frame, and the tray's panel.
        m_desktop = std::make_unique<VirtualDisplay>(QProcessEnvironment::systemEnvironment(), QSize(1920, 1080),
                                                     VirtualDisplay::Desktop{true, true});
        QVERIFY2(m_desktop->problem().isEmpty(), qPrintable(m_desktop->problem()));
        QVERIFY(m_nothing.listen());  // every route answers 404
        UiScriptRun::pointOutsideAt(m_nothing.baseUrl());
        // The screenshots go beside the test in the build folder.
        qputenv("TESSRO_UI_SHOTS", QCoreApplication::applicationDirPath().toUtf8());
    }

    void enginesAndWizardLook()
    {
        TestEnv env;
        FakeEngineServer engine;
        QVERIFY(engine.listen());
        engine.setModels(json::array({{{"id", "gpt-4o-mini"}}, {{"id", "gpt-image-1"}}, {{"id", "tts-1"}}}));
        engine.setAnswer("POST", "/v1/chat/completions",
                         FakeEngineServer::Answer::json({{"choices", json::array({{{"message", {{"content", "Hi"}}}}})}}));
        const quint16 port = freePort();
        seedUser(env, port, engine.baseUrl(), {{"ui.engines.sortKey", "name"}, {"ui.engines.sortAscending", false}});
        run(env, port, enginesTour(engine.baseUrl() + QStringLiteral("/v1")) + wizardTour(), 200000);
    }

    // The orders column at its narrowest and at its default width shows every
    // text whole: the search hint, the footer buttons and the second lines of
    // orders from today, from days ago and from another application.
    void ordersColumnNarrowAndDefault()
    {
        const double now = double(QDateTime::currentSecsSinceEpoch()) - 978307200.0;
        for (const int width : {180, 250}) {
            TestEnv env;
            FakeEngineServer engine;
            QVERIFY(engine.listen());
            const quint16 port = freePort();
            seedUser(env, port, engine.baseUrl(), {{"ui.orders.width", width}});
            QFile jobs(env.dataFolder() + QStringLiteral("/jobs.json"));
            QVERIFY(jobs.open(QIODevice::WriteOnly));
            jobs.write(QByteArray::fromStdString(
                json::array({order("image", "Ein Leuchtturm im Sturm", 1, now - 3 * 86400),
                             order("image", "Katze auf dem Dach", 2, now - 60),
                             order("image", "Berge im Nebel", 3, now - 9 * 86400, "Notizen")})
                    .dump(2)));
            jobs.close();
            QStringList steps{QStringLiteral("choose Bild"), QStringLiteral("find Ein Leuchtturm im Sturm"),
                              QStringLiteral("find Berge im Nebel")};
            for (const QString &size : windowSizes)
                steps << shotAt(size, QStringLiteral("orders-column-%1").arg(width)) << QStringLiteral("uncut Aufträge")
                      << QStringLiteral("uncut Übersicht") << QStringLiteral("uncut Ordner öffnen")
                      << QStringLiteral("noscroll Bild");  // the window, titled by its page, fits its order
            // A new order's form, after the window was wide, fits the small window as well.
            steps << QStringLiteral("size 1440x900") << QStringLiteral("choose Text") << QStringLiteral("wait 300")
                  << QStringLiteral("size 1024x700") << QStringLiteral("noscroll Text");
            run(env, port, steps);
        }
    }

    // On a screen with room for it a new window opens at 1280 × 800, wide
    // enough that the panel switch stands in the toolbar, not in its "»" menu.
    void newWindowOpensLargeEnoughForTheToolbar()
    {
        TestEnv env;
        FakeEngineServer engine;
        QVERIFY(engine.listen());
        const quint16 port = freePort();
        seedUser(env, port, engine.baseUrl());
        QTemporaryFile screen;
        QVERIFY(screen.open());
        screen.write(R"({"screens": [{"name": "Bildschirm", "x": 0, "y": 0, "width": 1440, "height": 900}]})");
        screen.flush();
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screen.fileName().toLocal8Bit());
        UiScriptRun::run(env, port,
                         {QStringLiteral("sized 1280x800"), QStringLiteral("find Seitenleisten"), QStringLiteral("missing »"),
                          QStringLiteral("choose Bild"), QStringLiteral("find Seitenleisten"), QStringLiteral("missing »")});
        qputenv("QT_QPA_PLATFORM", platform);
    }

    void everyPageIsReal()
    {
        TestEnv env;
        FakeEngineServer engine;
        QVERIFY(engine.listen());
        const quint16 port = freePort();
        seedUser(env, port, engine.baseUrl());

        QStringList steps;
        steps << orderPage(QStringLiteral("Text"), QStringLiteral("Was soll das Sprachmodell tun?"),
                           QStringLiteral("Ein Gedicht über den Herbst"))
              << orderPage(QStringLiteral("Bild"), QStringLiteral("Was soll auf dem Bild zu sehen sein?"),
                           QStringLiteral("Ein Leuchtturm im Sturm"))
              << orderPage(QStringLiteral("Sprache"), QStringLiteral("Was soll gesprochen werden?"),
                           QStringLiteral("Guten Morgen allerseits"))
              << orderPage(QStringLiteral("Musik"), QStringLiteral("Was für Musik soll entstehen?"),
                           QStringLiteral("Ruhiges Klavier am Abend"));
        // The administration pages, each with a control of its own.
        const QList<std::pair<QString, QString>> pages{
            {QStringLiteral("Engines"), QStringLiteral("Engine hinzufügen")},
            {QStringLiteral("Anlässe"), QStringLiteral("Anlass suchen")},
            {QStringLiteral("Generator"), QStringLiteral("Vorhandenen String einlesen")},
            {QStringLiteral("Anwendungen"), QStringLiteral("Anfragen ohne Schlüssel zulassen")},
            {QStringLiteral("Protokoll"), QStringLiteral("Leeren …")},
            {QStringLiteral("Dienst (Port, Adressen)"), QStringLiteral("Beim Anmelden starten")},
            {QStringLiteral("Einrichtungsassistent …"), QStringLiteral("Schritte")}};
        for (const auto &[menu, control] : pages)
            steps << QStringLiteral("choose ") + menu << QStringLiteral("find ") + control;
        // The tray's menu, opened where the tray shows the icon, in the words of this platform.
        steps << QStringLiteral("tray Tessro öffnen") << QStringLiteral("tray Beim Anmelden starten")
              << QStringLiteral("tray Fenster beim Start") << QStringLiteral("nowhere Beim Login")
              << QStringLiteral("closemenu");

        run(env, port, steps, 200000);
    }

    // The traffic panel, open across a restart, shows each call once: after
    // new calls, a toggle, a page switch and a restart no row lies on another,
    // and "Leeren" asks before it clears.
    void apiPanelKeepsOneRowPerCall()
    {
        TestEnv env;
        FakeEngineServer engine;
        QVERIFY(engine.listen());
        engine.setAnswer("POST", "/v1/chat/completions",
                         FakeEngineServer::Answer::json({{"choices", json::array({{{"message", {{"content", "Erledigt."}}}}})}}));
        const quint16 port = freePort();
        seedUser(env, port, engine.baseUrl(), {{"ui.panel", "api"}});
        AppClient notes;
        notes.id = QUuid::createUuid();
        notes.name = QStringLiteral("Notizen");
        notes.key = notesKey;
        notes.maxPriority = 60;
        Settings::saveClients({notes});

        const QString group = QStringLiteral("Notizen · Wochenbericht zusammenfassen");
        const QString folder = screenshotFolder() + QStringLiteral("/api-panel/");
        QStringList steps{QStringLiteral("find ") + group, QStringLiteral("find mit falschem Schlüssel"),
                          QStringLiteral("wait 1500"),  // a refresh or two of the panel
                          QStringLiteral("apart API")};
        for (const QString &size : windowSizes)
            steps << QStringLiteral("size ") + size << QStringLiteral("choose API ausblenden") << QStringLiteral("missing ") + group
                  << QStringLiteral("choose API einblenden") << QStringLiteral("find ") + group << QStringLiteral("apart API")
                  << QStringLiteral("choose Bild") << QStringLiteral("find ") + group << QStringLiteral("apart API")
                  << QStringLiteral("choose Text") << QStringLiteral("apart API") << QStringLiteral("uncut API")
                  << QStringLiteral("shoot ") + folder + size + QStringLiteral(".png");
        // One number form: a decimal comma in every figure of the panel but
        // the client rows' calls per minute and mean compute time.
        steps << QStringLiteral("somewhere ^[0-9]+\\.[0-9] / min$") << QStringLiteral("nowhere ") + decimalPoint
              << QStringLiteral("click Leeren") << QStringLiteral("find Alle fertigen Anfragen löschen?")
              << QStringLiteral("missing Schließen");
        QThreadPool pool;
        run(env, port, steps, 200000, [&] { sendAdminCalls(pool, port); });
        pool.waitForDone();

        // Opened again with the panel showing: each row once.
        run(env, port,
                         {QStringLiteral("find ") + group, QStringLiteral("wait 1500"), QStringLiteral("apart API"),
                          QStringLiteral("shoot ") + folder + QStringLiteral("restarted.png")});
    }

    // The settings popover of every order page shows its lines whole and apart
    // (the speech settings with their voices scroll inside the fixed frame),
    // and the load page opens from its menu item with its title and without
    // words about graphics cores.
    void settingsPopoversAndLoadPage()
    {
        TestEnv env;
        FakeEngineServer engine;
        QVERIFY(engine.listen());
        const quint16 port = freePort();
        seedUser(env, port, engine.baseUrl());
        QStringList steps;
        for (const QString &size : windowSizes)
            for (const QString &page : {QStringLiteral("Text"), QStringLiteral("Bild"), QStringLiteral("Sprache"),
                                        QStringLiteral("Musik")}) {
                steps << QStringLiteral("size ") + size << QStringLiteral("choose ") + page
                      << QStringLiteral("choose Neuer Auftrag …") << QStringLiteral("click Einstellungen für ") + page
                      << QStringLiteral("find Einstellungsbereich") << QStringLiteral("wait 300")
                      << QStringLiteral("apart Einstellungsbereich") << QStringLiteral("uncut Einstellungsbereich")
                      << QStringLiteral("noscroll Einstellungsbereich")
                      << QStringLiteral("shoot ") + screenshotFolder() + u'/' + size + QStringLiteral("/einstellungen-")
                             + page + QStringLiteral(".png");
                if (page == u"Sprache")
                    steps << QStringLiteral("find Hörprobe auf") << QStringLiteral("find Name");  // the voice rows
                steps << QStringLiteral("click Einstellungen für ") + page << QStringLiteral("gone Einstellungsbereich");
            }
        steps << QStringLiteral("choose Auslastung") << QStringLiteral("find Prozessorkerne")
              << QStringLiteral("find Verlauf – letzte 5 Minuten") << QStringLiteral("nowhere GPU-Kerne")
              << QStringLiteral("nowhere GPU Ø – %") << monitorMemory << gigabytesWithComma
              << QStringLiteral("shoot ") + screenshotFolder() + QStringLiteral("/auslastung.png");
        // Under an English system the dates of the orders column stay German.
        steps << QStringLiteral("choose Sprache") << QStringLiteral("find Guten Morgen allerseits")
              << QStringLiteral("nowhere ([0-9] (AM|PM)|^[0-9]{1,2}/[0-9]{1,2}|December)");
        const QByteArray language = qgetenv("LANG");
        qputenv("LANG", "en_US.UTF-8");
        run(env, port, steps, 200000);
        qputenv("LANG", language);
    }

    void adminPagesTour()
    {
        TestEnv env;
        FakeEngineServer engine;
        QVERIFY(engine.listen());
        engine.setAnswer("POST", "/v1/chat/completions",
                         FakeEngineServer::Answer::json({{"choices", json::array({{{"message", {{"content", "Erledigt."}}}}})}}));
        const quint16 port = freePort();
        seedUser(env, port, engine.baseUrl());
        AppClient notes;
        notes.id = QUuid::createUuid();
        notes.name = QStringLiteral("Notizen");
        notes.key = notesKey;
        Settings::saveClients({notes});

        // The monitor panel fits its default width too; its gigabytes keep the point.
        QStringList steps{QStringLiteral("size 1024x700"), QStringLiteral("choose Auslastung einblenden"),
                          QStringLiteral("noscroll Auslastung"), monitorMemory, gigabytesWithComma,
                          QStringLiteral("nowhere ") + decimalPointBesideMonitor, QStringLiteral("choose API einblenden")};
        steps << adminTourSteps(QStringLiteral("1440x900")) << adminTourSteps(QStringLiteral("1024x700"));
        QThreadPool pool;
        run(env, port, steps, 200000, [&] { sendAdminCalls(pool, port); });
        pool.waitForDone();
    }
};

TESSRO_TEST_MAIN(TestWindowBinary)
} // namespace tst_window_binary
#include "tst_window_binary.moc"
