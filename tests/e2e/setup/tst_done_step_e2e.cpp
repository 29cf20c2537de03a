// The wizard with the real binary, from fresh folders and the fakes at the
// real programs' addresses, with a recommendation list loaded earlier (so the
// plan is the same on every computer): the done step says one thing per
// paragraph, advises only what can be done from there, and counts image
// reading as ready only with a model that reads images; the "Dieser Rechner"
// step warns when text and music together are tight, on Linux too.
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
#include <cmath>
#include "TestPrograms.h"

namespace tst_done_step_e2e {

using json = nlohmann::ordered_json;

namespace {

// The memory models may use on this computer, as Tessro measures it: three
// quarters of /proc/meminfo's total, in whole decimal gigabytes.
qint64 usableGB()
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("MemTotal:"))
            return qint64(std::floor(line.mid(9).trimmed().split(' ').first().toDouble() * 1024.0 / 1e9 * 0.75));
    return 0;
}

// A recommendation list loaded earlier (newer than the built-in one): one
// tier whose text model is Qwen 3.5 2B (qwen3.5:2b in Ollama), with music
// or not, and music's peak memory as given.
void seedList(const TestEnv &env, bool music, double musicPeakGB)
{
    const json list = {
        {"updated", "2026-12-01"},
        {"imagePeakGB", 13},
        {"musicPeakGB", musicPeakGB},
        {"tiers", json::array({{{"minMemoryGB", 0},
                                {"text", "qwen/qwen3.5-2b"},
                                {"parallel", 1},
                                {"image", false},
                                {"music", music},
                                {"note", "Eine Stufe für den Test."}}})},
        {"textModels", json::array({{{"key", "qwen/qwen3.5-2b"},
                                     {"label", "Qwen 3.5 2B"},
                                     {"repo", "lmstudio-community/Qwen3.5-2B-MLX-4bit"},
                                     {"gb", 1.8},
                                     {"license", "Apache 2.0"},
                                     {"vision", true},
                                     {"note", "Klein und schnell, liest auch Bilder."}}})}};
    QDir().mkpath(env.dataFolder());
    QFile file(env.dataFolder() + QStringLiteral("/recommendations.json"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(list.dump(2)));
}

// The banner's, the Anlässe page's and the API's words for a kind of work without an engine.
const QString noImageEngine = QStringLiteral(
    "Für Bilder gibt es hier noch keine Engine. Bilder kommen hier von einem Dienst oder einem anderen Rechner: auf der "
    "Seite „Engines“ mit „Engine hinzufügen“ eintragen.");
const QString noSpeechEngine = QStringLiteral(
    "Für Sprache gibt es hier noch keine Engine. Sprache kommt hier von einem Dienst oder einem anderen Rechner: auf der "
    "Seite „Engines“ mit „Engine hinzufügen“ eintragen.");
const QString noMusicEngine = QStringLiteral(
    "Für Musik gibt es hier noch keine Engine. Musik kommt hier von ACE-Step, einem Dienst oder einem anderen Rechner: "
    "auf der Seite „Engines“ installieren oder mit „Engine hinzufügen“ eintragen.");

} // namespace

class TestDoneStepE2E : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_fixture.initTestCase(); }
    void cleanupTestCase() { m_fixture.cleanupTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    // Offline, the install of Ollama fails: once the setup ran (the steps are
    // closed), the done step says the failure in the header's own sentence,
    // counting Ollama's failure once (the text model is missing for it), then
    // each matter in a paragraph of its own: what failed and why with what
    // else to do, and each kind of work still without an engine in the
    // window's words for it, pointing to the Engines page, never to a step.
    // The text model's row waits for Ollama: Ollama's row alone shows the
    // error in red and "Erneut versuchen". At a desktop's size and the
    // smallest.
    void offlineEachMatterHasItsParagraph()
    {
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});
        seedList(env, false, 26);
        const QString archive = m_fixture.nothing.baseUrl() + QStringLiteral("/ollama.tgz");
        qputenv("TESSRO_OLLAMA_DOWNLOAD_URL", archive.toUtf8());
        const QByteArray nothing = m_fixture.nothing.baseUrl().toUtf8();
        const auto restore = qScopeGuard([nothing] { qputenv("TESSRO_OLLAMA_DOWNLOAD_URL", nothing); });
        const QString pictures = QCoreApplication::applicationDirPath() + QStringLiteral("/offline-done-");
        const QString failed = QStringLiteral("Ollama ließ sich nicht installieren (Der Download von %1 scheiterte: HTTP "
                                              "404), daher fehlt auch qwen3.5:2b. Ollama lässt sich auch selbst "
                                              "installieren; Tessro findet es, sobald es läuft.")
                                   .arg(archive);
        UiScriptRun::run(env, port,
                         {"click Einrichtung starten", "click Weiter", "find empfohlen", "click Weiter", "find qwen3.5:2b",
                          "click Weiter", "click Weiter", "find Bereit zum Einrichten", "click Einrichten und laden",
                          "find Nicht eingerichtet",
                          "find Eines hat nicht geklappt – siehe unten, dort lässt es sich erneut versuchen.",
                          "nowhere Dinge haben nicht geklappt", "find wartet auf Ollama",
                          // The error once in a row of its own (the paragraph quotes it in brackets).
                          "once scheiterte: HTTP 404.",
                          "find " + failed, "find " + noImageEngine, "find " + noSpeechEngine,
                          "find Für Spracherkennung gibt es hier noch keine Engine. Spracherkennung kommt hier von einem "
                          "Dienst oder einem anderen Rechner: auf der Seite „Engines“ mit „Engine hinzufügen“ eintragen.",
                          "find " + noMusicEngine, "nowhere im Schritt|anhaken|Fast fertig|^Bereit:",
                          // Text has no paragraph of its own: Ollama's failure says what to do.
                          "nowhere ^Für Text gibt es", "find Erneut versuchen", "size 1440x900", "wait 300",
                          "shot " + pictures + "1440", "size 1024x700", "wait 300", "shot " + pictures + "1024"});
    }

    // An Ollama found running whose model reads no images (its /api/show
    // lists no vision): the Modelle step calls it text only, and the done
    // step does too: text is ready, image reading is not, and it says how to
    // get a model for it.
    void aModelThatReadsNoImagesLeavesImageReadingNotReady()
    {
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});
        seedList(env, false, 26);
        const QString models = env.root() + QStringLiteral("/ollama-models");
        writeFile(models, "llama3.2:3b\n");
        HandStartedOllama ollama(m_fixture.ollamaPort, models);
        UiScriptRun::run(env, port,
                         {"click Einrichtung starten", "click Weiter", "find gefunden – läuft", "click Weiter",
                          "find Text generieren · schon in Ollama – Text nutzt dieses Modell", "click Weiter",
                          "click Weiter", "find Noch nicht alles bereit", "find Bereit: Text generieren.",
                          "find Für „Bild erkennen“ hat Ollama noch kein Modell, das Bilder liest – auf der Seite "
                          "„Engines“ bei Ollama mit „Modell laden“ eines laden; Tessro nimmt es dann dafür.",
                          "find " + noImageEngine, "find " + noMusicEngine, "nowhere Bereit: .*Bild erkennen|anhaken"});
    }

    // An Ollama started by hand that answers only after the wizard's search
    // (a busy computer): the wizard ticks Ollama for install at first; once
    // the watch finds it running, the Engines step lists it as found and the
    // done step offers nothing to install or load: it holds a model of its
    // own, which text uses.
    void anOllamaThatAnswersLateIsNotInstalledAgain()
    {
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});
        seedList(env, false, 26);
        const QString models = env.root() + QStringLiteral("/ollama-models");
        writeFile(models, "llama3.2:3b\n");
        HandStartedOllama ollama(m_fixture.ollamaPort, models, {.serveDelay = 15, .waitUntilServing = false});
        const QString pictures = QCoreApplication::applicationDirPath() + QStringLiteral("/late-ollama-");
        UiScriptRun::run(env, port,
                         {"click Einrichtung starten", "click Weiter", "find empfohlen", "nowhere gefunden – läuft",
                          // Past the search: Ollama is ticked for install.
                          "click Weiter", "click Zurück", "find gefunden – läuft", "shot " + pictures + "engines",
                          "click Weiter", "find Text generieren · schon in Ollama – Text nutzt dieses Modell",
                          "click Weiter", "click Weiter", "find Bereit: Text generieren.", "shot " + pictures + "done",
                          "nowhere Einrichten und laden|Bereit zum Einrichten|wird installiert|Ollama installieren"},
                         200000);
    }

    // A tier with music whose peak, beside the text model's need, passes the
    // usable memory: "Dieser Rechner" warns that it gets tight while a piece
    // is made, also here where ACE-Step makes music and pictures come from
    // elsewhere; just within it, the text model's own note stands.
    void theMemoryRowWarnsWhenTextAndMusicAreTight_data()
    {
        QTest::addColumn<double>("beyond");  // music's peak + the text model's need − the usable memory
        QTest::addColumn<bool>("warned");
        QTest::newRow("just over") << 0.1 << true;
        QTest::newRow("just under") << -0.1 << false;
    }
    void theMemoryRowWarnsWhenTextAndMusicAreTight()
    {
        QFETCH(double, beyond);
        QFETCH(bool, warned);
        const qint64 usable = usableGB();
        const double need = 1.15 * 1.8 + 1.5;  // Qwen 3.5 2B with one slot
        if (double(usable) < need + 1)
            QSKIP("too little memory here for the text model");
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});
        seedList(env, true, double(usable) - need + beyond);
        const QString tight = QStringLiteral("Text und Musik zugleich passen nicht ganz in den Speicher – während ein "
                                             "Stück entsteht, wird es knapp\\.");
        const QString row = QStringLiteral("^Bis zu %1 GB davon kann Tessro für Modelle nutzen\\. ").arg(usable);
        UiScriptRun::run(env, port,
                         {"click Einrichtung starten", "find Dieser Rechner",
                          "somewhere " + row + (warned ? tight : QStringLiteral("Klein und schnell, liest auch Bilder\\.")) + "$",
                          warned ? "nowhere Klein und schnell, liest auch Bilder" : "nowhere " + tight});
    }

private:
    FirstRunFixture m_fixture;
};

TESSRO_TEST_GUILESS_MAIN(TestDoneStepE2E)
} // namespace tst_done_step_e2e
#include "tst_done_step_e2e.moc"
