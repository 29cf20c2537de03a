// A new Linux user's window, as shipped: fresh folders, nothing installed or
// running, the welcome view left with "Selbst einrichten". Every order page
// says in one line why it cannot work yet and what gives that work here (text
// and music: the program to install on the Engines page), with a link to the
// page that fixes it; no banner, hint or composer names a
// program or step that cannot exist on this system; the Engines page counts
// no such engine as ready, and the service page asks for nothing it cannot use.
#include "FakeEngineServer.h"
#include "TestEnv.h"
#include "UiScriptRun.h"

#include <QTest>
#include "TestPrograms.h"

namespace tst_first_hints_binary {

namespace {

// What no order page of a new user may offer or promise: the other
// platform's engines and services, the installer script, the wizard as a menu
// path to a fix. (The occasions' shipped models still name theirs in the
// options' summary until an engine that runs here takes them over.)
const QString absentHere = QStringLiteral(
    "nowhere Tessro Text|oMLX|mlx-audio|Stable Audio|Audiodienst|install\\.sh|„Einrichtungsassistent|Python für Ton fehlt"
    "|startet beim ersten Auftrag");

const QString addService = QStringLiteral(" kommt hier von einem Dienst oder einem anderen Rechner: auf der Seite „Engines“ "
                                          "mit „Engine hinzufügen“ eintragen.");

// The steps that open an order page from the View menu and find its one line.
QStringList orderPage(const QString &menu, const QString &hint)
{
    return {QStringLiteral("choose ") + menu, QStringLiteral("find ") + hint, QStringLiteral("find Engine hinzufügen …"), absentHere};
}

} // namespace

class TestFirstHintsBinary : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_nothing.listen());  // every route answers 404
        UiScriptRun::pointOutsideAt(m_nothing.baseUrl());
    }
    void cleanupTestCase() { UiScriptRun::clearOutside(); }

    void everyPageLeadsToWhatWorksHere()
    {
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});
        QStringList steps{QStringLiteral("click Selbst einrichten")};
        // Text and music default to the programs a Linux user installs here: the hint leads to their rows.
        steps << QStringLiteral("choose Text")
              << QStringLiteral("find Für Text gibt es hier noch keine Engine. Text kommt hier von Ollama, LM Studio, einem Dienst oder einem anderen Rechner: auf der Seite „Engines“ installieren oder mit „Engine hinzufügen“ eintragen.")
              << QStringLiteral("find Engines …") << absentHere
              << orderPage(QStringLiteral("Bild"), QStringLiteral("Für Bilder gibt es hier noch keine Engine. Bilder kommen hier von "
                                                                   "einem Dienst oder einem anderen Rechner: auf der Seite "
                                                                   "„Engines“ mit „Engine hinzufügen“ eintragen."))
              << orderPage(QStringLiteral("Sprache"),
                           QStringLiteral("Für Sprache gibt es hier noch keine Engine. Sprache") + addService)
              << QStringLiteral("choose Musik")
              << QStringLiteral("find Für Musik gibt es hier noch keine Engine. Musik kommt hier von ACE-Step, einem Dienst oder einem anderen Rechner: auf der Seite „Engines“ installieren oder mit „Engine hinzufügen“ eintragen.")
              << QStringLiteral("find Engines …") << absentHere;
        // The link leads to the page that adds an engine.
        steps << QStringLiteral("choose Bild") << QStringLiteral("click Engine hinzufügen …") << QStringLiteral("find Alle prüfen")
              // Nothing is ready here: the engines of the other platform are not counted as such.
              << QStringLiteral("find Bereit (0)") << QStringLiteral("nowhere braucht Aufmerksamkeit")
              << QStringLiteral("nowhere install\\.sh|„Einrichtungsassistent|startet beim ersten Auftrag")
              << QStringLiteral("choose Dienst (Port, Adressen)") << QStringLiteral("find Beim Anmelden starten")
              << QStringLiteral("nowhere Tessro Text|install\\.sh|„Einrichtungsassistent|Bildmodell|Audiodienst|Python für Ton");
        UiScriptRun::run(env, port, steps);
    }

private:
    FakeEngineServer m_nothing;
};

TESSRO_TEST_MAIN(TestFirstHintsBinary)
} // namespace tst_first_hints_binary
#include "tst_first_hints_binary.moc"
