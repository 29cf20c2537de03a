/*
 * Checks the text gateway's streaming helpers with Qt Test data tables. It covers TextSpeed's
 * one-line speed summary and its JSON round trip, and the reading of server-sent event lines into
 * a TextSpeed's first-token time and token counts. It also covers the one-pass reading of usage
 * counts from a whole answer, StreamLineBuffer's splitting of arriving bytes into lines, and the
 * text of an error event. Each *_data slot fills columns that its paired slot reads with QFETCH in
 * the same order, so a column added to one must be added to the other. Only streamChunks and
 * responsesStreamEvents feed one TextSpeed through several calls whose order matters.
 */
#include "core/api/text/TextGateway.h"
#include "core/platform/JsonForms.h"

#include "CommaLocale.h"

#include <QTest>
#include <limits>
#include "TestPrograms.h"

namespace tst_TextGatewayStream {

using namespace TextGateway;


// No slot depends on state left by another, since each builds its own TextSpeed or buffer.
class TestTextGatewayStream : public QObject {
    Q_OBJECT
private slots:
    void summary_data()
    {
        // An empty expected text stands for a summary that is absent, as summary() checks through
        // has_value.
        QTest::addColumn<std::optional<qint64>>("prompt");
        QTest::addColumn<std::optional<qint64>>("completion");
        QTest::addColumn<std::optional<double>>("first");
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("expected");
        const std::optional<qint64> none;
        // Without a first-token time the text is the two counts and the total seconds, to one
        // decimal.
        QTest::newRow("plain with usage") << std::optional<qint64>(812) << std::optional<qint64>(240)
                                          << std::optional<double>() << 6.3 << "812 → 240 Token · 6.3 s";
        // With a first-token time the reading rate is prompt over first, 812 / 0.4 = 2030. The
        // generating rate counts the tokens after the first over the time after it, (240 − 1) /
        // (6.2 − 0.4) = 41.2, shown as 41.
        QTest::newRow("stream") << std::optional<qint64>(812) << std::optional<qint64>(240)
                                << std::optional<double>(0.4) << 6.2
                                << "812 → 240 Token · Einlesen 0.4 s (2030 T/s) · Erzeugen 41 T/s";
        // With no counts only the seconds remain; 1.25 is exact in binary, so the tie goes to the
        // even 1.2.
        QTest::newRow("plain without usage") << none << none << std::optional<double>() << 1.25 << "1.2 s";
        // A total of zero gives no summary at all.
        QTest::newRow("zero duration") << none << none << std::optional<double>() << 0.0 << "";
        // One completion token leaves no tokens after the first, so the generating part is left
        // out; reading is 10 / 0.5 = 20.
        QTest::newRow("one completion token") << std::optional<qint64>(10) << std::optional<qint64>(1)
                                              << std::optional<double>(0.5) << 2.0
                                              << "10 → 1 Token · Einlesen 0.5 s (20 T/s)";
        // 5 / 2 = 2.5 and (6 − 1) / (4.5 − 2) = 2.0; the half rounds down to the even 2.
        QTest::newRow("rates at a half round to even") << std::optional<qint64>(5) << std::optional<qint64>(6)
                                                       << std::optional<double>(2.0) << 4.5
                                                       << "5 → 6 Token · Einlesen 2.0 s (2 T/s) · Erzeugen 2 T/s";
        // 7 / 2 = 3.5 and (8 − 1) / (4 − 2) = 3.5 both round up to the even 4.
        QTest::newRow("rates at the next half") << std::optional<qint64>(7) << std::optional<qint64>(8)
                                                << std::optional<double>(2.0) << 4.0
                                                << "7 → 8 Token · Einlesen 2.0 s (4 T/s) · Erzeugen 4 T/s";
        // 12345.65 is stored slightly below its written decimal, so it rounds down to 12345.6.
        QTest::newRow("long and below a half") << none << none << std::optional<double>() << 12345.65 << "12345.6 s";
        // Without a prompt count the reading part has no rate; with the first token at zero the 4
        // tokens after it take the whole 1 s, giving 4 T/s.
        QTest::newRow("first token at zero") << none << std::optional<qint64>(5) << std::optional<double>(0.0) << 1.0
                                             << "Einlesen 0.0 s · Erzeugen 4 T/s";
    }
    void summary()
    {
        QFETCH(std::optional<qint64>, prompt);
        QFETCH(std::optional<qint64>, completion);
        QFETCH(std::optional<double>, first);
        QFETCH(double, total);
        QFETCH(QString, expected);
        // The fields are given in the order prompt tokens, completion tokens, first-token time,
        // total seconds.
        TextSpeed speed{prompt, completion, first, total};
        QCOMPARE(speed.summary().value_or(QString()), expected);
        QCOMPARE(speed.summary().has_value(), !expected.isEmpty());
        // The JSON round trip must give back the prompt count and the first-token time unchanged,
        // absent ones included.
        const auto back = TextSpeed::fromJSON(speed.toJSON());
        QVERIFY(back);
        QCOMPARE(back->promptTokens, prompt);
        QCOMPARE(back->firstToken, first);
    }

    // The figures at their rounding edges (to the nearest, ties as the binary
    // value falls), large and small, and with the window's decimal comma.
    void summaryFigures_data()
    {
        QTest::addColumn<std::optional<qint64>>("prompt");
        QTest::addColumn<std::optional<qint64>>("completion");
        QTest::addColumn<std::optional<double>>("first");
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("expected");
        const std::optional<qint64> none;
        const std::optional<double> plain;
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("0.05 rounds up") << none << none << plain << 0.05 << "0.1 s";
        QTest::newRow("0.25 ties to even") << none << none << plain << 0.25 << "0.2 s";
        // 0.35 and 9.95 are stored just below their written decimals, so they round down rather
        // than up.
        QTest::newRow("0.35 lies below") << none << none << plain << 0.35 << "0.3 s";
        QTest::newRow("9.95 lies below") << none << none << plain << 9.95 << "9.9 s";
        // A carry can reach the integer part: 0.96 gives 1.0 and 99.96 gives 100.0, still with one
        // decimal.
        QTest::newRow("0.96 carries") << none << none << plain << 0.96 << "1.0 s";
        QTest::newRow("99.96 carries a digit") << none << none << plain << 99.96 << "100.0 s";
        QTest::newRow("tiny") << none << none << plain << 1e-9 << "0.0 s";
        QTest::newRow("large") << none << none << plain << 123456.78 << "123456.8 s";
        // Large totals stay in fixed notation with every digit, and an infinite total prints as
        // inf.
        QTest::newRow("huge") << none << none << plain << 1e20 << "100000000000000000000.0 s";
        QTest::newRow("infinite") << none << none << plain << inf << "inf s";
        // 5 / 2 = 2.5 goes down to 2, 7 / 2 = 3.5 up to 4, and 1 / 3 gives 0. The count prefix
        // needs both counts, so with only a prompt count the text starts at Einlesen.
        QTest::newRow("rate ties to even") << std::optional<qint64>(5) << none << std::optional<double>(2.0) << 3.0
                                           << "Einlesen 2.0 s (2 T/s)";
        QTest::newRow("rate ties up to even") << std::optional<qint64>(7) << none << std::optional<double>(2.0) << 3.0
                                              << "Einlesen 2.0 s (4 T/s)";
        QTest::newRow("rate below a half") << std::optional<qint64>(1) << none << std::optional<double>(3.0) << 4.0
                                           << "Einlesen 3.0 s (0 T/s)";
        // 1000000 / 1e-6 = 1e12 T/s is printed as a whole number while the wait itself rounds to
        // 0.0 s; (3 − 1) / 0.5 = 4.
        QTest::newRow("rate of a tiny wait") << std::optional<qint64>(1000000) << std::optional<qint64>(3)
                                             << std::optional<double>(1e-6) << 1e-6 + 0.5
                                             << "1000000 → 3 Token · Einlesen 0.0 s (1000000000000 T/s) · Erzeugen 4 T/s";
        // Negative counts pass through as they are: −4 / 0.5 = −8, and −1 completion tokens give
        // no generating part.
        QTest::newRow("negative tokens") << std::optional<qint64>(-4) << std::optional<qint64>(-1)
                                         << std::optional<double>(0.5) << 1.0
                                         << "-4 → -1 Token · Einlesen 0.5 s (-8 T/s)";
        // A zero prompt gives 0 T/s; 0.25 ties down to 0.2, and (40 − 1) / 2.0 = 19.5 ties to the
        // even 20.
        QTest::newRow("zero prompt") << std::optional<qint64>(0) << std::optional<qint64>(40)
                                     << std::optional<double>(0.25) << 2.25
                                     << "0 → 40 Token · Einlesen 0.2 s (0 T/s) · Erzeugen 20 T/s";
    }
    void summaryFigures()
    {
        QFETCH(std::optional<qint64>, prompt);
        QFETCH(std::optional<qint64>, completion);
        QFETCH(std::optional<double>, first);
        QFETCH(double, total);
        QFETCH(QString, expected);
        const TextSpeed speed{prompt, completion, first, total};
        QCOMPARE(speed.summary().value_or(QString()), expected);
        // The window's mark stands only in the seconds; the rates have no fraction.
        QCOMPARE(speed.summary(u',').value_or(QString()), QString(expected).replace(u'.', u','));
    }

    // Qt puts the user's locale in force at start; a German one must not turn
    // the speed text's decimal point into a comma.
    void summaryKeepsThePointInACommaLocale()
    {
        // The texts are made while the comma locale is in force and compared only after its scope
        // has ended.
        QString plain, stream;
        {
            CommaLocale comma;
            // Where no such locale can be set up the test is skipped, not failed.
            if (!comma.active())
                QSKIP("no locale with a decimal comma can be made here");
            plain = TextSpeed{812, 240, std::nullopt, 6.3}.summary().value_or(QString());
            stream = TextSpeed{812, 240, 0.4, 6.2}.summary().value_or(QString());
        }
        QCOMPARE(plain, QStringLiteral("812 → 240 Token · 6.3 s"));
        QCOMPARE(stream, QStringLiteral("812 → 240 Token · Einlesen 0.4 s (2030 T/s) · Erzeugen 41 T/s"));
    }

    void streamChunks()
    {
        TextSpeed speed;
        // An empty content delta does not count as a first token.
        parseStreamChunk(R"(data: {"choices":[{"delta":{"content":""}}]})" "\n", 0.1, speed);
        QVERIFY(!speed.firstToken);
        // A line starting with a colon is an event-stream comment and changes nothing.
        parseStreamChunk(": keep-alive\n", 0.15, speed);
        // Reasoning text counts as the first token, so the time is set here.
        parseStreamChunk(R"(data: {"choices":[{"delta":{"reasoning_content":"hm"}}]})" "\n", 0.2, speed);
        QCOMPARE(speed.firstToken, std::optional<double>(0.2));
        // Later deltas keep the time of the first one.
        parseStreamChunk(R"(data: {"choices":[{"delta":{"content":"x"}}]})" "\n", 0.3, speed);
        QCOMPARE(speed.firstToken, std::optional<double>(0.2));
        // [DONE] changes nothing; the counts come from a usage object even when choices is empty,
        // under the input and output names.
        parseStreamChunk("data: [DONE]\n", 0.4, speed);
        parseStreamChunk(R"(data: {"choices":[],"usage":{"input_tokens":7,"output_tokens":3}})" "\n", 0.5, speed);
        QCOMPARE(speed.promptTokens, std::optional<qint64>(7));
        QCOMPARE(speed.completionTokens, std::optional<qint64>(3));
        // reasoning is read only when reasoning_content is missing
        TextSpeed other;
        // An empty reasoning_content is still present, so reasoning is not read and no first token
        // is set; a line without a line feed is read as well.
        parseStreamChunk(R"(data: {"choices":[{"delta":{"reasoning_content":"","reasoning":"r"}}]})", 1, other);
        QVERIFY(!other.firstToken);
        // The space after data: is optional.
        parseStreamChunk(R"(data:{"choices":[{"delta":{"reasoning":"r"}}]})", 1, other);
        QCOMPARE(other.firstToken, std::optional<double>(1));
        const QByteArray contentLine = R"(data: {"choices":[{"delta":{"content":"ab"}}]})" "\n";
        // streamDeltaContent gives the content text of a data line, and nothing for [DONE] or for
        // a comment line.
        QCOMPARE(streamDeltaContent(contentLine), std::optional<QString>("ab"));
        QCOMPARE(streamDeltaContent("data: [DONE]\n"), std::optional<QString>());
        QCOMPARE(streamDeltaContent(": ping " + contentLine), std::optional<QString>());
    }

    // A Responses API stream: text in "response.output_text.delta" events, the
    // token counts in the final response of "response.completed".
    // The counts of a plain answer are read from its bytes in one pass: the
    // same counts as from the parsed tree, whatever the answer holds.
    void answerUsage_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<qint64>>("prompt");
        QTest::addColumn<std::optional<qint64>>("completion");
        const std::optional<qint64> none;
        const auto n = [](qint64 v) { return std::optional<qint64>(v); };
        QTest::newRow("chat") << QByteArray(R"({"choices":[{"message":{"content":"hi"}}],"usage":{"prompt_tokens":12,"completion_tokens":3,"total_tokens":15}})")
                              << n(12) << n(3);
        QTest::newRow("responses names") << QByteArray(R"({"usage":{"input_tokens":7,"output_tokens":2}})") << n(7) << n(2);
        // When both name pairs are present the chat names win whatever their order: 9 over 7 and 1
        // over 4.
        QTest::newRow("chat names win") << QByteArray(R"({"usage":{"input_tokens":7,"prompt_tokens":9,"completion_tokens":1,"output_tokens":4}})")
                                        << n(9) << n(1);
        // Only a usage key of the top-level object counts, not the word inside a string value nor
        // a usage object deeper down.
        QTest::newRow("usage in a string") << QByteArray("{\"choices\":[{\"message\":{\"content\":\"\\\"usage\\\":{\\\"prompt_tokens\\\":5}\"}}]}")
                                           << none << none;
        QTest::newRow("usage as a string key's text") << QByteArray(R"({"note":"usage","x":{"prompt_tokens":5}})") << none << none;
        QTest::newRow("usage deeper") << QByteArray(R"({"choices":[{"usage":{"prompt_tokens":5,"completion_tokens":6}}]})")
                                      << none << none;
        // Counts must be direct members of usage and whole numbers; nested or array values give
        // none.
        QTest::newRow("counts deeper in usage") << QByteArray(R"({"usage":{"details":{"prompt_tokens":5},"completion_tokens":[6]}})")
                                                << none << none;
        // Objects after usage add no counts.
        QTest::newRow("after usage, other objects") << QByteArray(R"({"usage":{"prompt_tokens":1},"x":{"prompt_tokens":5,"completion_tokens":6}})")
                                                    << n(1) << none;
        // A repeated usage key replaces the earlier one as a whole, so the earlier prompt count is
        // lost; a later non-object clears both.
        QTest::newRow("later usage replaces") << QByteArray(R"({"usage":{"prompt_tokens":1,"completion_tokens":2},"usage":{"completion_tokens":3}})")
                                              << none << n(3);
        QTest::newRow("later usage no object") << QByteArray(R"({"usage":{"prompt_tokens":1},"usage":null})") << none << none;
        // The last prompt_tokens is a string, so the input_tokens value of 4 is taken instead.
        QTest::newRow("later count replaces") << QByteArray(R"({"usage":{"prompt_tokens":1,"prompt_tokens":"x","input_tokens":4}})")
                                              << n(4) << none;
        // Numbers written with a fraction or an exponent are not read as counts.
        QTest::newRow("floats are no counts") << QByteArray(R"({"usage":{"prompt_tokens":1.0,"completion_tokens":2e0}})") << none << none;
        // 18446744073709551615 is 2^64 − 1, whose bits read as a signed 64-bit count give −1.
        QTest::newRow("negative and large") << QByteArray(R"({"usage":{"prompt_tokens":-3,"completion_tokens":18446744073709551615}})")
                                            << n(-3) << n(-1);
        // A document that is not one whole, valid JSON object gives no counts, even when a usage
        // object came before the fault.
        QTest::newRow("top-level array") << QByteArray(R"([{"usage":{"prompt_tokens":1}}])") << none << none;
        QTest::newRow("trailing bytes") << QByteArray(R"({"usage":{"prompt_tokens":1}} x)") << none << none;
        QTest::newRow("cut off") << QByteArray(R"({"usage":{"prompt_tokens":1})") << none << none;
        QTest::newRow("invalid UTF-8") << QByteArray("{\"usage\":{\"prompt_tokens\":1},\"t\":\"\xff\"}") << none << none;
        QTest::newRow("number out of range") << QByteArray(R"({"usage":{"prompt_tokens":1},"t":1e999})") << none << none;
        // Nesting 600 arrays deep is refused, so the usage before it is not kept either.
        QTest::newRow("nested too deep")
            << (QByteArray(R"({"usage":{"prompt_tokens":1},"t":)") + QByteArray(600, '[') + QByteArray(600, ']') + "}")
            << none << none;
        QTest::newRow("empty") << QByteArray() << none << none;
        QTest::newRow("not JSON") << QByteArray("Bad Gateway") << none << none;
    }
    void answerUsage()
    {
        QFETCH(QByteArray, body);
        QFETCH(std::optional<qint64>, prompt);
        QFETCH(std::optional<qint64>, completion);
        TextSpeed read;
        // readAnswerUsage scans the raw bytes, while parsed reads the same usage through the tree;
        // the two TextSpeed values must compare equal.
        readAnswerUsage(body, read);
        QCOMPARE(read.promptTokens, prompt);
        QCOMPARE(read.completionTokens, completion);
        // The same as the parsed tree gives.
        TextSpeed parsed;
        const json object = JsonForms::parseOrDiscarded(body);
        // A body that does not parse to an object, or has no usage key, leaves parsed without
        // counts.
        if (object.is_object() && object.contains("usage"))
            readUsage(object["usage"], parsed);
        QCOMPARE(read, parsed);
    }

    void responsesStreamEvents()
    {
        TextSpeed speed;
        // A response.created event carries no text, and its null usage sets no counts.
        parseStreamChunk(R"(data: {"type":"response.created","response":{"id":"r1","usage":null}})" "\n", 0.1, speed);
        QVERIFY(!speed.firstToken);
        const QByteArray delta = R"(data: {"type":"response.output_text.delta","item_id":"m1","delta":"Hal"})" "\n";
        // The first output_text.delta event sets the first-token time, and its delta field is the
        // streamed text.
        parseStreamChunk(delta, 0.25, speed);
        QCOMPARE(speed.firstToken, std::optional<double>(0.25));
        QCOMPARE(streamDeltaContent(delta), std::optional<QString>("Hal"));
        // The counts are read from the usage of the nested response object, under the input and
        // output names.
        parseStreamChunk(R"(data: {"type":"response.completed","response":{"id":"r1","status":"completed",)"
                         R"("usage":{"input_tokens":31,"output_tokens":9,"total_tokens":40}}})" "\n",
                         0.9, speed);
        QCOMPARE(speed.promptTokens, std::optional<qint64>(31));
        QCOMPARE(speed.completionTokens, std::optional<qint64>(9));
    }

    void lineBufferRelaysLinesAsTheyArrive()
    {
        StreamLineBuffer buffer;
        // Bytes without a line feed are held until their line ends.
        QVERIFY(buffer.feed("data: a").isEmpty());
        // One feed can end several lines; the blank line after data: abc comes out as its own
        // piece.
        auto pieces = buffer.feed("bc\n\ndata: d");
        QCOMPARE(pieces.size(), 2);
        QCOMPARE(pieces[0].bytes, QByteArray("data: abc\n"));
        QVERIFY(pieces[0].parse);
        QCOMPARE(pieces[1].bytes, QByteArray("\n"));
        // The held data: d is released once its line feed arrives.
        pieces = buffer.feed("\n");
        QCOMPARE(pieces.size(), 1);
        QCOMPARE(pieces[0].bytes, QByteArray("data: d\n"));
        // takeRest hands back the unterminated tail and empties the buffer.
        buffer.feed("tail");
        QCOMPARE(buffer.takeRest(), QByteArray("tail"));
        QVERIFY(buffer.isEmpty());
    }

    void lineBufferMarksUnparsedLines()
    {
        StreamLineBuffer buffer;
        // Each line is still passed on whole; only its parse flag changes with its length and
        // encoding.
        auto pieces = buffer.feed(QByteArray(4094, 'a') + "\n" + QByteArray(4095, 'b') + "\n\xff\xfe\n");
        QCOMPARE(pieces.size(), 3);
        QVERIFY(pieces[0].parse);   // 4095 bytes with its line feed
        QVERIFY(!pieces[1].parse);  // 4096
        QVERIFY(!pieces[2].parse);  // not UTF-8
    }

    void lineBufferIsBounded()
    {
        // With a limit of 16, 10 held bytes plus 10 more exceed it, so all 20 are passed on at
        // once, unparsed, and the buffer is emptied.
        StreamLineBuffer buffer(16);
        QVERIFY(buffer.feed(QByteArray(10, 'x')).isEmpty());
        auto pieces = buffer.feed(QByteArray(10, 'y'));
        QCOMPARE(pieces.size(), 1);
        QCOMPARE(pieces[0].bytes, QByteArray(10, 'x') + QByteArray(10, 'y'));
        QVERIFY(!pieces[0].parse);
        QVERIFY(buffer.isEmpty());
        // The rest of the flushed line, up to its line feed, is also passed on unparsed; the line
        // after it is parsed again.
        pieces = buffer.feed("z\ndata: {}\n");
        QCOMPARE(pieces.size(), 2);
        QCOMPARE(pieces[0].bytes, QByteArray("z\n"));
        QVERIFY(!pieces[0].parse);  // the end of the flushed line
        QVERIFY(pieces[1].parse);
        QCOMPARE(StreamLineBuffer::defaultMaxLine, 1024 * 1024);
    }

    void errorEvent()
    {
        // The message is JSON-escaped, quotes and line feed included, inside an error object on a
        // data line that ends with a blank line.
        const QByteArray expected = R"(data: {"error":{"message":"LM: \"weg\"\n"}})" "\n\n";
        QCOMPARE(streamErrorEvent(QStringLiteral("LM: \"weg\"\n")), expected);
    }
};

TESSRO_TEST_MAIN(TestTextGatewayStream)
} // namespace tst_TextGatewayStream
#include "tst_TextGatewayStream.moc"
