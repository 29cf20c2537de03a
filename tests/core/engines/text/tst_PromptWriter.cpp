// The prompt writer: the request it sends (fixed prompts, temperature, token
// limit, reasoning switch, headers), how it reads answers and errors, the
// cleaning of answers and the music caption that never fails.
#include "core/engines/text/PromptWriter.h"

#include "FakeEngineServer.h"
#include "TestEnv.h"

#include <QTest>
#include <qcoro/qcorotask.h>
#include "TestPrograms.h"

namespace tst_PromptWriter {

using json = nlohmann::ordered_json;

namespace {

// Checks PromptWriter against a fake chat-completions server. It covers the fixed system prompts,
// the body and headers each task sends, how failures and oversized answers become error texts, how
// answers are cleaned, and the music caption path that falls back to the description. chatAnswer
// builds the canned reply, engineAt builds a keyed Engine of a given kind, and outcome turns a
// finished task or its exception into one comparable string. seedFastRole writes an engine and a
// text-generate-fast role into the settings, and the static caption functions find the engine
// through them, so each caption test seeds a TestEnv first.
FakeEngineServer::Answer chatAnswer(const json &content)
{
    json message = json::object();
    if (!content.is_null())
        message["content"] = content;
    return FakeEngineServer::Answer::json({{"choices", json::array({{{"message", message}}})}});
}

Engine engineAt(const QString &base, EngineKind kind)
{
    // Every engine carries the key "geheim", so the authorization header can be checked for each
    // kind.
    Engine engine;
    engine.id = QStringLiteral("lm");
    engine.name = QStringLiteral("LM");
    engine.kind = kind;
    engine.baseURL = base;
    engine.key = QStringLiteral("geheim");
    return engine;
}

// The writer's answer, or the description of what it threw.
QString outcome(QCoro::Task<QString> task)
{
    // The coroutine lambda catches inside the awaited task, so an error becomes "! " plus its text
    // instead of leaving waitFor. A WriterError gives its description, and any other
    // std::exception gives its what().
    return QCoro::waitFor([](QCoro::Task<QString> t) -> QCoro::Task<QString> {
        try {
            co_return co_await std::move(t);
        } catch (const PromptWriter::WriterError &error) {
            co_return QStringLiteral("! ") + error.description();
        } catch (const std::exception &error) {
            co_return QStringLiteral("! ") + QString::fromUtf8(error.what());
        }
    }(std::move(task)));
}

// Seeds a fast text role on the given engine.
void seedFastRole(const TestEnv &env, const QString &kind, const QString &base)
{
    // One engine "fast" of the requested kind at the server's base address, which the role names
    // as its engine; the role asks for model "klein".
    const json engines = json::array({{{"id", "fast"}, {"name", "Schnell"}, {"kind", kind.toStdString()},
                                       {"baseURL", base.toStdString()}}});
    const json roles = json::array({{{"id", "7A1C2A3B-0000-4000-8000-0000000000F1"}, {"name", "text-generate-fast"},
                                     {"occasion", "text"}, {"model", "klein"}, {"engine", "fast"}}});
    // Both migration flags are seeded as set, alongside the engine and role lists.
    env.seedSettings({{"engines", TestEnv::jsonListValue(engines)}, {"roles", TestEnv::jsonListValue(roles)},
                      {"roles.migrated.2", true}, {"roles.migrated.3", true}});
}

}  // namespace

class TestPromptWriter : public QObject {
    Q_OBJECT
private slots:
    void systemPromptsAreTheFixedTexts()
    {
        // Sizes are UTF-8 byte counts, so any edit of the prompt texts, spacing included, changes
        // them; the image prompt keeps its run of blanks.
        QCOMPARE(PromptWriter::imageSystemPrompt().toUtf8().size(), 1089);
        QCOMPARE(PromptWriter::imageSystemPrompt().count(u'\n'), 9);
        QVERIFY(PromptWriter::imageSystemPrompt().contains(QStringLiteral("wird     NIE übersetzt")));
        QCOMPARE(PromptWriter::speechSystemPrompt().toUtf8().size(), 311);
        QCOMPARE(PromptWriter::musicSystemPrompt().toUtf8().size(), 795);
        QCOMPARE(PromptWriter::musicSystemPrompt().count(u'\n'), 7);
        QVERIFY(PromptWriter::musicSystemPrompt().endsWith(QStringLiteral("never lyrics")));
        QCOMPARE(PromptWriter::styles().size(), 11);
    }

    // Task, system prompt, temperature, token limit, reasoning switch and the engine's headers.
    void requestsCarryTheirTask_data()
    {
        QTest::addColumn<int>("task");  // 0 image "Foto", 1 image unknown style, 2 speech revision, 3 music with vocals
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("user");
        QTest::addColumn<double>("temperature");
        // "Foto" is a known style and adds its style line, while "foto" in lower case matches
        // none, so that user message carries the description only. Image tasks use temperature
        // 0.8, speech and music 0.4.
        QTest::newRow("image with style") << 0 << int(EngineKind::lmStudio)
                                          << "Beschreibung: Ein Hund\nStil: photorealistic photograph, natural light, realistic detail" << 0.8;
        QTest::newRow("image, unknown style") << 1 << int(EngineKind::cloud) << "Beschreibung: Ein Hund" << 0.8;
        QTest::newRow("speech revision") << 2 << int(EngineKind::omlx)
                                         << "Bisheriger Text:\nHallo\n\nÄnderungswunsch: freundlicher" << 0.4;
        // writeMusicCaption with false produces the with-vocals line in the user message.
        QTest::newRow("music with vocals") << 3 << int(EngineKind::ollama)
                                           << "Wunsch: Schlager\nMit Gesang – der Liedtext kommt getrennt." << 0.4;
    }
    void requestsCarryTheirTask()
    {
        QFETCH(int, task);
        QFETCH(int, kind);
        QFETCH(QString, user);
        QFETCH(double, temperature);
        FakeEngineServer server;
        QVERIFY(server.listen());
        server.setAnswer("POST", "/v1/chat/completions", chatAnswer("fertig"));
        // Without the trailing "/" the writer adds one.
        const PromptWriter writer{server.baseUrl() + QStringLiteral("/v1"), QStringLiteral("m1"),
                                  engineAt(server.baseUrl(), EngineKind(kind))};
        QCoro::Task<QString> call = task == 0   ? writer.writeImagePrompt(QStringLiteral("Ein Hund"), QStringLiteral("Foto"))
                                    : task == 1 ? writer.writeImagePrompt(QStringLiteral("Ein Hund"), QStringLiteral("foto"))
                                    : task == 2 ? writer.reviseSpeechText(QStringLiteral("Hallo"), QStringLiteral("freundlicher"))
                                                : writer.writeMusicCaption(QStringLiteral("Schlager"), false);
        QCOMPARE(outcome(std::move(call)), QStringLiteral("fertig"));
        QCOMPARE(server.requests().size(), 1);
        const FakeEngineServer::Request sent = server.requests().first();
        QCOMPARE(sent.path, QByteArray("/v1/chat/completions"));
        QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
        const json body = sent.json();
        QVERIFY2(body["model"] == "m1", body["model"].dump().c_str());
        QCOMPARE(body["temperature"].get<double>(), temperature);
        // Every task caps the answer at 400 tokens.
        QVERIFY2(body["max_tokens"] == 400, body["max_tokens"].dump().c_str());
        const QString system = task < 2 ? PromptWriter::imageSystemPrompt()
                               : task == 2 ? PromptWriter::speechSystemPrompt() : PromptWriter::musicSystemPrompt();
        QVERIFY2(body["messages"] == json::array({{{"role", "system"}, {"content", system.toStdString()}},
                                                {{"role", "user"}, {"content", user.toStdString()}}}), body["messages"].dump().c_str());
        // The omlx kind switches thinking off through chat_template_kwargs, and every other kind
        // sends reasoning_effort "none" instead; no request carries both.
        if (EngineKind(kind) == EngineKind::omlx) {
            QVERIFY(!body.contains("reasoning_effort"));
            QVERIFY2(body["chat_template_kwargs"] == json({{"enable_thinking", false}}), body["chat_template_kwargs"].dump().c_str());
        } else {
            QVERIFY2(body["reasoning_effort"] == "none", body["reasoning_effort"].dump().c_str());
            QVERIFY(!body.contains("chat_template_kwargs"));
        }
        // The key goes along as Engine::authorize says: to a remote service and to oMLX.
        const bool keyed = EngineKind(kind) == EngineKind::cloud || EngineKind(kind) == EngineKind::omlx;
        QCOMPARE(sent.header("authorization"), keyed ? QByteArray("Bearer geheim") : QByteArray());
    }

    void failuresSayWhat_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // An error object yields its message, an error string yields itself, and a body that is
        // not JSON yields the HTTP status.
        QTest::newRow("error object") << 500 << QByteArray(R"({"error":{"message":"Modell fehlt"}})") << "! LM Studio: Modell fehlt";
        QTest::newRow("error text") << 400 << QByteArray(R"({"error":"nope"})") << "! LM Studio: nope";
        QTest::newRow("no JSON") << 502 << QByteArray("<html>") << "! LM Studio: Status 502";
        // A reply that parses but has no usable first message is unreadable. A message without
        // text, or with only a reasoning block, counts as no prompt.
        QTest::newRow("no choices") << 200 << QByteArray(R"({"choices":[]})") << "! LM Studio: Antwort nicht lesbar.";
        QTest::newRow("message not an object") << 200 << QByteArray(R"({"choices":[{"message":"x"}]})")
                                               << "! LM Studio: Antwort nicht lesbar.";
        QTest::newRow("no content") << 200 << QByteArray(R"({"choices":[{"message":{}}]})")
                                    << "! LM Studio hat keinen Prompt geliefert.";
        QTest::newRow("only a reasoning block") << 200 << QByteArray(R"({"choices":[{"message":{"content":"<think>x</think> "}}]})")
                                                << "! LM Studio hat keinen Prompt geliefert.";
        // The content alone is 1 MiB, so with the JSON around it the body is over the 1 MiB limit.
        QTest::newRow("answer above 1 MiB") << 200
                                            << "{\"choices\":[{\"message\":{\"content\":\"" + QByteArray(1024 * 1024, 'a') + "\"}}]}"
                                            << "! Die Antwort des Textmodells ist zu groß (über 1 MiB).";
    }
    void failuresSayWhat()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        FakeEngineServer server;
        QVERIFY(server.listen());
        server.setAnswer("POST", "/v1/chat/completions", FakeEngineServer::Answer::text(status, body, "application/json"));
        // With a trailing slash the request still reaches /v1/chat/completions, since the
        // service's own error texts come back.
        const PromptWriter writer{server.baseUrl() + QStringLiteral("/v1/"), QStringLiteral("m"), std::nullopt};
        QCOMPARE(outcome(writer.complete(QStringLiteral("u"), QStringLiteral("s"), 0.4)), expected);
    }

    void onlyHttpAddressesAreAsked()
    {
        FakeEngineServer server;
        QVERIFY(server.listen());
        // An ftp address, a file address and one without any scheme are each refused with the
        // address in the text, and none reaches the server.
        for (const QString &base : {QStringLiteral("ftp://127.0.0.1:%1/v1/"), QStringLiteral("file:///tmp/v1/"),
                                    QStringLiteral("127.0.0.1:%1/v1/")}) {
            const QString address = base.arg(server.port());
            const PromptWriter writer{address, QStringLiteral("m"), std::nullopt};
            QCOMPARE(outcome(writer.complete(QStringLiteral("u"), QStringLiteral("s"), 0.4)),
                     QStringLiteral("! Ungültige Adresse für LM Studio: ") + address);
        }
        QVERIFY(server.requests().isEmpty());
    }

    void answersAreCleaned_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("cleaned");
        // Cleaning removes a leading reasoning block, then any number of "Prompt:" prefixes in any
        // case and with or without bold, then the surrounding quote marks, which need not match,
        // then outer blanks.
        QTest::newRow("reasoning block, then prompt") << "<think>erst denken</think>\n\nPrompt: A red fox" << "A red fox";
        QTest::newRow("bold prefix") << "**Prompt:** A fox" << "A fox";
        QTest::newRow("two prefixes") << "Prompt: prompt: A fox" << "A fox";
        // Prefixes are stripped before quotes, so a prefix inside quotes is not at the start and
        // stays.
        QTest::newRow("prefix inside quotes stays") << "\"Prompt: A fox\"" << "Prompt: A fox";
        QTest::newRow("low and high quotes") << "\u201EEin Fuchs\u201C" << "Ein Fuchs";
        QTest::newRow("mixed marks") << "'A fox\u201D" << "A fox";
        // A single mark has nothing to pair with and stays.
        QTest::newRow("one quote mark alone") << "\"" << "\"";
        QTest::newRow("line break after prefix kept") << "Prompt:\nA fox" << "A fox";
        // Only outer blanks go; the double space inside is kept.
        QTest::newRow("blanks inside") << "  A  fox \n" << "A  fox";
    }
    void answersAreCleaned()
    {
        QFETCH(QString, content);
        QFETCH(QString, cleaned);
        QCOMPARE(PromptWriter::cleanAnswer(content), cleaned);
    }

    void musicCaptionWithoutTheTextModel_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("lyrics");
        QTest::addColumn<QString>("caption");
        // Without enhance, an instrumental request gets the no-vocals tag: after a full stop it
        // follows with a space, otherwise with a comma.
        QTest::newRow("ends in a full stop") << "Chiptune." << "" << "Chiptune. instrumental, no vocals, no singing";
        QTest::newRow("no full stop") << "Chiptune" << "" << "Chiptune, instrumental, no vocals, no singing";
        // A description that already says no vocals, in any case, is left as it is.
        QTest::newRow("says no vocals") << "Chiptune, NO VOCALS" << "" << "Chiptune, NO VOCALS";
        // Lyrics made only of blanks count as none, so the tag is still added.
        QTest::newRow("lyrics of blanks count as none") << "Chiptune" << " \n\t" << "Chiptune, instrumental, no vocals, no singing";
        // With lyrics no tag is added.
        QTest::newRow("with lyrics") << "Schlager" << "La la" << "Schlager";
    }
    void musicCaptionWithoutTheTextModel()
    {
        QFETCH(QString, description);
        QFETCH(QString, lyrics);
        QFETCH(QString, caption);
        TestEnv env;
        FakeEngineServer server;
        QVERIFY(server.listen());
        seedFastRole(env, QStringLiteral("lmStudio"), server.baseUrl());
        QCOMPARE(QCoro::waitFor(PromptWriter::musicCaption(description, lyrics, false, {})), caption);
        // Without enhance the text model is never asked.
        QVERIFY(server.requests().isEmpty());
    }

    // With enhance on: the fast role writes the caption; its failure, or a fast
    // role on another Tessro, leaves the description (with the tag).
    void musicCaptionWithTheTextModel_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("caption");
        // The written caption comes back with its quotes stripped and the tag appended, while a
        // failing engine leaves the description with the tag.
        QTest::newRow("written") << "lmStudio" << 200 << 1 << "8-bit chiptune, square lead, instrumental, no vocals, no singing";
        QTest::newRow("engine fails") << "lmStudio" << 500 << 1 << "Spielmusik, instrumental, no vocals, no singing";
        // With this engine kind no request is made at all, and the description with the tag is
        // returned.
        QTest::newRow("fast role on another Tessro") << "tessro" << 200 << 0 << "Spielmusik, instrumental, no vocals, no singing";
    }
    void musicCaptionWithTheTextModel()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(int, requests);
        QFETCH(QString, caption);
        TestEnv env;
        FakeEngineServer server;
        QVERIFY(server.listen());
        server.setAnswer("POST", "/v1/chat/completions",
                         status == 200 ? chatAnswer("\"8-bit chiptune, square lead\"")
                                       : FakeEngineServer::Answer::json({{"error", "kaputt"}}, status));
        seedFastRole(env, kind, server.baseUrl());
        QCOMPARE(QCoro::waitFor(PromptWriter::musicCaption(QStringLiteral("Spielmusik"), QString(), true, {})), caption);
        QCOMPARE(server.requestsTo("/v1/chat/completions").size(), requests);
        if (requests) {
            const json body = server.requests().first().json();
            // The seeded role's model "klein" is used, and without lyrics the user message ends
            // with the instrumental line.
            QVERIFY2(body["model"] == "klein", body["model"].dump().c_str());
            QVERIFY2(body["messages"][1]["content"] == "Wunsch: Spielmusik\nOhne Gesang (instrumental).", body["messages"][1]["content"].dump().c_str());
        }
    }

    void captionRevisionCarriesTheEarlierWishes()
    {
        TestEnv env;
        FakeEngineServer server;
        QVERIFY(server.listen());
        server.setAnswer("POST", "/v1/chat/completions", chatAnswer("synthwave, female vocal"));
        seedFastRole(env, QStringLiteral("ollama"), server.baseUrl());
        // The earlier wishes "a" and "b" become history lines ahead of the current caption and the
        // requested change.
        QCOMPARE(outcome(PromptWriter::reviseMusicCaption(QStringLiteral("synthwave"), QStringLiteral("mit Sängerin"),
                                                          QStringLiteral("Text"), {QStringLiteral("a"), QStringLiteral("b")}, {})),
                 QStringLiteral("synthwave, female vocal"));
        QCOMPARE(server.requests().first().json()["messages"][1]["content"].get<std::string>(),
                 "Original request: a\nThen requested: b\n\nCurrent caption:\nsynthwave\n\nRequested change: mit Sängerin\n"
                 "Change only what the request asks for. Keep genre, instruments and everything else – including what "
                 "earlier requests changed – unless the request says otherwise.\nWith vocals – the lyrics come separately.");
        // An empty history gives an empty string. Otherwise the first entry takes the first label
        // and each later entry the second, and a blank line ends the block.
        QCOMPARE(PromptWriter::requestHistory({}, QStringLiteral("x"), QStringLiteral("y")), QString());
        QCOMPARE(PromptWriter::requestHistory({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
                                              QStringLiteral("Original request"), QStringLiteral("Then requested")),
                 QStringLiteral("Original request: 1\nThen requested: 2\nThen requested: 3\n\n"));
    }
};

TESSRO_TEST_GUILESS_MAIN(TestPromptWriter)
} // namespace tst_PromptWriter
#include "tst_PromptWriter.moc"
