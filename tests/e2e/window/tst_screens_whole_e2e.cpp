// Every screen whole on the smallest screen the window supports (1024 × 700)
// and on a desktop's (1440 × 900), with and without the side panels, each an
// X display of its own with a window manager and a tray's panel: the orders
// overview keeps its titles readable and its headers apart, the image viewer
// opens over the window and within the screen and names the picture's real
// size, the version table keeps its columns beside the Parameter panel, a
// long title grows a line rather than being cut, dialogs and sheets show their
// texts whole, buttons keep room round their texts, no scroll bar shows with
// nothing to scroll; and in the setup Return presses the button that shows
// the keyboard's ring.
#include "DesktopTour.h"
#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "UiScriptRun.h"
#include "VirtualDisplay.h"

#include "core/api/text/TextRequest.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QUrl>
#include <QUuid>
#include "TestPrograms.h"

namespace tst_screens_whole_e2e {

using json = nlohmann::ordered_json;

namespace {

// Longer than two lines of an order's headline beside the Parameter panel on a desktop.
const QString longTitle =
    QStringLiteral("Ein Leuchtturm auf einer Klippe im Abendlicht, Möwen über den Wellen und ein Boot auf dem Heimweg");
const QString shortTitle = QStringLiteral("Eine Katze sitzt im Mondlicht auf einem Dach");
const QString textTitle = QStringLiteral("Ein Gedicht über den Herbst");
const QString avahiMessage =
    QStringLiteral("Die Suche im Netz läuft auf diesem Rechner nicht: Der Avahi-Dienst antwortet nicht. Starte ihn "
                   "(„sudo systemctl enable --now avahi-daemon“) und such erneut – oder gib die Adresse unten ein.");

QString uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// A finished first version of an image order, asked for at 1024 × 1024, with
// its file when one is given.
json imageOrder(const QString &prompt, int number, const QString &file = {})
{
    json job{{"id", uuid().toStdString()},
             {"number", number},
             {"prompt", prompt.toStdString()},
             {"width", 1024},
             {"height", 1024},
             {"steps", 4},
             {"guidance", 1},
             {"client", "Tessro"},
             {"version", 1},
             {"kind", "image"},
             {"orderNumber", number},
             {"model", "gpt-image-1"},
             {"engine", "wolke"},
             {"receivedAt", 787000000.0 + number},
             {"startedAt", 787000000.0 + number},
             {"finishedAt", 787000012.5 + number},
             {"state", {{"finished", json::object()}}}};
    if (!file.isEmpty())
        job["fileURL"] = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded).toStdString();
    return job;
}

// A user past the first run who uses a service on another computer for
// every occasion: two image orders (one with a 384 × 384 picture where
// 1024 × 1024 was asked for), a speech order and a text order of two versions.
void seedUser(const TestEnv &env, quint16 port, const QString &engineUrl)
{
    const json engines = wolkeEngines(engineUrl, {"text", "image", "speech", "music"});
    env.seedSettings({{"server.port", port},
                      {"ui.openWindowAtLaunch", true},
                      {"ui.page", "image"},
                      {"ui.panel", "none"},
                      {"onboarding.done", true},
                      {"engines", TestEnv::jsonListValue(engines)}});
    useWolke(wolkeModels());
    QDir().mkpath(env.dataFolder());
    const QString file = env.dataFolder() + QStringLiteral("/leuchtturm.png");
    QImage picture(384, 384, QImage::Format_RGB32);
    picture.fill(QColor(40, 90, 140));
    QVERIFY(picture.save(file));
    json speech = imageOrder(QStringLiteral("Guten Morgen allerseits"), 3);
    speech["kind"] = "speech";
    QFile jobs(env.dataFolder() + QStringLiteral("/jobs.json"));
    QVERIFY(jobs.open(QIODevice::WriteOnly));
    jobs.write(QByteArray::fromStdString(
        json::array({imageOrder(shortTitle, 1), imageOrder(longTitle, 2, file), speech}).dump(2)));
    jobs.close();
    const TextRequest first = finishedText(textTitle, QStringLiteral("Bunte Blätter fallen."), QStringLiteral("gpt-4o-mini"), 3.2);
    TextRequest second = nextVersion(first, QStringLiteral("Die Blätter tanzen."));
    second.regenerated = true;
    writeTextHistory(env, {first, second});
}

// Where the tour leaves its pictures: the build folder's "screenshots/whole/<size>/".
QString pictures(const QString &size) { return tourPictures(QStringLiteral("whole/") + size); }

} // namespace

class TestScreensWhole : public QObject {
    Q_OBJECT

    DesktopTour m_tour;

    VirtualDisplay *display(const QString &size) const { return m_tour.display(size); }

private slots:
    void initTestCase()
    {
        m_tour.start(json::array({{{"id", "gpt-4o-mini"}}, {{"id", "gpt-image-1"}}, {{"id", "tts-1"}}}), "Hi");
    }

    void everyScreenWhole_data() { DesktopTour::sizes(); }
    void everyScreenWhole()
    {
        QFETCH(QString, size);
        TestEnv env;
        const quint16 port = freePort();
        seedUser(env, port, m_tour.engineUrl());
        const QString shots = pictures(size);
        QStringList steps{QStringLiteral("choose Bild"), QStringLiteral("find ") + longTitle};

        // The overview, alone and beside the API panel: headers and cells
        // apart, every title at least 120 px, the orders column's texts whole.
        steps << QStringLiteral("click Übersicht") << QStringLiteral("find Alle auswählen");
        for (const QString &shown : {QStringLiteral("overview"), QStringLiteral("overview-api")})
            steps << QStringLiteral("wait 300") << QStringLiteral("screen ") + shots + shown + QStringLiteral(".png")
                  << QStringLiteral("apart Bild") << QStringLiteral("least Titel=120")
                  << QStringLiteral("uncut Aufträge")
                  << (shown == u"overview" ? QStringLiteral("choose API einblenden") : QStringLiteral("choose API ausblenden"));
        steps << QStringLiteral("click Einzelansicht");

        // The order of the long title beside the Parameter panel: whole, on more lines of a smaller size if need be.
        steps << QStringLiteral("click ") + longTitle << QStringLiteral("choose Parameter einblenden")
              << QStringLiteral("find Version 2 erzeugen") << QStringLiteral("wait 300")
              << QStringLiteral("screen ") + shots + QStringLiteral("long-title.png")
              << QStringLiteral("whole ") + longTitle << QStringLiteral("apart Bild") << QStringLiteral("noscroll Bild");

        // The viewer: over the window, within the screen, with the picture's own size.
        steps << QStringLiteral("click Klicken: im eigenen Fenster groß anzeigen, mit Zoom") << QStringLiteral("find Teilen")
              << QStringLiteral("wait 300") << QStringLiteral("screen ") + shots + QStringLiteral("viewer.png")
              << QStringLiteral("over Version 1") << QStringLiteral("onscreen")
              << QStringLiteral("shows ") + longTitle + QStringLiteral(" · 384 × 384") << QStringLiteral("close Version 1")
              << QStringLiteral("gone Teilen");

        // The Text page's version table beside the Parameter panel keeps its
        // change column readable and its duration.
        steps << QStringLiteral("choose Text") << QStringLiteral("click ") + textTitle << QStringLiteral("find Alle anhaken")
              << QStringLiteral("wait 300") << QStringLiteral("screen ") + shots + QStringLiteral("text-versions.png")
              << QStringLiteral("apart Text") << QStringLiteral("least Änderung=120")
              << QStringLiteral("least Dauer=40") << QStringLiteral("somewhere ^3,2 s$") << QStringLiteral("noscroll Text");
        // The other pages' Parameter panels hold their content within their width too.
        for (const QString &page : {QStringLiteral("Sprache"), QStringLiteral("Musik")})
            steps << QStringLiteral("choose ") + page << QStringLiteral("wait 300")
                  << QStringLiteral("screen ") + shots + QStringLiteral("parameter-") + page + QStringLiteral(".png")
                  << QStringLiteral("noscroll ") + page << QStringLiteral("apart ") + page;
        steps << QStringLiteral("choose Parameter ausblenden");

        // The Engines table, alone and beside the API panel: at most one
        // column cuts its texts (what does not fit gives way), the chevrons
        // stand in one line.
        steps << QStringLiteral("choose Engines") << QStringLiteral("find Engine hinzufügen") << QStringLiteral("wait 300")
              << QStringLiteral("screen ") + shots + QStringLiteral("engines.png") << QStringLiteral("cuts Engine-Tabelle=1")
              << QStringLiteral("aligned Einzelheiten") << QStringLiteral("choose API einblenden")
              << QStringLiteral("wait 300") << QStringLiteral("screen ") + shots + QStringLiteral("engines-api.png")
              << QStringLiteral("cuts Engine-Tabelle=1") << QStringLiteral("noscroll Engine-Tabelle")
              << QStringLiteral("aligned Einzelheiten")
              << QStringLiteral("choose API ausblenden");

        // The pairing sheet with the message that the search cannot run: whole,
        // apart from the sheet's hint, its command on one line.
        steps << QStringLiteral("pick Engine hinzufügen=Tessro auf einem anderen Rechner koppeln …")
              << QStringLiteral("click Im Netz suchen") << QStringLiteral("find ") + avahiMessage
              << QStringLiteral("wait 300") << QStringLiteral("screen ") + shots + QStringLiteral("pairing.png")
              << QStringLiteral("onscreen") << QStringLiteral("apart Tessro auf einem anderen Rechner koppeln")
              << QStringLiteral("nobars Tessro auf einem anderen Rechner koppeln")
              << QStringLiteral("unbroken „sudo systemctl enable --now avahi-daemon“") << QStringLiteral("click Fertig")
              << QStringLiteral("gone Im Netz suchen");

        // The add sheet's primary button keeps room round its text.
        steps << QStringLiteral("pick Engine hinzufügen=Dienst mit OpenAI-Schnittstelle (externer Anbieter oder anderer Rechner)")
              << QStringLiteral("find Hinzufügen") << QStringLiteral("padded Hinzufügen=12") << QStringLiteral("click Abbrechen")
              << QStringLiteral("gone Hinzufügen");

        // The monitor panel and a call's detail show no scroll bar with nothing to scroll.
        steps << QStringLiteral("choose Auslastung einblenden") << QStringLiteral("find Auslastung")
              << QStringLiteral("wait 500") << QStringLiteral("screen ") + shots + QStringLiteral("monitor.png")
              << QStringLiteral("idlebars Auslastung")
              << QStringLiteral("choose Protokoll") << QStringLiteral("find Leeren …") << QStringLiteral("dblclick Protokoll=0")
              << QStringLiteral("find Schließen") << QStringLiteral("wait 300")
              << QStringLiteral("screen ") + shots + QStringLiteral("call-detail.png") << QStringLiteral("idlebars Anfrage")
              << QStringLiteral("onscreen")
              << QStringLiteral("click Schließen") << QStringLiteral("gone Schließen");

        // The uninstall question: its note whole, nothing on anything else, on the screen.
        steps << QStringLiteral("choose Tessro deinstallieren …") << QStringLiteral("find Tessro deinstallieren?")
              << QStringLiteral("wait 300") << QStringLiteral("screen ") + shots + QStringLiteral("uninstall.png")
              << QStringLiteral("onscreen") << QStringLiteral("apart Tessro deinstallieren?") << QStringLiteral("click Abbrechen")
              << QStringLiteral("gone Tessro deinstallieren?");

        UiScriptRun::run(env, port, steps, 200000, [port] {
            httpRequest(port, "POST", "/v1/chat/completions",
                        R"({"model":"text-generate","messages":[{"role":"user","content":"Hallo"}]})",
                        {{"Content-Type", "application/json"}});
        }, display(size));
    }

    // Return presses the button whose ring shows: on the welcome view and on
    // each of the wizard's buttons, "Zurück" and the skip link included.
    void returnPressesTheRingedButton()
    {
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});
        UiScriptRun::run(env, port,
                         {QStringLiteral("find Einrichtung starten"), QStringLiteral("padded Einrichtung starten=12"),
                          QStringLiteral("focusring Einrichtung starten"), QStringLiteral("press Return"),
                          QStringLiteral("find Abbrechen – selbst einrichten"), QStringLiteral("missing Zurück"),
                          QStringLiteral("focusring Weiter"), QStringLiteral("press Return"),
                          QStringLiteral("find Zurück"),
                          QStringLiteral("focusring Zurück"), QStringLiteral("press Return"),
                          QStringLiteral("gone Zurück"),
                          QStringLiteral("focusring Abbrechen – selbst einrichten"), QStringLiteral("press Return"),
                          QStringLiteral("gone Abbrechen – selbst einrichten"), QStringLiteral("gone Weiter")},
                         150000, {}, display(QStringLiteral("1024x700")));
        // On the welcome view the ring on "Selbst einrichten" skips the setup.
        TestEnv fresh;
        const quint16 again = freePort();
        fresh.seedSettings({{"server.port", again}});
        UiScriptRun::run(fresh, again,
                         {QStringLiteral("find Einrichtung starten"), QStringLiteral("focusring Selbst einrichten"),
                          QStringLiteral("press Return"), QStringLiteral("gone Einrichtung starten"),
                          QStringLiteral("missing Abbrechen – selbst einrichten")},
                         150000, {}, display(QStringLiteral("1024x700")));
    }
};

TESSRO_TEST_MAIN(TestScreensWhole)
} // namespace tst_screens_whole_e2e
#include "tst_screens_whole_e2e.moc"
