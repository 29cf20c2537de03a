// The texts the request log keeps of a call.
#include "core/gateway/ApiTraffic.h"
#include "core/net/ApiText.h"
#include "core/service/LogEntry.h"

#include <QtTest>
#include "TestPrograms.h"

namespace tst_apitraffic {

using namespace ApiTraffic;

// A shared empty optional and a wrapper that keep the table rows short; none stands for "no text
// found".
static const std::optional<QString> none;
static std::optional<QString> some(const QString &s) { return s; }

class TestApiTraffic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requestTexts_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<QString>>("system");
        QTest::addColumn<std::optional<QString>>("input");
        // System and developer messages are joined by a blank line; in a parts array each text
        // part is a line and an image part becomes "[Bild]"; the input is the last user message,
        // "zweite", not the first.
        QTest::newRow("chat with developer parts")
            << QByteArray(R"({"messages":[{"role":"system","content":"Sei kurz."},
                {"role":"developer","content":[{"type":"text","text":"Deutsch."},{"type":"image_url","image_url":{"url":"x"}}]},
                {"role":"user","content":"erste"},{"role":"assistant","content":"a"},{"role":"user","content":"zweite"}]})")
            << some(QStringLiteral("Sei kurz.\n\nDeutsch.\n[Bild]")) << some(QStringLiteral("zweite"));
        // An empty system text gives no system at all, while an empty user message still gives an
        // empty input.
        QTest::newRow("empty system, empty user")
            << QByteArray(R"({"messages":[{"role":"system","content":""},{"role":"user","content":""}]})")
            << none << some(QString(""));
        // An input_text part counts as text, a file part becomes "[Datei]", and a part of unknown
        // type "x" is left out.
        QTest::newRow("user parts with file")
            << QByteArray(R"({"messages":[{"role":"user","content":[{"type":"input_text","text":"Lies"},{"type":"file"},{"type":"x"}]}]})")
            << none << some(QStringLiteral("Lies\n[Datei]"));
        // A text part whose text is a number is not text, and with nothing else the input stays
        // empty.
        QTest::newRow("user parts without text")
            << QByteArray(R"({"messages":[{"role":"user","content":[{"type":"text","text":5}]}]})") << none << none;
        // An instructions key that is not a string still blocks falling back to "system", so no
        // system text; the string "input" gives the input.
        QTest::newRow("instructions number blocks system")
            << QByteArray(R"({"instructions":3,"system":"S","input":"i"})") << none << some(QStringLiteral("i"));
        // A top-level "system" alone gives the system text and no input.
        QTest::newRow("only system") << QByteArray(R"({"system":"S"})") << some(QStringLiteral("S")) << none;
        // With input as a list of items, the content of the last item is taken whatever its role.
        QTest::newRow("input items: last content")
            << QByteArray(R"({"input":[{"role":"user","content":"a"},{"role":"assistant","content":"b"}]})")
            << none << some(QStringLiteral("b"));
        // A top-level prompt serves as the input.
        QTest::newRow("prompt") << QByteArray(R"({"prompt":"Ein Hund"})") << none << some(QStringLiteral("Ein Hund"));
        // A body that is not a JSON object yields neither text.
        QTest::newRow("array body") << QByteArray(R"([{"prompt":"x"}])") << none << none;
        QTest::newRow("not json") << QByteArray("hallo") << none << none;
        // Message entries that are not objects give nothing, so the lookup goes on to the prompt.
        QTest::newRow("messages not objects falls back")
            << QByteArray(R"({"messages":["x"],"prompt":"p"})") << none << some(QStringLiteral("p"));
        // Objects of more keys than are searched one by one: a repeated key
        // keeps its first place and its last value, as in the library's tree.
        QByteArray keys;
        // Forty extra members "k0":[0] up to "k39":[39], each with a trailing comma so they can be
        // spliced between other members.
        for (int i = 0; i < 40; ++i)
            keys += "\"k" + QByteArray::number(i) + "\":[" + QByteArray::number(i) + "],";
        // The role set twice around the forty keys ends as "system", so "erste" counts as system
        // text and only the second message is the user's.
        QTest::newRow("a message of many keys, its role repeated")
            << QByteArray("{\"messages\":[{\"role\":\"user\",\"content\":\"erste\"," + keys
                          + "\"role\":\"system\"},{\"role\":\"user\",\"content\":\"u\"}]}")
            << some(QStringLiteral("erste")) << some(QStringLiteral("u"));
        // Of the two prompts the later value "b" is the one used.
        QTest::newRow("many keys, the prompt repeated")
            << QByteArray("{\"prompt\":\"a\"," + keys + "\"prompt\":\"b\"}") << none << some(QStringLiteral("b"));
        // Texts far longer than what the log keeps: cut where their 4000th character ends.
        const QByteArray longA(100000, 'a');
        // The first system text is cut to 4000 characters plus " …", and the following "B" is not
        // appended after the cut.
        QTest::newRow("long system text before another")
            << QByteArray("{\"messages\":[{\"role\":\"system\",\"content\":\"" + longA
                          + "\"},{\"role\":\"system\",\"content\":\"B\"},{\"role\":\"user\",\"content\":\"u\"}]}")
            << some(QString(4000, u'a') + QStringLiteral(" \u2026")) << some(QStringLiteral("u"));
        // 70000 escaped sequences decode to 70000 "ä"; the input is cut after 4000 of them and the
        // image part that follows adds no "[Bild]".
        QTest::newRow("long escaped part before an image")
            << QByteArray("{\"messages\":[{\"role\":\"user\",\"content\":[{\"type\":\"text\",\"text\":\""
                          + QByteArray("\\u00e4").repeated(70000) + "\"},{\"type\":\"image_url\"}]}]}")
            << none << some(QString(4000, u'\u00e4') + QStringLiteral(" \u2026"));
    }
    void requestTexts()
    {
        QFETCH(QByteArray, body);
        QFETCH(std::optional<QString>, system);
        QFETCH(std::optional<QString>, input);
        // The result's first member is the system text, its second the input.
        const auto texts = ApiTraffic::requestTexts(body);
        QCOMPARE(texts.first, system);
        QCOMPARE(texts.second, input);
    }

    // The 4000 limit counts characters as displayed, not UTF-16 units: a cut never splits a flag,
    // a joined emoji or a letter with its marks.
    void bounds_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("stored");
        QTest::newRow("4000 whole") << QString(4000, 'x') << QString(4000, 'x');
        // One character over the limit keeps 4000 and appends a space and "…".
        QTest::newRow("4001 cut") << QString(4001, 'x') << QString(4000, 'x') + QStringLiteral(" \u2026");
        // Each flag is two code points and four UTF-16 units, so 4000 flags (16000 units) still
        // stay whole.
        const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
        QTest::newRow("4000 flags whole") << flag.repeated(4000) << flag.repeated(4000);
        // Longer than the part of the text looked at first: the cut is where
        // the whole text's 4000th character ends.
        QTest::newRow("20000 flags cut") << flag.repeated(20000) << flag.repeated(4000) + QStringLiteral(" \u2026");
        // Three people joined by zero-width joiners make one character each, so 4000 families are
        // kept.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        QTest::newRow("joined emoji cut") << family.repeated(5000) << family.repeated(4000) + QStringLiteral(" \u2026");
        // "e" with 30000 combining accents is one character, so after it only 3999 "x" fit before
        // the cut.
        const QString marked = u'e' + QString(30000, QChar(0x0301));
        QTest::newRow("one character longer than the first look")
            << marked + QString(4001, 'x') << marked + QString(3999, 'x') + QStringLiteral(" \u2026");
        // 8 << 20 is 8388608 characters, cut to the same 4000 as any other long text.
        QTest::newRow("8 MiB cut") << QString(8 << 20, 'x') << QString(4000, 'x') + QStringLiteral(" \u2026");
        // The same with 40000 accents: the single character is kept whole however long it is.
        const QString longer = u'e' + QString(40000, QChar(0x0301));
        QTest::newRow("one character longer than a long text's start")
            << longer + QString(4001, 'x') << longer + QString(3999, 'x') + QStringLiteral(" \u2026");
    }
    void bounds()
    {
        QFETCH(QString, input);
        QFETCH(QString, stored);
        // ordered_json builds a body whose prompt is the input, escaped as JSON and encoded as
        // UTF-8.
        const std::string body = nlohmann::ordered_json{{"prompt", input.toStdString()}}.dump();
        QCOMPARE(ApiTraffic::requestTexts(QByteArray::fromStdString(body)).second, some(stored));
    }

    void answerText_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<QString>>("answer");
        // A null message content falls back to the choice's own "text".
        QTest::newRow("null content, text")
            << QByteArray(R"({"choices":[{"message":{"content":null},"text":"T"}]})") << some(QStringLiteral("T"));
        // With no choices at all, the top-level output_text is the answer.
        QTest::newRow("empty choices, output_text")
            << QByteArray(R"({"choices":[],"output_text":"O"})") << some(QStringLiteral("O"));
        // The message content wins when both are there.
        QTest::newRow("message wins over output_text")
            << QByteArray(R"({"choices":[{"message":{"content":"M"}}],"output_text":"O"})") << some(QStringLiteral("M"));
        // A choice without any text gives no answer; output_text is not consulted once a choice
        // exists.
        QTest::newRow("choice without text ignores output_text")
            << QByteArray(R"({"choices":[{"message":{}}],"output_text":"O"})") << none;
        // A body that is not an object has no answer.
        QTest::newRow("not an object") << QByteArray("[1]") << none;
    }
    void answerText()
    {
        QFETCH(QByteArray, body);
        QFETCH(std::optional<QString>, answer);
        QCOMPARE(ApiTraffic::answerText(body), answer);
    }

    void shortErrorLine_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<std::optional<QString>>("line");
        QTest::newRow("none") << none << none;
        // Empty lines, including "\r\n", are skipped; the first line with text is trimmed of
        // spaces and tabs, and the rest is dropped.
        QTest::newRow("leading empty lines") << some(QStringLiteral("\n\r\n  Engine weg \t\nmehr")) << some(QStringLiteral("Engine weg"));
        // A first line of blanks is not skipped like an empty one: it ends the search with no
        // result.
        QTest::newRow("first line only spaces") << some(QStringLiteral("   \nzweite")) << none;
        // No-break and ideographic spaces are trimmed like ordinary ones.
        QTest::newRow("no-break and ideographic spaces") << some(QStringLiteral("\u00a0\u3000Engine weg\u00a0\n"))
                                                         << some(QStringLiteral("Engine weg"));
        QTest::newRow("first line only no-break spaces") << some(QStringLiteral("\u00a0\u2003\nzweite")) << none;
        // 71 characters are cut to 69 plus "…", giving exactly 70; 70 characters stay whole.
        QTest::newRow("71 chars") << some(QString(71, 'e')) << some(QString(69, 'e') + QChar(0x2026));
        QTest::newRow("70 chars") << some(QString(70, 'e')) << some(QString(70, 'e'));
        // The paragraph separator ends a line like "\n".
        QTest::newRow("paragraph separator") << some(QStringLiteral("a\u2029b")) << some(QStringLiteral("a"));
    }
    void shortErrorLine()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(std::optional<QString>, line);
        QCOMPARE(::shortErrorLine(text), line);
    }

    void splitAtLineBreaks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxSplits");
        QTest::addColumn<bool>("omitEmpty");
        QTest::addColumn<QStringList>("pieces");
        // "\r\n" counts as one break, not as two with an empty piece between.
        QTest::newRow("crlf is one break") << "a\r\nb" << -1 << false << QStringList{"a", "b"};
        QTest::newRow("keep empties") << "\na\n\nb\n" << -1 << false << QStringList{"", "a", "", "b", ""};
        QTest::newRow("omit empties") << "\na\n\nb\n" << -1 << true << QStringList{"a", "b"};
        // maxSplits 1 allows one split, so the rest stays in the last piece, breaks included; -1
        // places no limit.
        QTest::newRow("limit") << "a\nb\nc" << 1 << false << QStringList{"a", "b\nc"};
        // An empty text gives one empty piece, or none when empties are omitted.
        QTest::newRow("empty kept") << "" << -1 << false << QStringList{""};
        QTest::newRow("empty omitted") << "" << -1 << true << QStringList{};
        // Vertical tab, form feed, next line and line separator all count as breaks.
        QTest::newRow("all kinds") << QStringLiteral("a\u000bb\u000cc\u0085d\u2028e") << -1 << true
                                   << QStringList{"a", "b", "c", "d", "e"};
    }
    void splitAtLineBreaks()
    {
        QFETCH(QString, text);
        QFETCH(int, maxSplits);
        QFETCH(bool, omitEmpty);
        QFETCH(QStringList, pieces);
        QCOMPARE(ApiText::splitAtLineBreaks(text, maxSplits, omitEmpty), pieces);
    }

    // A message from outside in a sentence of ours: whole up to its length,
    // else its start after a whole word (where that keeps over half) and "…",
    // which a sentence's end needs not.
    void shortened_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("most");
        QTest::addColumn<QString>("shown");
        const QString ellipsis(QChar(0x2026));
        // 30 characters at a limit of 30 are kept whole; the result, "…" included, never exceeds
        // most.
        QTest::newRow("whole") << QStringLiteral("Bitte später erneut versuchen.") << 30
                               << QStringLiteral("Bitte später erneut versuchen.");
        // At 25, the cut falls after the whole word "erneut": 19 characters plus "…" make 20.
        QTest::newRow("after a whole word") << QStringLiteral("Bitte später erneut versuchen.") << 25
                                            << QStringLiteral("Bitte später erneut") + ellipsis;
        // At 20, the cut lands on the blank after "erneut", so the same 19 characters plus "…"
        // fill the limit exactly.
        QTest::newRow("a cut at a blank") << QStringLiteral("Bitte später erneut versuchen.") << 20
                                          << QStringLiteral("Bitte später erneut") + ellipsis;
        QTest::newRow("cut after a sentence's end: no … after its mark")
            << QStringLiteral("Bitte später erneut versuchen. Zu viele Anfragen.") << 33
            << QStringLiteral("Bitte später erneut versuchen.");
        // At 15, "Wer fragt?" (10 characters, more than half of 15) ends a sentence and gets no
        // "…".
        QTest::newRow("after a question") << QStringLiteral("Wer fragt? Niemand hier.") << 15 << QStringLiteral("Wer fragt?");
        // With no blank to cut at, the word is cut inside: 299 "x" plus "…" make 300.
        QTest::newRow("one long word") << QString(1000, u'x') << 300 << QString(299, u'x') + ellipsis;
        // Cutting after "Bitte" would keep 5 of 20, not over half, so the cut goes inside the next
        // word: 19 characters plus "…".
        QTest::newRow("a word of more than half") << QStringLiteral("Bitte Donaudampfschifffahrt") << 20
                                                  << QStringLiteral("Bitte Donaudampfsch") + ellipsis;
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        // Each family counts as one character, so at 4 three whole families stay before "…".
        QTest::newRow("characters of several code points stay whole")
            << family.repeated(10) << 4 << family.repeated(3) + ellipsis;
        // About a megabyte of text at 16: the last blank within reach is after "Fehler Fehler" (13
        // characters, over half), so 13 plus "…".
        QTest::newRow("a megabyte") << QStringLiteral("Fehler ").repeated(150000) << 16
                                    << QStringLiteral("Fehler Fehler") + ellipsis;
    }
    void shortened()
    {
        QFETCH(QString, text);
        QFETCH(int, most);
        QFETCH(QString, shown);
        QCOMPARE(ApiText::shortened(text, most), shown);
    }
};

TESSRO_TEST_GUILESS_MAIN(TestApiTraffic)
} // namespace tst_apitraffic
#include "tst_apitraffic.moc"
