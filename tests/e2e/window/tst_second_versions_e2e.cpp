// Second versions in the window of the built binary, from fresh folders: on
// the Text page, after a first answer through the Ollama the wizard found,
// a follow-up, a changed version and "Neu generieren" each reach the engine
// with the conversation they carry and show its answer; on the Bild and
// Sprache pages, with a service added on the Engines page that makes images
// and speech, a second version reaches the service and shows.
#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "TestPcm.h"
#include "UiScriptRun.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScopeGuard>
#include <QTest>
#include <QUrl>
#include "TestPrograms.h"

namespace tst_second_versions_e2e {

using json = nlohmann::ordered_json;
using Answer = FakeEngineServer::Answer;
using Request = FakeEngineServer::Request;

namespace {

const QString firstPrompt = QStringLiteral("Schreib einen Satz über Katzen.");

// What the fake engine answers to the n-th request of the Text page.
QString answerText(int n, const QString &asked)
{
    return QStringLiteral("Antwort %1: %2").arg(n).arg(asked);
}

Answer streamed(const QString &text)
{
    const json chunk = {{"choices", json::array({{{"index", 0}, {"delta", {{"content", text.toStdString()}}}}})}};
    return Answer::eventStream({{QByteArray::fromStdString(chunk.dump()), 0}, {"[DONE]", 0}});
}

// The user's and the assistant's messages of a chat body, as "role: content".
QStringList conversation(const Request &request)
{
    QStringList lines;
    for (const json &message : request.json().value("messages", json::array())) {
        const std::string role = message.value("role", std::string());
        if (role != "system" && message["content"].is_string())
            lines << QString::fromStdString(role + ": " + message["content"].get<std::string>());
    }
    return lines;
}

// The Text page's chats among the engine's requests (the wizard's probes left out).
QList<Request> pageChats(const FakeEngineServer &engine)
{
    QList<Request> chats;
    for (const Request &request : engine.requestsTo("/v1/chat/completions"))
        if (conversation(request).value(0) == QStringLiteral("user: ") + firstPrompt)
            chats << request;
    return chats;
}

// Ollama at its usual address (TESSRO_OLLAMA_PORT) with one model; the Text
// page's n-th chat is answered with answerText(n, its last user message).
void serveAsOllama(FakeEngineServer &ollama, const std::string &model)
{
    ollama.setAnswer("GET", "/", Answer::text(200, "Ollama is running"));
    ollama.setAnswer("GET", "/api/version", Answer::json({{"version", "0.12.0"}}));
    ollama.setAnswer("GET", "/api/tags", Answer::json({{"models", json::array({{{"name", model}, {"model", model}}})}}));
    ollama.setModels(json::array({{{"id", model}, {"object", "model"}}}));
    auto chats = std::make_shared<int>(0);
    ollama.setHandler("POST", "/v1/chat/completions", [chats](const Request &request) {
        const QStringList lines = conversation(request);
        if (lines.value(0) != QStringLiteral("user: ") + firstPrompt)
            return streamed(QStringLiteral("Hallo."));
        const QString asked = lines.last().section(QStringLiteral(": "), 1);
        return streamed(answerText(++*chats, asked));
    });
}

// The case of a stored job's state ("finished", "failed" …).
QString stateOf(const json &job)
{
    const json state = job.value("state", json::object());
    return state.is_object() && !state.empty() ? QString::fromStdString(state.begin().key()) : QString();
}

QByteArray png(const QColor &color)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A remote OpenAI-compatible service with an image model and a speech model
// (spoken through a chat with audio output).
void serveImagesAndSpeech(FakeEngineServer &service)
{
    // Described as such services describe them, so that the service is taken for images and speech.
    service.setModels(json::array({{{"id", "gpt-image-1"}, {"output_modalities", {"image"}}},
                                   {{"id", "tts-1"}, {"output_modalities", {"audio"}}, {"description", "text-to-speech"}}}));
    service.setAnswer("POST", "/v1/images/generations",
                      Answer::json({{"data", json::array({{{"b64_json", png(Qt::darkCyan).toBase64().toStdString()}}})}}));
    service.setHandler("POST", "/v1/chat/completions", [](const Request &request) {
        const json sent = request.json();
        if (sent.value("modalities", json::array()) == json::array({"audio"}))
            return Answer::json({{"choices", json::array({{{"message", {{"audio", {{"data", pcmSecond().toBase64().toStdString()}}}}}}})}});
        // The key probe when the service is added.
        return Answer::json({{"choices", json::array({{{"message", {{"role", "assistant"}, {"content", "Hallo."}}}}})}});
    });
}

} // namespace

class TestSecondVersionsE2E : public QObject {
    Q_OBJECT

    FakeEngineServer m_nothing;

private slots:
    void initTestCase()
    {
        QVERIFY(m_nothing.listen());  // every route answers 404
        UiScriptRun::pointOutsideAt(m_nothing.baseUrl());
    }
    void cleanupTestCase() { UiScriptRun::clearOutside(); }

    // The wizard finds Ollama running with its model; the first answer, then
    // a follow-up carrying the conversation, a changed prompt in place of
    // the follow-up (its conversation before it) and "Neu generieren" of
    // that one, each answered by Ollama and shown as the order's next version.
    void textVersionsAfterTheWizardFoundOllama()
    {
        FakeEngineServer ollama;
        QVERIFY(ollama.listen());
        serveAsOllama(ollama, "llama3.2:1b");
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});
        qputenv("TESSRO_OLLAMA_PORT", QByteArray::number(ollama.port()));
        const auto restore = qScopeGuard([] { qunsetenv("TESSRO_OLLAMA_PORT"); });

        const QString first = answerText(1, firstPrompt);
        UiScriptRun::run(env, port,
                         {"click Einrichtung starten", "click Weiter", "find gefunden – läuft", "click Weiter",
                          "find llama3.2:1b", "click Weiter", "click Weiter", "missing Einrichten und laden", "click Fertig",
                          // The keyboard the wizard had is where one types first.
                          "find Was soll das Sprachmodell tun?", "focused Was soll das Sprachmodell tun?",
                          "type Was soll das Sprachmodell tun?=" + firstPrompt, "click Erstellen", "find " + first,
                          "find Version 1 von 1",
                          // A follow-up.
                          "type Nachfrage oder Änderungswunsch=Kürzer bitte", "click Version 2 erzeugen",
                          "find " + answerText(2, QStringLiteral("Kürzer bitte")), "find Version 2 von 2",
                          // The follow-up's prompt changed.
                          "click Prompt von Version 2 ändern", "type Prompt=Als Gedicht", "click Version 3 erzeugen",
                          "find " + answerText(3, QStringLiteral("Als Gedicht")), "find Version 3 von 3",
                          // The same prompt again.
                          "click Neu generieren", "find " + answerText(4, QStringLiteral("Als Gedicht")),
                          "find Version 4 von 4", "nowhere Der Dienst wird beendet|gescheitert"},
                         200000);
        if (QTest::currentTestFailed())
            return;

        const QList<Request> chats = pageChats(ollama);
        QCOMPARE(chats.size(), 4);
        const QString user = QStringLiteral("user: ") + firstPrompt;
        const QString assistant = QStringLiteral("assistant: ") + first;
        QCOMPARE(conversation(chats[0]), QStringList{user});
        QCOMPARE(conversation(chats[1]), (QStringList{user, assistant, QStringLiteral("user: Kürzer bitte")}));
        // In the place of version 2: the conversation before it, then the changed prompt.
        QCOMPARE(conversation(chats[2]), (QStringList{user, assistant, QStringLiteral("user: Als Gedicht")}));
        QCOMPARE(conversation(chats[3]), conversation(chats[2]));
        for (const Request &chat : chats)
            QCOMPARE(chat.json().value("model", std::string()), std::string("llama3.2:1b"));
    }

    // A service added on the Engines page after the wizard was skipped makes
    // images and speech: on each page the first version, then a second one
    // ("Neu generieren" of the picture, a changed text to speak), each
    // reaching the service and shown.
    void imageAndSpeechVersionsOnAnAddedService()
    {
        FakeEngineServer service;
        QVERIFY(service.listen());
        serveImagesAndSpeech(service);
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});
        qputenv("TESSRO_OLLAMA_PORT", QByteArray::number(freePort()));  // no Ollama answers
        const auto restore = qScopeGuard([] { qunsetenv("TESSRO_OLLAMA_PORT"); });

        const QString preview = QStringLiteral("Klicken: im eigenen Fenster groß anzeigen, mit Zoom");
        UiScriptRun::run(env, port,
                         {"click Selbst einrichten", "choose Engines", "find Engine hinzufügen",
                          "pick Engine hinzufügen=Dienst mit OpenAI-Schnittstelle (externer Anbieter oder anderer Rechner)",
                          "type Name=Dienst", "type Adresse=" + service.baseUrl() + "/v1", "click Prüfen",
                          "click Hinzufügen", "find Bild generieren, Sprache generieren",
                          // A picture, then the same again.
                          "choose Bild", "type Was soll auf dem Bild zu sehen sein?=Ein Leuchtturm im Sturm",
                          "click Erstellen", "find Version 1 von 1", "find " + preview, "click Neu generieren",
                          "find Version 2 von 2", "find Version 2: neu generiert aus Version 1", "find " + preview,
                          // Speech, then its text changed.
                          "choose Sprache", "type Was soll gesprochen werden?=Guten Morgen allerseits", "click Erstellen",
                          "find Version 1 von 1", "find Abspielen", "type Gesprochener Text=Guten Abend allerseits",
                          "click Version 2 erzeugen", "find Version 2 von 2", "find Abspielen",
                          "nowhere gescheitert"},
                         200000);
        if (QTest::currentTestFailed())
            return;

        const QList<Request> pictures = service.requestsTo("/v1/images/generations");
        QCOMPARE(pictures.size(), 2);
        for (const Request &picture : pictures) {
            QCOMPARE(picture.json().value("model", std::string()), std::string("gpt-image-1"));
            QCOMPARE(picture.json().value("prompt", std::string()), std::string("Ein Leuchtturm im Sturm"));
        }
        QStringList spoken;
        for (const Request &chat : service.requestsTo("/v1/chat/completions"))
            if (chat.json().value("modalities", json::array()) == json::array({"audio"}))
                spoken << conversation(chat);
        QCOMPARE(spoken, (QStringList{QStringLiteral("user: Guten Morgen allerseits"),
                                      QStringLiteral("user: Guten Abend allerseits")}));

        // Both versions of each order finished with their file.
        QFile file(env.dataFolder() + QStringLiteral("/jobs.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const json jobs = json::parse(file.readAll().toStdString(), nullptr, false);
        QStringList versions;
        for (const json &job : jobs) {
            const QString path = QUrl(QString::fromStdString(job.value("fileURL", std::string()))).toLocalFile();
            QVERIFY2(QFileInfo(path).size() > 0, qPrintable(path));
            versions << QStringLiteral("%1 %2 %3")
                            .arg(QString::fromStdString(job.value("kind", std::string())))
                            .arg(job.value("version", 0))
                            .arg(stateOf(job));
        }
        QCOMPARE(versions, (QStringList{QStringLiteral("image 1 finished"), QStringLiteral("image 2 finished"),
                                        QStringLiteral("speech 1 finished"), QStringLiteral("speech 2 finished")}));
    }
};

TESSRO_TEST_MAIN(TestSecondVersionsE2E)
} // namespace tst_second_versions_e2e
#include "tst_second_versions_e2e.moc"
