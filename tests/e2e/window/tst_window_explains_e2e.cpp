// What the window says explains itself and holds for the state it names, as
// a Linux user sees it: the built binary on an X display of 1024 × 700 with a
// window manager, driven through TESSRO_UI_SCRIPT. The Musik form promises no
// start without an engine; the core bars of the Auslastung page say what
// their colours mean; a speech version that played by itself reads 0:00
// before its length again; "Wer gerade" names a client once with its purposes
// under it, each saying that it is one; the Dienst page's six examples stay
// on one line beside a side panel; and a missing ffmpeg names what a Linux
// user can do.
#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "TestPcm.h"
#include "UiScriptRun.h"
#include "VirtualDisplay.h"

#include "core/config/AppClient.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QUuid>
#include <atomic>
#include "TestPrograms.h"

namespace tst_window_explains_e2e {

using json = nlohmann::ordered_json;
using Answer = FakeEngineServer::Answer;
using Request = FakeEngineServer::Request;

namespace {

const QString notesKey = QStringLiteral("tsr_notizblock00000000000000000000000000");
const QByteArray bearer = "Bearer tsr_notizblock00000000000000000000000000";

// A user past the first run with one client application ("Notizblock") and,
// when given, a remote service that speaks.
void seedUser(const TestEnv &env, quint16 port, const QString &speechUrl = {})
{
    json settings{{"server.port", port}, {"ui.openWindowAtLaunch", true}, {"onboarding.done", true}};
    if (!speechUrl.isEmpty())
        settings["engines"] = TestEnv::jsonListValue(json::array({{{"id", "wolke"},
                                                                   {"name", "Wolke"},
                                                                   {"kind", "cloud"},
                                                                   {"key", "sk-test"},
                                                                   {"manualOccasions", {"speech"}},
                                                                   {"baseURL", speechUrl.toStdString()}}}));
    env.seedSettings(settings);
    if (!speechUrl.isEmpty()) {
        QList<Role> roles = Settings::roles();
        for (Role &role : roles)
            if (role.name == u"speech-generate") {
                role.engine = QStringLiteral("wolke");
                role.model = QStringLiteral("tts-1");
            }
        QVERIFY(Settings::saveRoles(roles));
    }
    AppClient notes;
    notes.id = QUuid::createUuid();
    notes.name = QStringLiteral("Notizblock");
    notes.key = notesKey;
    QVERIFY(Settings::saveClients({notes}));
}

// A remote OpenAI-compatible service that speaks through a chat with audio output.
void serveSpeech(FakeEngineServer &service)
{
    service.setModels(json::array({{{"id", "tts-1"}, {"output_modalities", {"audio"}}, {"description", "text-to-speech"}}}));
    service.setHandler("POST", "/v1/chat/completions", [](const Request &) {
        return Answer::json({{"choices", json::array({{{"message", {{"audio", {{"data", pcmSecond().toBase64().toStdString()}}}}}}})}});
    });
}

// Where the tour leaves its pictures: the build folder's "screenshots/explains".
QString shots()
{
    QDir dir(QCoreApplication::applicationDirPath());
    while (!dir.exists(QStringLiteral("CMakeCache.txt")) && dir.cdUp()) {
    }
    return dir.absoluteFilePath(QStringLiteral("screenshots/explains/"));
}

} // namespace

class TestWindowExplains : public QObject {
    Q_OBJECT

    FakeEngineServer m_nothing;
    std::unique_ptr<VirtualDisplay> m_small;

    void run(const TestEnv &env, quint16 port, const QStringList &steps, const std::function<void()> &meanwhile = {})
    {
        UiScriptRun::run(env, port, steps, 150000, meanwhile, m_small.get());
    }

private slots:
    void initTestCase()
    {
        m_small = std::make_unique<VirtualDisplay>(QProcessEnvironment::systemEnvironment(), QSize(1024, 700),
                                                   VirtualDisplay::Desktop{true, false});
        QVERIFY2(m_small->problem().isEmpty(), qPrintable(m_small->problem()));
        QVERIFY(m_nothing.listen());  // every route answers 404
        UiScriptRun::pointOutsideAt(m_nothing.baseUrl());
    }
    void cleanupTestCase() { UiScriptRun::clearOutside(); }

    // No music engine yet (ACE-Step not installed): the banner says so and
    // how to get one; the form under it promises no start.
    void musicFormPromisesNoStartWithoutAnEngine()
    {
        TestEnv env;
        const quint16 port = freePort();
        seedUser(env, port);
        run(env, port,
            {QStringLiteral("choose Musik"), QStringLiteral("find Was für Musik soll entstehen?"),
             QStringLiteral("somewhere ^Für Musik gibt es hier noch keine Engine\\."), QStringLiteral("wait 500"),
             QStringLiteral("nowhere Der erste Auftrag startet"),
             QStringLiteral("screen ") + shots() + QStringLiteral("musik.png")});
    }

    // The Auslastung page's core bars have a legend of their colours and a
    // note of what a bar is.
    void coreBarsSayWhatTheirColoursMean()
    {
        TestEnv env;
        const quint16 port = freePort();
        seedUser(env, port);
        run(env, port,
            {QStringLiteral("choose Auslastung"), QStringLiteral("find Prozessorkerne"),
             QStringLiteral("find gut (unter 70 %)"), QStringLiteral("find knapp (ab 70 %)"),
             QStringLiteral("find überlastet (ab 90 %)"),
             QStringLiteral("somewhere ^Ein Balken je Kern, so hoch wie seine Auslastung\\."),
             QStringLiteral("screen ") + shots() + QStringLiteral("auslastung.png")});
    }

    // Beside the API panel at 1024 px the Dienst page's six examples stand on
    // one line, also with the last one chosen, and the page does not scroll
    // sideways.
    void serviceExamplesStayOnOneLine()
    {
        TestEnv env;
        const quint16 port = freePort();
        seedUser(env, port);
        const QString all = QStringLiteral("Text generieren | Bild generieren | Bild erkennen | Sprache generieren | "
                                           "Sprache erkennen | Musik generieren");
        run(env, port,
            {QStringLiteral("choose Dienst (Port, Adressen)"), QStringLiteral("choose API einblenden"),
             QStringLiteral("find Wer gerade"), QStringLiteral("wait 500"), QStringLiteral("onerow ") + all,
             QStringLiteral("noscroll Dienst"), QStringLiteral("click Musik generieren"),
             QStringLiteral("somewhere ^POST http://.*/music/generate"), QStringLiteral("onerow ") + all,
             QStringLiteral("screen ") + shots() + QStringLiteral("dienst-api.png")});
    }

    // "Wer gerade": the client application is named once, its three purposes
    // and its calls without one under it, each line saying what it is.
    void purposesStandUnderTheirClient()
    {
        TestEnv env;
        const quint16 port = freePort();
        seedUser(env, port);
        QThreadPool pool;
        run(env, port,
            {QStringLiteral("choose API einblenden"), QStringLiteral("find Zweck: Zusammenfassen"),
             QStringLiteral("find Zweck: Übersetzen"), QStringLiteral("find Zweck: Rechtschreibung"),
             QStringLiteral("find ohne Zweck"), QStringLiteral("wait 300"),
             QStringLiteral("screen ") + shots() + QStringLiteral("wer-gerade.png")},
            [&] {
                pool.start([port] {
                    const QByteArray body = R"({"messages":[{"role":"user","content":"Hallo"}]})";
                    for (const QByteArray &purpose : {QByteArray("Zusammenfassen"), QByteArray("Übersetzen"),
                                                     QByteArray("Rechtschreibung"), QByteArray()}) {
                        QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"},
                                                                    {"Authorization", bearer}};
                        if (!purpose.isEmpty())
                            headers.append({"X-Tessro-Purpose", purpose});
                        httpRequest(port, "POST", "/v1/chat/completions", body, headers, 30000);
                    }
                });
            });
        pool.waitForDone();
    }

    // A speech version made again plays by itself where no sound is heard;
    // played to its end it reads 0:00 before its length, as one not played.
    void newVersionReadsZeroBeforeItsLength()
    {
        TestEnv env;
        FakeEngineServer service;
        QVERIFY(service.listen());
        serveSpeech(service);
        const quint16 port = freePort();
        seedUser(env, port, service.baseUrl() + QStringLiteral("/v1"));
        run(env, port,
            {QStringLiteral("choose Sprache"), QStringLiteral("type Was soll gesprochen werden?=Guten Morgen allerseits"),
             QStringLiteral("click Erstellen"), QStringLiteral("find Version 1 von 1"), QStringLiteral("find Abspielen"),
             QStringLiteral("click Neu generieren"), QStringLiteral("find Version 2 von 2"),
             // It played by itself for its one second, and more.
             QStringLiteral("find Abspielen"), QStringLiteral("wait 3000"), QStringLiteral("find Abspielen"),
             QStringLiteral("find 0:00"), QStringLiteral("screen ") + shots() + QStringLiteral("sprache-v2.png")});
    }

    // A client asks for speech as mp3 where ffmpeg is missing: the refusal
    // says what a Linux user can do, nothing of the audio service.
    void missingFfmpegSaysWhatCanBeDone()
    {
        TestEnv env;
        FakeEngineServer service;
        QVERIFY(service.listen());
        serveSpeech(service);
        const quint16 port = freePort();
        seedUser(env, port, service.baseUrl() + QStringLiteral("/v1"));
        QTemporaryDir noPrograms;
        QProcessEnvironment environment = env.environment();
        environment.insert(QStringLiteral("PATH"), noPrograms.path());  // no ffmpeg anywhere
        TessroProcess tessro(env);
        tessro.setEnvironment(environment);
        QVERIFY2(tessro.start(port), tessro.output().constData());
        // Asked from a thread of its own: the fake service answers on this one.
        HttpExchange answer;
        std::atomic_bool done = false;
        clientThreads()->start([&] {
            answer = httpRequest(port, "POST", "/v1/audio/speech", R"({"model":"tts-1","input":"Hallo","response_format":"mp3"})",
                                 {{"Content-Type", "application/json"}, {"Authorization", bearer}}, 60000);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 70000);
        QVERIFY2(answer.status >= 400, answer.raw.constData());
        const QString body = QString::fromUtf8(answer.body);
        QVERIFY2(body.contains(QStringLiteral("Für mp3 fehlt ffmpeg – als wav anfordern oder ffmpeg über die "
                                              "Paketverwaltung installieren.")),
                 answer.body.constData());
        QVERIFY2(!body.contains(QStringLiteral("mlx-audio")), answer.body.constData());
        QVERIFY(tessro.terminate());
    }
};

TESSRO_TEST_MAIN(TestWindowExplains)
} // namespace tst_window_explains_e2e
#include "tst_window_explains_e2e.moc"
