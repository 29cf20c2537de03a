// Every text the window shows is shown whole or ends in "…" and shows its
// beginning, whatever a client sends and an engine answers: a tour of the
// built binary on X displays of 1024 × 700 and 1440 × 900 (with a window
// manager and a tray's panel), each page alone and beside the API panel, with
// a client of a 200-character name and one of an everyday name, a picture of a 300-character prompt, a
// chat of a 1 MB prompt, a Text order of such a prompt, and a service that
// refuses chats and a further picture with an error of 5,000 characters. On
// the way: the failed picture's message is cut after a sentence, without "…", and the detail of a
// failed call quotes the error in a few lines (whole on request) with the
// explanation in view.
#include "DesktopTour.h"
#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "UiScriptRun.h"
#include "VirtualDisplay.h"

#include "core/api/text/TextRequest.h"

#include <QFuture>
#include <QRegularExpression>
#include <QTest>
#include <QtConcurrent>
#include "TestPrograms.h"

namespace tst_texts_e2e {

using json = nlohmann::ordered_json;

namespace {

const char *const clientKey = "tsr_textsTourKey00001";
// A name of 200 characters a client gave itself.
const QString longClient = QStringLiteral(
    "Testanwendung mit einem sehr langen Namen, den ihr Entwickler für sprechend hielt: Nachtschicht-Skript der "
    "Abteilung Einkauf zum Zusammenfassen aller Protokolle und Lieferscheine des Tages (Version 2)");
// A second client of an everyday name, which its row shows whole.
const QString shortClient = QStringLiteral("Bildarchiv Nord-West");
// The prompt of a picture, its order's title: 300 characters.
const QString longTitle = QStringLiteral(
    "Ein Leuchtturm auf einer Klippe im Abendlicht, Möwen über den Wellen, ein Boot auf dem Heimweg, Regen über "
    "dem Meer, in der Ferne die Lichter einer kleinen Stadt am Hafen, über allem ein Himmel in Violett und Orange, "
    "gemalt in Öl auf grober Leinwand, mit breiten Pinselstrichen, Licht auf dem Wasser.");
const QString errorStart = QStringLiteral("Der Dienst ist überlastet");
const QString explanationStart = QStringLiteral("In der Engine ist beim Rechnen etwas schiefgegangen.");
const QString promptStart = QStringLiteral("Sturmflut an der Küste");
// What the short chats say they are for: 80 characters at most.
const QString purpose = QStringLiteral("Zusammenfassung der Lieferscheine und Protokolle der Nachtschicht im Lager Nord");

// The service's error of 5,000 characters, in words; its first 300 end a
// sentence ("versuchen.") with a word after it.
QString longError()
{
    QString text = errorStart + QStringLiteral(": Alle Rechner des Dienstes sind gerade mit Bildern belegt. ");
    while (text.size() < 5000)
        text += QStringLiteral("Zu viele Anfragen in der Warteschlange, bitte später erneut versuchen. ");
    return text.left(5000);
}

// A prompt of 1 MiB in words.
QString megabytePrompt()
{
    return megabyteOfWords(promptStart, QStringLiteral("Wellen über der Mole, Möwen im Wind und Gischt auf den Steinen. "));
}

// A user past the first run with the service for text, pictures and speech,
// the long-named client, and a Text order of a 1 MiB prompt.
void seedUser(const TestEnv &env, quint16 port, const QString &engineUrl)
{
    const json clients = json::array(
        {{{"id", "6F1C2A3B-0000-4000-8000-0000000000E3"}, {"name", longClient.toStdString()}, {"key", clientKey}},
         {{"id", "6F1C2A3B-0000-4000-8000-0000000000E4"}, {"name", shortClient.toStdString()}, {"key", "tsr_textsTourKey00002"}}});
    env.seedSettings({{"server.port", port},
                      {"server.clients", TestEnv::jsonListValue(clients)},
                      {"ui.openWindowAtLaunch", true},
                      {"ui.page", "image"},
                      {"ui.panel", "none"},
                      {"onboarding.done", true},
                      {"engines", TestEnv::jsonListValue(wolkeEngines(engineUrl, {"text", "image", "speech"}))}});
    useWolke(wolkeModels());
    writeTextHistory(env, {finishedText(megabytePrompt(), QStringLiteral("Eine Flut."), QStringLiteral("gpt-4o-mini"), 2.5)});
}

// The client's calls, on threads of their own so that the service of this
// process answers meanwhile: a picture of the long title (made), a further
// picture (refused), a chat of 1 MiB and thirty short chats (refused), so
// that the log holds more rows than Protokoll shows at once.
QList<QFuture<void>> clientCalls(quint16 port)
{
    const QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", QByteArray("Bearer ") + clientKey},
                                                       {"Content-Type", "application/json"}};
    const auto chat = [](const QString &prompt) {
        return QByteArray::fromStdString(
            json{{"model", "text-generate"}, {"messages", json::array({{{"role", "user"}, {"content", prompt.toStdString()}}})}}
                .dump());
    };
    const QByteArray first = QByteArray::fromStdString(json{{"model", "image-generate"}, {"prompt", longTitle.toStdString()}}.dump());
    const QByteArray second = QByteArray::fromStdString(
        json{{"model", "image-generate"}, {"prompt", "Eine Katze sitzt im Mondlicht auf einem Dach"}}.dump());
    const QByteArray large = chat(megabytePrompt());
    const QByteArray small = chat(QStringLiteral("Hallo"));
    // The short chats name a purpose of 80 characters: Protokoll's purposes are long too.
    QList<QPair<QByteArray, QByteArray>> named = headers;
    named.append({"X-Tessro-Purpose", purpose.toUtf8()});
    return {QtConcurrent::run(clientThreads(),
                              [=] {
                                  httpRequest(port, "POST", "/v1/images/generations", first, headers, 60000);
                                  httpRequest(port, "POST", "/v1/images/generations", second, headers, 60000);
                              }),
            QtConcurrent::run(clientThreads(), [=] {
                httpRequest(port, "POST", "/v1/chat/completions", large, headers, 60000);
                for (int i = 0; i < 30; ++i)
                    httpRequest(port, "POST", "/v1/chat/completions", small, named, 60000);
            })};
}

// Where the tour leaves its pictures: the build folder's "screenshots/texts/<size>/".
QString pictures(const QString &size) { return tourPictures(QStringLiteral("texts/") + size); }

// Every text of the window whole or ending in "…", and a picture of the screen.
QStringList look(const QString &shots, const QString &name)
{
    return {QStringLiteral("wait 300"), QStringLiteral("screen ") + shots + name + QStringLiteral(".png"), QStringLiteral("readable")};
}

// The detail of the failed call that is open: on the screen with the
// keyboard, every text readable, the error in a few lines ending in "…" with
// the explanation in view; "Ganz anzeigen" shows the error whole and takes it back.
QStringList failedDetail(const QString &shots, const QString &name)
{
    QStringList steps{QStringLiteral("find Schließen"), QStringLiteral("wait 300"), QStringLiteral("onscreen"),
                      QStringLiteral("framed ") + errorStart, QStringLiteral("inview ") + explanationStart};
    steps << look(shots, name) << QStringLiteral("click Ganz anzeigen") << QStringLiteral("find Weniger anzeigen")
          << QStringLiteral("readable") << QStringLiteral("click Weniger anzeigen") << QStringLiteral("find Ganz anzeigen")
          << QStringLiteral("inview ") + explanationStart << QStringLiteral("press Escape") << QStringLiteral("gone Schließen");
    return steps;
}

} // namespace

class TestTextsE2E : public QObject {
    Q_OBJECT

    DesktopTour m_tour;

    VirtualDisplay *display(const QString &size) const { return m_tour.display(size); }

private slots:
    void initTestCase()
    {
        m_tour.start(json::array({{{"id", "gpt-4o-mini"}}, {{"id", "gpt-image-1"}}, {{"id", "tts-1"}}}), "Hallo");
        const json refusal{{"error", {{"message", longError().toStdString()}}}};
        m_tour.engine.setAnswer("POST", "/v1/chat/completions", FakeEngineServer::Answer::json(refusal, 500));
    }
    void cleanupTestCase() { UiScriptRun::clearOutside(); }

    void everyTextReadable_data() { DesktopTour::sizes(); }
    void everyTextReadable()
    {
        QFETCH(QString, size);
        TestEnv env;
        const quint16 port = freePort();
        seedUser(env, port, m_tour.engineUrl());
        // The first picture is made, the next one refused with the long error.
        m_tour.engine.setAnswers("POST", "/v1/images/generations",
                                 {madePicture(),
                                  FakeEngineServer::Answer::json({{"error", {{"message", longError().toStdString()}}}}, 500)});
        const QString shots = pictures(size);
        const QString apiOn = QStringLiteral("choose API einblenden");
        const QString apiOff = QStringLiteral("choose API ausblenden");

        // The refused picture says why, up to the last whole word of its first 300 characters,
        // there the end of a sentence, which needs no "…" after it ("versuchen.…" reads as four
        // dots); the made one's long title stands in the orders column.
        const QString error = longError();
        const QString kept = error.left(error.lastIndexOf(u' ', 299));
        QVERIFY(kept.endsWith(QStringLiteral("versuchen.")));
        const QString failed = QStringLiteral("Gescheitert: Dienst (500): ") + kept;
        QStringList steps{QStringLiteral("choose Bild"), QStringLiteral("somewhere ^Gescheitert: Dienst"),
                          QStringLiteral("find ") + failed, QStringLiteral("nowhere [.!?]…")};
        // The orders column's text buttons draw their focus ring round their text, not over it.
        steps << QStringLiteral("focusring Übersicht") << QStringLiteral("click Übersicht") << QStringLiteral("find Einzelansicht")
              << QStringLiteral("focusring Einzelansicht") << QStringLiteral("focusring Ordner öffnen")
              << QStringLiteral("screen ") + shots + QStringLiteral("image-overview.png") << QStringLiteral("click Einzelansicht")
              << QStringLiteral("find Übersicht");
        steps << look(shots, QStringLiteral("image")) << apiOn << look(shots, QStringLiteral("image-api")) << apiOff;
        steps << QStringLiteral("choose Text") << QStringLiteral("somewhere ^") + promptStart << look(shots, QStringLiteral("text"));
        // The prompt's copy link draws its ring round its text. The clients beside the panel: a
        // name gets the room it needs before the key, which a hidden key leaves (a shown one is
        // cut anyway).
        steps << QStringLiteral("focusring Kopieren") << QStringLiteral("choose Anwendungen") << apiOn
              << QStringLiteral("wholefield ") + shortClient << apiOff;
        // Every further page, alone and beside the API panel.
        const QList<QPair<QString, QString>> pages{{QStringLiteral("Engines"), QStringLiteral("engines")},
                                                   {QStringLiteral("Anlässe"), QStringLiteral("occasions")},
                                                   {QStringLiteral("Generator"), QStringLiteral("generator")},
                                                   {QStringLiteral("Anwendungen"), QStringLiteral("apps")},
                                                   {QStringLiteral("Dienst (Port, Adressen)"), QStringLiteral("service")},
                                                   {QStringLiteral("Protokoll"), QStringLiteral("log")}};
        for (const auto &[page, name] : pages)
            steps << QStringLiteral("choose ") + page << look(shots, name) << apiOn << look(shots, name + QStringLiteral("-api"))
                  << apiOff;
        // The log with more rows than it shows, beside the panel: its times whole.
        steps << QStringLiteral("somewhere ^3[3-9] Einträge$") << apiOn << look(shots, QStringLiteral("log-full-api"));
        // The failed chat of 1 MiB, from Protokoll and from the API panel.
        steps << QStringLiteral("dblclick Protokoll=0") << failedDetail(shots, QStringLiteral("log-detail"));
        steps << QStringLiteral("click ") + purpose << failedDetail(shots, QStringLiteral("api-detail")) << apiOff;

        QList<QFuture<void>> calls;
        UiScriptRun::run(env, port, steps, 400000, [&] { calls = clientCalls(port); }, display(size));
        for (QFuture<void> &call : calls)
            call.waitForFinished();
    }
};

TESSRO_TEST_MAIN(TestTextsE2E)
} // namespace tst_texts_e2e
#include "tst_texts_e2e.moc"
