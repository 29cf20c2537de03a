// The window's smaller screens as a user past the first run meets them, with
// nothing installed, on a desktop's screen (1440 × 900) and on the smallest
// the window supports (1024 × 700), each an X display with a window manager
// and a tray's panel: the monitor side panel colours its core bars as the
// Auslastung page does and says what the colours mean; the setup wizard as
// a page shows where the keyboard is on its steps and Return presses that
// step; its Engines step lists the recommended Ollama first; the factory
// reset and uninstall questions say that nothing is installed yet rather
// than "0 Bytes".
#include "DesktopTour.h"
#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "UiScriptRun.h"
#include "VirtualDisplay.h"

#include <QTest>
#include "TestPrograms.h"

namespace tst_window_edges_e2e {

using json = nlohmann::ordered_json;

namespace {

// Where the tour leaves its pictures: the build folder's "screenshots/edges/<size>/".
QString pictures(const QString &size) { return tourPictures(QStringLiteral("edges/") + size); }

const QString enginesStep =
    QStringLiteral("Engines sind die Programme, die die Modelle ausführen. Die angehakten installiert Tessro am Ende mit "
                   "„Einrichten und laden“. Für Text genügt Ollama oder LM Studio; was „optional“ heißt, brauchst du nur "
                   "für etwas Bestimmtes.");

} // namespace

class TestWindowEdgesE2E : public QObject {
    Q_OBJECT

    DesktopTour m_tour;

    // The steps on the display of `size`, for a user past the first run who
    // installed nothing: no engine, no model, no pictures.
    void run(const QString &size, const QStringList &steps)
    {
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port},
                          {"ui.openWindowAtLaunch", true},
                          {"ui.page", "text"},
                          {"ui.panel", "none"},
                          {"onboarding.done", true}});
        UiScriptRun::run(env, port, steps, 150000, {}, m_tour.display(size));
    }

private slots:
    void initTestCase() { m_tour.start(json::array({{{"id", "gpt-4o-mini"}}}), "Hallo"); }
    void cleanupTestCase() { UiScriptRun::clearOutside(); }
    void init() { DesktopTour::localTextNowhere(); }
    void cleanup() { DesktopTour::localTextBack(); }

    // The monitor side panel: under its core bars the legend of their load
    // colours, whole within the panel, as under the Auslastung page's bars.
    void monitorPanelExplainsItsBars_data() { DesktopTour::sizes(); }
    void monitorPanelExplainsItsBars()
    {
        QFETCH(QString, size);
        run(size, {QStringLiteral("choose Auslastung einblenden"), QStringLiteral("find Prozessorkerne"),
                   QStringLiteral("find gut (unter 70 %)"), QStringLiteral("find knapp (ab 70 %)"),
                   QStringLiteral("find überlastet (ab 90 %)"), QStringLiteral("oneline gut (unter 70 %)"),
                   QStringLiteral("oneline knapp (ab 70 %)"), QStringLiteral("oneline überlastet (ab 90 %)"),
                   QStringLiteral("uncut Auslastung"), QStringLiteral("wait 300"),
                   QStringLiteral("screen ") + pictures(size) + QStringLiteral("monitor-panel.png")});
    }

    // The wizard as a page, by keyboard: opened, it puts the focus on the
    // step's first field, not unseen on a step's row, and Return goes on from
    // there; a step's row that Tab reaches shows its ring, and Return presses
    // it (back to "Dieser Rechner" from the Engines step, not on to the next
    // step). The Engines step lists the recommended Ollama first.
    void wizardPageByKeyboard_data() { DesktopTour::sizes(); }
    void wizardPageByKeyboard()
    {
        QFETCH(QString, size);
        const QString shots = pictures(size);
        run(size, {QStringLiteral("choose Einrichtungsassistent …"), QStringLiteral("find Schritte"),
                   QStringLiteral("find Das kann dieser Rechner"), QStringLiteral("focused Name"),
                   QStringLiteral("press Return"), QStringLiteral("find ") + enginesStep, QStringLiteral("find empfohlen"),
                   QStringLiteral("wait 300"), QStringLiteral("screen ") + shots + QStringLiteral("wizard-engines.png"),
                   QStringLiteral("focusring Dieser Rechner"), QStringLiteral("focused Dieser Rechner"),
                   QStringLiteral("screen ") + shots + QStringLiteral("wizard-ring.png"), QStringLiteral("press Return"),
                   QStringLiteral("gone ") + enginesStep, QStringLiteral("find Das kann dieser Rechner"),
                   QStringLiteral("missing Weitere Modelle …"),
                   // On the current step the ring shows too, and Return keeps the step.
                   QStringLiteral("focusring Dieser Rechner"), QStringLiteral("press Return"), QStringLiteral("wait 300"),
                   QStringLiteral("find Das kann dieser Rechner"), QStringLiteral("missing ") + enginesStep});
    }

    // With nothing installed, the factory reset's and the uninstall's boxes
    // say so, and the texts take the dialog's width.
    void resetQuestionsWithNothingInstalled_data() { DesktopTour::sizes(); }
    void resetQuestionsWithNothingInstalled()
    {
        QFETCH(QString, size);
        const QString shots = pictures(size);
        QStringList steps;
        for (const QString &item : {QStringLiteral("Auf Werkseinstellungen zurücksetzen …"), QStringLiteral("Tessro deinstallieren …")}) {
            const QString picture = item.startsWith(u'A') ? QStringLiteral("reset.png") : QStringLiteral("uninstall.png");
            steps << QStringLiteral("choose ") + item << QStringLiteral("find Engines und Modelle (noch keine installiert)")
                  << QStringLiteral("find Meine Bilder, Tondateien und Texte (noch keine)")
                  << QStringLiteral("nowhere \\(0 Bytes\\)|richtet der Assistent sie neu ein") << QStringLiteral("wait 300")
                  << QStringLiteral("onscreen") << QStringLiteral("framed") << QStringLiteral("screen ") + shots + picture
                  << QStringLiteral("click Abbrechen") << QStringLiteral("gone Engines und Modelle (noch keine installiert)");
        }
        run(size, steps);
    }
};

TESSRO_TEST_MAIN(TestWindowEdgesE2E)
} // namespace tst_window_edges_e2e
#include "tst_window_edges_e2e.moc"
