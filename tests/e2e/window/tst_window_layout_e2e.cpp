// The window's layout as a user sees it on the smallest screen it supports
// (1024 × 700) and on a desktop's (1440 × 900), each an X display of its own
// with a window manager and a tray's panel: the window, its sheets and
// popovers lie on the screen; it opens where the user left it; the keyboard's
// focus shows on primary buttons, lands where the user types after "new", and
// agrees with what Return presses; tables share their width without scrolling
// sideways, fields and labels take the width their texts need, and an order's
// title stays readable in a narrow centre column.
#include "DesktopTour.h"
#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "UiScriptRun.h"
#include "VirtualDisplay.h"


#include <QDir>
#include <QFile>
#include <QTest>
#include <QUuid>
#include "TestPrograms.h"

namespace tst_window_layout_e2e {

using json = nlohmann::ordered_json;

namespace {

const QString catTitle = QStringLiteral("Eine Katze sitzt im Mondlicht auf einem Dach");

// A finished first version of an order, as the store writes it.
json order(const char *kind, const QString &prompt, int number)
{
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    return json{{"id", id},        {"number", number},      {"prompt", prompt.toStdString()},
                {"width", 256},    {"height", 256},         {"steps", 4},
                {"guidance", 1},   {"client", "Tessro"},    {"version", 1},
                {"kind", kind},    {"orderNumber", number}, {"receivedAt", 787000000.0 + number},
                {"state", {{"finished", json::object()}}}};
}

// A user past the first run who uses a service on another computer (an
// OpenAI-compatible engine, which a Linux computer can reach) for every
// occasion, with its models chosen, and has an image and a speech order.
void seedUser(const TestEnv &env, quint16 port, const QString &engineUrl)
{
    const json engines = wolkeEngines(engineUrl, {"text", "image", "speech", "music"});
    env.seedSettings({{"server.port", port},
                      {"ui.openWindowAtLaunch", true},
                      {"ui.page", "service"},
                      {"onboarding.done", true},
                      {"engines", TestEnv::jsonListValue(engines)}});
    useWolke(wolkeModels());
    QDir().mkpath(env.dataFolder());
    QFile jobs(env.dataFolder() + QStringLiteral("/jobs.json"));
    QVERIFY(jobs.open(QIODevice::WriteOnly));
    jobs.write(QByteArray::fromStdString(
        json::array({order("image", catTitle, 1), order("speech", QStringLiteral("Guten Morgen allerseits"), 2)}).dump(2)));
}

// Where the tour leaves its pictures: the build folder's "screenshots/layout/<size>/".
QString pictures(const QString &size) { return tourPictures(QStringLiteral("layout/") + size); }

const QList<std::pair<QString, QString>> orderPages{
    {QStringLiteral("Text"), QStringLiteral("Was soll das Sprachmodell tun?")},
    {QStringLiteral("Bild"), QStringLiteral("Was soll auf dem Bild zu sehen sein?")},
    {QStringLiteral("Sprache"), QStringLiteral("Was soll gesprochen werden?")},
    {QStringLiteral("Musik"), QStringLiteral("Was für Musik soll entstehen?")}};

} // namespace

class TestWindowLayout : public QObject {
    Q_OBJECT

    DesktopTour m_tour;

    VirtualDisplay *display(const QString &size) const { return m_tour.display(size); }

    void run(const QString &size, const TestEnv &env, quint16 port, const QStringList &steps)
    {
        UiScriptRun::run(env, port, steps, 150000, {}, display(size));
    }

private slots:
    void initTestCase()
    {
        m_tour.start(json::array({{{"id", "gpt-4o-mini"}}, {{"id", "gpt-image-1"}}, {{"id", "tts-1"}}, {{"id", "whisper-1"}}}), "Hi");
    }

    // A real first run (nothing but the port stored): the welcome and the
    // setup's first step lie whole on each screen, the primary buttons show
    // the keyboard's focus, and every page opened from the menus keeps the
    // window within the screen.
    void firstRunFitsTheScreen_data() { DesktopTour::sizes(); }
    void firstRunFitsTheScreen()
    {
        QFETCH(QString, size);
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});
        QStringList steps{QStringLiteral("find Einrichtung starten"),
                          QStringLiteral("onscreen"),
                          QStringLiteral("focusring Einrichtung starten"),
                          QStringLiteral("focusring Sicherung laden …"),
                          QStringLiteral("screen ") + pictures(size) + QStringLiteral("welcome.png"),
                          QStringLiteral("click Selbst einrichten"),
                          QStringLiteral("choose Einrichtungsassistent …"),
                          QStringLiteral("find Weiter"),
                          QStringLiteral("onscreen"),
                          QStringLiteral("focusring Weiter"),
                          QStringLiteral("screen ") + pictures(size) + QStringLiteral("setup.png")};
        for (const QString &page : {QStringLiteral("Text"), QStringLiteral("Bild"), QStringLiteral("Sprache"), QStringLiteral("Musik"),
                                    QStringLiteral("Engines"), QStringLiteral("Anlässe"), QStringLiteral("Generator"),
                                    QStringLiteral("Anwendungen"), QStringLiteral("Protokoll"),
                                    QStringLiteral("Dienst (Port, Adressen)"), QStringLiteral("Auslastung")})
            steps << QStringLiteral("choose ") + page << QStringLiteral("wait 300") << QStringLiteral("onscreen")
                  << QStringLiteral("screen ") + pictures(size) + QString(page).replace(u' ', u'-') + QStringLiteral(".png");
        run(size, env, port, steps);
    }

    // The first-run wizard keeps the keyboard where a person sees it: after
    // each step change the step's first control (else "Weiter") has the focus
    // with its ring, Return presses what has the focus, and Tab and Shift+Tab
    // walk one ring through the step, never into a hidden control.
    void firstRunWizardKeepsTheKeyboard_data() { DesktopTour::sizes(); }
    void firstRunWizardKeepsTheKeyboard()
    {
        QFETCH(QString, size);
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});
        const QString skip = QStringLiteral("Abbrechen – selbst einrichten");
        const QString maintenance = QStringLiteral("Einstellungen sichern … | Einstellungen laden … | Werkseinstellungen …");
        QStringList steps{QStringLiteral("find Einrichtung starten"), QStringLiteral("focusring Einrichtung starten"),
                          QStringLiteral("press Return"), QStringLiteral("find ") + skip,
                          // The first step: its name field has the keyboard; one ring round the step.
                          QStringLiteral("ringed Name"),
                          QStringLiteral("screen ") + pictures(size) + QStringLiteral("wizard-mac-keyboard.png"),
                          QStringLiteral("taborder Name | %1 | Weiter | %2 | Dieser Rechner | Name").arg(skip, maintenance),
                          QStringLiteral("backorder Name | Dieser Rechner | Werkseinstellungen … | Einstellungen laden … | "
                                         "Einstellungen sichern … | Weiter | %1 | Name").arg(skip),
                          // Return on "Weiter": the engines step's first box has the keyboard.
                          QStringLiteral("focusring Weiter"), QStringLiteral("press Return"), QStringLiteral("find Zurück"),
                          QStringLiteral("ringed Ollama"),
                          QStringLiteral("screen ") + pictures(size) + QStringLiteral("wizard-engines-keyboard.png"),
                          QStringLiteral("taborder Ollama | LM Studio | ACE-Step | %1 | Zurück | Weiter | %2 | Dieser Rechner | "
                                         "Engines | Ollama").arg(skip, maintenance),
                          QStringLiteral("backorder %1 | ACE-Step | LM Studio | Ollama | Engines | Dieser Rechner | "
                                         "Werkseinstellungen …").arg(skip),
                          // Return presses what has the focus: "Zurück" goes back, its ring on the name.
                          QStringLiteral("focusring Zurück"), QStringLiteral("press Return"), QStringLiteral("gone Zurück"),
                          QStringLiteral("ringed Name")};
        run(size, env, port, steps);
    }

    // The window opens again where the user left it; on a smaller screen
    // the same place is brought within the screen.
    void placeKeptAcrossRestarts()
    {
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});
        run(QStringLiteral("1440x900"), env, port,
            {QStringLiteral("find Einrichtung starten"), QStringLiteral("size 1100x720"), QStringLiteral("move 40,30"),
             QStringLiteral("placed 40,30,1100x720"), QStringLiteral("wait 600")});
        run(QStringLiteral("1440x900"), env, port,
            {QStringLiteral("find Einrichtung starten"), QStringLiteral("placed 40,30,1100x720"), QStringLiteral("onscreen"),
             QStringLiteral("move 300,150"), QStringLiteral("wait 600")});
        // There the first-run wizard's steps fit too, their buttons showing the focus.
        run(QStringLiteral("1024x700"), env, port,
            {QStringLiteral("find Einrichtung starten"), QStringLiteral("onscreen"), QStringLiteral("click Einrichtung starten"),
             QStringLiteral("find Abbrechen – selbst einrichten"), QStringLiteral("onscreen"),
             QStringLiteral("focusring Abbrechen – selbst einrichten"), QStringLiteral("focusring Weiter"),
             QStringLiteral("screen ") + pictures(QStringLiteral("1024x700")) + QStringLiteral("wizard.png")});
    }

    // A user past the first run starts Tessro again on the smallest screen:
    // the window, frame and title bar included, lies within the screen's
    // free area (not in the tray's panel), whether the place it left came
    // from this screen or from a larger one, and however often it starts.
    void restartOnTheSmallestScreenStaysInside_data()
    {
        QTest::addColumn<QString>("before");  // the screen of the run that left its place
        QTest::addColumn<QStringList>("there");  // what the user did there
        QTest::newRow("left here") << QStringLiteral("1024x700") << QStringList();
        QTest::newRow("left on a larger screen")
            << QStringLiteral("1440x900") << QStringList{QStringLiteral("size 1400x840"), QStringLiteral("move 20,10")};
    }
    void restartOnTheSmallestScreenStaysInside()
    {
        QFETCH(QString, before);
        QFETCH(QStringList, there);
        TestEnv env;
        const quint16 port = freePort();
        seedUser(env, port, m_tour.engineUrl());
        run(before, env, port,
            QStringList{QStringLiteral("find Beim Anmelden starten")} + there
                + QStringList{QStringLiteral("wait 1000"), QStringLiteral("onscreen")});
        for (int start = 1; start <= 2; ++start) {
            const QString picture = QStringLiteral("restart-%1-%2.png").arg(before).arg(start);
            run(QStringLiteral("1024x700"), env, port,
                {QStringLiteral("find Beim Anmelden starten"), QStringLiteral("wait 1000"), QStringLiteral("onscreen"),
                 QStringLiteral("screen ") + pictures(QStringLiteral("1024x700")) + picture});
        }
    }

    // Strg+N, the menu's "Neuer Auftrag …" and the orders column's "+" put the
    // keyboard where the user types: what is typed at once lands in the prompt.
    void newOrderTakesTheKeyboard()
    {
        TestEnv env;
        const quint16 port = freePort();
        seedUser(env, port, m_tour.engineUrl());
        QStringList steps;
        for (const auto &[page, prompt] : orderPages) {
            steps << QStringLiteral("choose ") + page << QStringLiteral("press Ctrl+N") << QStringLiteral("focused ") + prompt;
            // Music has no model here: its field shows why it takes no text.
            if (page != u"Musik")
                steps << QStringLiteral("write Ein Test") << QStringLiteral("holds ") + prompt + QStringLiteral("=Ein Test");
        }
        steps << QStringLiteral("choose Bild") << QStringLiteral("click ") + catTitle << QStringLiteral("find Version 2 erzeugen")
              << QStringLiteral("click Neuer Auftrag (Strg+N)")
              << QStringLiteral("focused Was soll auf dem Bild zu sehen sein?")
              << QStringLiteral("click ") + catTitle << QStringLiteral("find Version 2 erzeugen")
              << QStringLiteral("choose Neuer Auftrag …")
              << QStringLiteral("focused Was soll auf dem Bild zu sehen sein?")
              << QStringLiteral("choose Text") << QStringLiteral("focusring Erstellen");
        run(QStringLiteral("1440x900"), env, port, steps);
    }

    // In the add sheet Return presses the button that shows the ring: after
    // "Prüfen" from the keyboard the ring goes on to "Hinzufügen", and Return adds.
    void addSheetReturnFollowsTheRing()
    {
        TestEnv env;
        const quint16 port = freePort();
        seedUser(env, port, m_tour.engineUrl());
        // A desktop of its own: which window the window manager hands the
        // keyboard to depends on what ran on it before.
        VirtualDisplay desktop(QProcessEnvironment::systemEnvironment(), QSize(1024, 700), VirtualDisplay::Desktop{true, true});
        QVERIFY2(desktop.problem().isEmpty(), qPrintable(desktop.problem()));
        UiScriptRun::run(env, port,
            {QStringLiteral("choose Engines"), QStringLiteral("find Engine hinzufügen"),
             QStringLiteral("pick Engine hinzufügen=Dienst mit OpenAI-Schnittstelle (externer Anbieter oder anderer Rechner)"),
             // The sheet opens with the keyboard in its name field.
             QStringLiteral("find Hinzufügen"), QStringLiteral("onscreen"), QStringLiteral("focused Name"),
             QStringLiteral("type Name=Testdienst"),
             QStringLiteral("type Adresse=") + m_tour.engineUrl(),
             QStringLiteral("focusring Prüfen"), QStringLiteral("key Prüfen=Space"), 
             QStringLiteral("find antwortet, 4 Modelle, geht ohne Schlüssel (Probe mit gpt-4o-mini)"),
             QStringLiteral("focused Hinzufügen"), QStringLiteral("focusring Hinzufügen"), QStringLiteral("press Return"),
             QStringLiteral("gone Hinzufügen"), QStringLiteral("find Alle Engines"), QStringLiteral("holds Name=Testdienst")},
            150000, {}, &desktop);
    }

    // Columns, fields and titles at each size: the Engines table shares its
    // width with and without the API panel and cuts only what cannot fit, the
    // engine's model uses stay on one line, the occasion editor's fields stop at
    // 600 px, the order's title is whole beside the Parameter panel, and the
    // settings popover of every order page lies on the screen.
    void widthsAtEachSize_data() { firstRunFitsTheScreen_data(); }
    void widthsAtEachSize()
    {
        QFETCH(QString, size);
        TestEnv env;
        const quint16 port = freePort();
        seedUser(env, port, m_tour.engineUrl());
        QStringList steps{QStringLiteral("choose Engines"), QStringLiteral("find Einzelheiten"), QStringLiteral("wait 500")};
        // Without a side panel, then beside the API panel.
        for (const QString &shown : {QStringLiteral("engines"), QStringLiteral("engines-api")})
            steps << QStringLiteral("noscroll Engine-Tabelle") << QStringLiteral("fits Engine-Tabelle")
                  << QStringLiteral("uncut Engine-Tabelle") << QStringLiteral("screen ") + pictures(size) + shown + QStringLiteral(".png")
                  << (shown == u"engines" ? QStringLiteral("choose API einblenden") : QStringLiteral("choose API ausblenden"))
                  << QStringLiteral("wait 300");
        // The service's detail: the one row among the external providers.
        steps << QStringLiteral("click Externe Anbieter (1)") << QStringLiteral("click Einzelheiten")
              << QStringLiteral("find von Tessro nicht nutzbar")
              << QStringLiteral("oneline von Tessro nicht nutzbar") << QStringLiteral("oneline Text generieren")
              << QStringLiteral("screen ") + pictures(size) + QStringLiteral("engine-detail.png")
              << QStringLiteral("click Alle Engines");
        steps << QStringLiteral("choose Anlässe") << QStringLiteral("click text-generate") << QStringLiteral("find Beschreibung");
        for (const QString &field : {QStringLiteral("Name"), QStringLiteral("Beschreibung"), QStringLiteral("Engine"),
                                     QStringLiteral("Modell"), QStringLiteral("System-Anweisung")})
            steps << QStringLiteral("widest ") + field + QStringLiteral("=600");
        steps << QStringLiteral("screen ") + pictures(size) + QStringLiteral("occasion-editor.png")
              << QStringLiteral("click Alle Anlässe");
        steps << QStringLiteral("choose Bild") << QStringLiteral("choose Parameter einblenden")
              << QStringLiteral("click ") + catTitle << QStringLiteral("find Version 2 erzeugen");
        // Beside the Parameter panel on the small screen the title takes a
        // smaller size and a third line rather than shrinking to its first word.
        if (size == u"1024x700")
            steps << QStringLiteral("whole ") + catTitle;
        steps << QStringLiteral("noscroll Bild")
              << QStringLiteral("screen ") + pictures(size) + QStringLiteral("image-order.png");
        for (const auto &[page, prompt] : orderPages)
            steps << QStringLiteral("choose ") + page << QStringLiteral("choose Neuer Auftrag …")
                  << QStringLiteral("click Einstellungen für ") + page << QStringLiteral("find Einstellungsbereich")
                  << QStringLiteral("onscreen") << QStringLiteral("noscroll Einstellungsbereich")
                  << QStringLiteral("screen ") + pictures(size) + QStringLiteral("settings-") + page + QStringLiteral(".png")
                  << QStringLiteral("click Einstellungen für ") + page << QStringLiteral("gone Einstellungsbereich");
        // Without the Parameter panel the settings button stands at the window's right edge.
        steps << QStringLiteral("choose Parameter ausblenden") << QStringLiteral("choose Sprache")
              << QStringLiteral("click Einstellungen für Sprache") << QStringLiteral("find Einstellungsbereich")
              << QStringLiteral("onscreen") << QStringLiteral("screen ") + pictures(size) + QStringLiteral("settings-Sprache-wide.png")
              << QStringLiteral("click Einstellungen für Sprache") << QStringLiteral("gone Einstellungsbereich");
        run(size, env, port, steps);
    }
};

TESSRO_TEST_MAIN(TestWindowLayout)
} // namespace tst_window_layout_e2e
#include "tst_window_layout_e2e.moc"
