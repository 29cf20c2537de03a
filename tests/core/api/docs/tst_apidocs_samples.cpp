// Code samples, the header example and the integration brief.
#include "DocsFixture.h"
#include "TestEnv.h"

#include <QtTest>
#include "TestPrograms.h"

namespace tst_apidocs_samples {

using namespace ApiDocs;

namespace {

// One base URL is shared by every sample test.
const QString B = QStringLiteral("http://192.168.1.20:1235");

} // namespace

class TestApiDocsSamples : public QObject {
    Q_OBJECT
    TestEnv env;
    // The list is built once from the fixture. Its positions follow the page sections: 0 is text
    // generate, 4 is speech recognize, 5 is music, 7 is result, 8 is cancel, 9 is models and 10 is
    // health.
    QList<Endpoint> list = endpoints(fixtureInputs());

private Q_SLOTS:
    void curlOfTextGenerate()
    {
        // The body is indented four spaces inside -d '…', and the key comes from the shell
        // variable TESSRO_KEY.
        QCOMPARE(curlSample(list[0], B),
                 QStringLiteral("curl -X POST http://192.168.1.20:1235/text/generate \\\n"
                                "  -H \"Authorization: Bearer $TESSRO_KEY\" \\\n"
                                "  -H \"Content-Type: application/json\" \\\n"
                                "  -d '{\n"
                                "    \"model\": \"text-generate\",\n"
                                "    \"system\": \"Antworte kurz und auf Deutsch.\",\n"
                                "    \"prompt\": \"Nenne drei Ideen für einen Schulausflug.\"\n"
                                "  }'"));
    }

    void curlForms_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("sample");
        // The path parameter {id} becomes the shell variable $JOB_ID, and only non-GET methods get
        // an explicit -X.
        QTest::newRow("DELETE") << 8
                                << "curl -X DELETE " + B + "/jobs/$JOB_ID \\\n  -H \"Authorization: Bearer $TESSRO_KEY\"";
        // The curl sample for health still sends the key line, even though the OpenAPI document
        // lists no security for it.
        QTest::newRow("GET health keeps the key line")
            << 10 << "curl " + B + "/health \\\n  -H \"Authorization: Bearer $TESSRO_KEY\"";
        QTest::newRow("GET result") << 7 << "curl " + B + "/jobs/$JOB_ID/result \\\n  -H \"Authorization: Bearer $TESSRO_KEY\"";
    }

    void curlForms()
    {
        QFETCH(int, index);
        QFETCH(QString, sample);
        QCOMPARE(curlSample(list[index], B), sample);
    }

    void curlOfAudioEndsWithOutputFile()
    {
        // Speech generate (3) and music (5) return audio, so "-o ergebnis.mp3" follows the body;
        // the other POSTs end at the closing quote of the body.
        for (int i : {3, 5})
            QVERIFY(curlSample(list[i], B).endsWith(QStringLiteral("  }' \\\n  -o ergebnis.mp3")));
        for (int i : {0, 1, 2, 4})
            QVERIFY(curlSample(list[i], B).endsWith(QStringLiteral("  }'")));
    }

    // Values that need escaping: JSON escapes in bodies and C#, the shell's
    // quote inside curl's '…', "$" in Dart.
    void valueWriting_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "a b" << "\"a b\"";
        QTest::newRow("quote and backslash") << "say \"hi\" \\o/" << "\"say \\\"hi\\\" \\\\o/\"";
        QTest::newRow("line feed and tab") << "a\nb\tc" << "\"a\\nb\\tc\"";
        QTest::newRow("control character") << QStringLiteral("x\x01y\x1f") << "\"x\\u0001y\\u001f\"";
        QTest::newRow("umlaut stays") << "Grüße →" << "\"Grüße →\"";
    }

    void valueWriting()
    {
        QFETCH(QString, value);
        QFETCH(QString, written);
        QCOMPARE(writeValue(json(value.toStdString())), written);
        // Numbers and booleans are written bare, without quotes.
        QCOMPARE(writeValue(json(30)), QStringLiteral("30"));
        QCOMPARE(writeValue(json(true)), QStringLiteral("true"));
    }

    void jsonBodyLines()
    {
        const QList<ExamplePair> pairs = {{QStringLiteral("a"), json("x")}, {QStringLiteral("n"), json(3)}};
        // Pairs keep their order, one per line after the indent, with commas between them and
        // braces at column zero.
        QCOMPARE(jsonBody(pairs, QStringLiteral("  ")), QStringLiteral("{\n  \"a\": \"x\",\n  \"n\": 3\n}"));
    }

    void quotesInsideCurlAndDart()
    {
        // This is a copy of text generate with only the example replaced.
        Endpoint e = list[0];
        e.example = {{QStringLiteral("prompt"), json("it's $5\n")}};
        const QString curl = curlSample(e, B);
        // In curl, the apostrophe closes the single-quoted string, adds an escaped quote and
        // reopens it ('\''), while "$" stays as it is because single quotes stop shell expansion.
        QVERIFY2(curl.endsWith(QStringLiteral("  -d '{\n    \"prompt\": \"it'\\''s $5\\n\"\n  }'")), qPrintable(curl));
        // Dart interpolates "$" in strings, so it is written as "\$".
        QVERIFY(dartSample(e, B).contains(QStringLiteral("\"prompt\": \"it's \\$5\\n\"")));
        // The C# sample uses an anonymous object with bare property names, and "$" stays plain
        // because the string is not interpolated.
        QVERIFY(csharpSample(e, B).contains(QStringLiteral("    prompt = \"it's $5\\n\"")));
    }

    void csharp()
    {
        // Every C# sample shares this preamble; the trailing slash on the base address lets
        // relative paths such as "models" resolve under it.
        const QString head = "using System.Net.Http.Headers;\nusing System.Net.Http.Json;\nusing System.Text.Json;\n\n"
                             "using var http = new HttpClient { BaseAddress = new Uri(\"" + B
            + "/\"), Timeout = TimeSpan.FromMinutes(10) };\n"
              "http.DefaultRequestHeaders.Authorization = new AuthenticationHeaderValue(\"Bearer\", tessroKey);\n";
        // The path parameter turns the string into a C# interpolated string, jobs/{jobId}/result.
        QCOMPARE(csharpSample(list[7], B), head + "var json = await http.GetFromJsonAsync<JsonElement>($\"jobs/{jobId}/result\");");
        QCOMPARE(csharpSample(list[9], B), head + "var json = await http.GetFromJsonAsync<JsonElement>(\"models\");");
        QCOMPARE(csharpSample(list[8], B), head + "var response = await http.DeleteAsync($\"jobs/{jobId}\");");
        // An audio endpoint reads the response as bytes after EnsureSuccessStatusCode.
        QCOMPARE(csharpSample(list[5], B),
                 head
                     + "var response = await http.PostAsJsonAsync(\"music/generate\", new\n{\n"
                       "    model = \"music-generate\",\n    prompt = \"upbeat indie pop, acoustic guitar, 110 bpm\",\n"
                       "    duration = 30,\n    response_format = \"mp3\"\n});\nresponse.EnsureSuccessStatusCode();\n"
                       "var audio = await response.Content.ReadAsByteArrayAsync();");
        // The image sample decodes the b64_json of the first data item.
        QVERIFY(csharpSample(list[2], B).endsWith(
            "var json = await response.Content.ReadFromJsonAsync<JsonElement>();\n"
            "var png = Convert.FromBase64String(json.GetProperty(\"data\")[0].GetProperty(\"b64_json\").GetString()!);"));
        QVERIFY(csharpSample(list[4], B).endsWith("var text = json.GetProperty(\"text\").GetString();"));
    }

    void dart()
    {
        // Dart puts jobId and tessroKey into single-quoted strings through interpolation.
        QCOMPARE(dartSample(list[8], B),
                 "import 'dart:convert';\nimport 'package:http/http.dart' as http;\n\n"
                 "final response = await http.delete(Uri.parse('" + B + "/jobs/$jobId'),\n"
                 "    headers: {'Authorization': 'Bearer $tessroKey'});\n"
                 "final json = jsonDecode(utf8.decode(response.bodyBytes));");
        // A POST encodes the body with jsonEncode, uses the placeholder "<Base64>" for the file
        // field, and waits at most ten minutes.
        QCOMPARE(dartSample(list[4], B),
                 "import 'dart:convert';\nimport 'package:http/http.dart' as http;\n\n"
                 "final response = await http.post(\n"
                 "  Uri.parse('" + B + "/speech/recognize'),\n"
                 "  headers: {'Authorization': 'Bearer $tessroKey', 'Content-Type': 'application/json'},\n"
                 "  body: jsonEncode({\n    \"model\": \"speech-recognize\",\n    \"audio\": \"<Base64>\",\n"
                 "    \"language\": \"de\"\n  }),\n"
                 ").timeout(const Duration(minutes: 10));\n"
                 "final text = jsonDecode(utf8.decode(response.bodyBytes))['text'];");
    }

    void headerExampleIsExact()
    {
        // Using "B" as the base keeps the count easy: five lines contain "B/".
        const QString text = headerExample(QStringLiteral("B"));
        QCOMPARE(text.count(QStringLiteral("B/")), 5);
        QVERIFY(!text.endsWith(u'\n'));
        QVERIFY(text.endsWith(QStringLiteral("(läuft: 409)")));
        const QStringList lines = text.split(u'\n');
        QCOMPARE(lines.size(), 23);
        QCOMPARE(lines[0], QStringLiteral("# Direkt, wichtig: höchstens 30 s warten, sonst 503 + X-Tessro-Throttled"));
        QCOMPARE(lines[10], QString());
        QCOMPARE(lines[19], QStringLiteral("# → 202 {\"id\": \"…\", \"status\": \"queued\", \"poll\": \"…/jobs/<id>\"}"));
        QCOMPARE(lines[20], QStringLiteral("curl B/jobs/<id> -H \"Authorization: Bearer tsr_…\"") + QString(10, u' ')
                                + QStringLiteral("# queued → running → finished"));
        QCOMPARE(lines[21], QStringLiteral("curl B/jobs/<id>/result -H \"Authorization: Bearer tsr_…\"") + QString(3, u' ')
                                + QStringLiteral("# die Antwort wie ohne async"));
        QCOMPARE(lines[22], QStringLiteral("curl -X DELETE B/jobs/<id> -H \"Authorization: Bearer tsr_…\" # wartend "
                                           "abbrechen (läuft: 409)"));
        QCOMPARE(lines[5], QStringLiteral("  -H \"X-Tessro-Label: Produkttexte → en · 12 Texte\" \\"));
    }

    void briefWithoutClient()
    {
        // With no client, the key line asks the reader to create one.
        const QStringList lines = integrationGuide(std::nullopt, B, fixtureInputs()).split(u'\n');
        // 43 lines, the example (23 lines of its own) standing as line 42.
        QCOMPARE(lines.size(), 42 + 23);
        QCOMPARE(lines[5], QStringLiteral("- Schlüssel: (in Tessro unter „Anwendungen“ anlegen – ohne Schlüssel lehnt Tessro "
                                          "ab) – als Kopfzeile `Authorization: Bearer <Schlüssel>`"));
        // Each table row lists the occasion names for an endpoint, or an en dash when there are
        // none.
        QCOMPARE(lines[12], QStringLiteral("| Text generieren | `POST /text/generate` | `text-generate-fast`, `text-generate` |"));
        QCOMPARE(lines[13], QStringLiteral("| Bild generieren | `POST /image/generate` | `bild-schnell`, `image-generate` |"));
        QCOMPARE(lines[16], QStringLiteral("| Sprache erkennen | `POST /speech/recognize` | – |"));
        QCOMPARE(lines[24], QStringLiteral("- `X-Tessro-Purpose`: Zweck innerhalb der Anwendung, Muster <app>.<zweck>, etwa "
                                           "zap.classify. Im Bereich „API“ steht je Anwendung und Zweck eine Zeile; ohne "
                                           "Angabe gilt die erste Zeile der Anweisung."));
        QCOMPARE(lines[40], QStringLiteral("```bash"));
        QCOMPARE(lines.last(), QStringLiteral("```"));
        // This is lines[41], the first line of the example.
        QCOMPARE(lines.mid(41, 1).first(), QStringLiteral("# Direkt, wichtig: höchstens 30 s warten, sonst 503 + X-Tessro-Throttled"));
    }

    void briefWithClient()
    {
        // The fourth field is left empty, while the id, name and key are set.
        const AppClient client{QUuid::createUuid(), QStringLiteral("Mediathek"), QStringLiteral("tsr_abc123"), std::nullopt};
        const QString text = integrationGuide(client, B, fixtureInputs());
        const QStringList lines = text.split(u'\n');
        QCOMPARE(lines[5], QStringLiteral("- Schlüssel: `tsr_abc123` – als Kopfzeile `Authorization: Bearer <Schlüssel>` "
                                          "(Anwendung „Mediathek“)"));
        // The real key replaces the placeholder in all five curl lines of the example, so no
        // "tsr_…" remains.
        QCOMPARE(text.count(QStringLiteral("Bearer tsr_abc123")), 5);
        QVERIFY(!text.contains(QStringLiteral("tsr_…")));
        // Both links are built from the base URL.
        QCOMPARE(lines[6], "- Beschreibung für Menschen: " + B + "/docs");
        QCOMPARE(lines[8], "- Anlässe zur Laufzeit: `GET " + B + "/models`");
    }
};

TESSRO_TEST_GUILESS_MAIN(TestApiDocsSamples)
} // namespace tst_apidocs_samples
#include "tst_apidocs_samples.moc"
