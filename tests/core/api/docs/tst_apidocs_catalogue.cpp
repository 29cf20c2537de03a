// The endpoint catalogue: order, parameters, choices and examples drawn from
// the occasions and voices of the moment.
#include "DocsFixture.h"
#include "TestEnv.h"

#include <QtTest>
#include "TestPrograms.h"

namespace tst_apidocs_catalogue {

using namespace ApiDocs;

namespace {

// Parameter names in the endpoint's order, so whole lists can be compared at once.
QStringList names(const QList<Param> &params)
{
    QStringList list;
    for (const Param &p : params)
        list.append(p.name);
    return list;
}

// The first members of the example pairs: the example's keys in their order.
QStringList exampleKeys(const Endpoint &endpoint)
{
    QStringList keys;
    for (const ExamplePair &pair : endpoint.example)
        keys.append(pair.first);
    return keys;
}

} // namespace

class TestApiDocsCatalogue : public QObject {
    Q_OBJECT
    TestEnv env;  // engines and occasions of an empty settings file

private Q_SLOTS:
    // Writes each endpoint as method, path, title and file field, with "-" where there is no file
    // field; only the two recognizing endpoints name one.
    void elevenEndpointsInOrder()
    {
        const QList<Endpoint> list = endpoints(fixtureInputs());
        QStringList rows;
        for (const Endpoint &e : list)
            rows << e.method + u' ' + e.path + u' ' + e.title + u' ' + e.fileField.value_or(QStringLiteral("-"));
        QCOMPARE(rows, QStringList({"POST /text/generate Text generieren -", "POST /image/recognize Bild erkennen image",
                                    "POST /image/generate Bild generieren -", "POST /speech/generate Sprache generieren -",
                                    "POST /speech/recognize Sprache erkennen audio", "POST /music/generate Musik generieren -",
                                    "GET /jobs/{id} Auftrag abfragen -", "GET /jobs/{id}/result Ergebnis abholen -",
                                    "DELETE /jobs/{id} Auftrag abbrechen -", "GET /models Anlässe abfragen -",
                                    "GET /health Zustand -"}));
        // The text and vision endpoints describe the same result.
        QCOMPARE(list[0].result, list[1].result);
        QCOMPARE(list[10].summary, QStringLiteral("Läuft Tessro, was ist in der Warteschlange? Ohne Schlüssel."));
        // Indices 6 to 10 are the three job endpoints, the models list and the health check: none
        // has parameters, an example or an occasion.
        for (int i = 6; i < 11; ++i) {
            QVERIFY(list[i].params.isEmpty());
            QVERIFY(list[i].example.isEmpty());
            QVERIFY(!list[i].occasion);
        }
    }

    // Each POST endpoint's full parameter list in order, and its required ones in the same order;
    // vision is the only one that requires two.
    void parameterOrder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<QStringList>("required");
        QTest::newRow("text") << "/text/generate"
                              << QStringList{"prompt", "system", "model", "image", "images", "file", "files",
                                             "temperature", "max_tokens", "reasoning_effort", "stream", "async"}
                              << QStringList{"prompt"};
        QTest::newRow("vision") << "/image/recognize"
                                << QStringList{"prompt", "image", "images", "system", "model", "reasoning_effort",
                                               "stream", "async"}
                                << QStringList{"prompt", "image"};
        QTest::newRow("image") << "/image/generate"
                               << QStringList{"prompt", "model", "size", "steps", "seed", "n", "response_format",
                                              "engine", "engine_model", "reference_images", "async"}
                               << QStringList{"prompt"};
        QTest::newRow("speech") << "/speech/generate"
                                << QStringList{"text", "model", "voice", "language", "speed", "instructions",
                                               "response_format", "engine", "engine_model", "async"}
                                << QStringList{"text"};
        QTest::newRow("transcription") << "/speech/recognize"
                                       << QStringList{"audio", "language", "filename", "model", "response_format", "async"}
                                       << QStringList{"audio"};
        QTest::newRow("music") << "/music/generate"
                               << QStringList{"prompt", "enhance", "lyrics", "duration", "seed", "steps", "model",
                                              "response_format", "async"}
                               << QStringList{"prompt"};
    }

    void parameterOrder()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, params);
        QFETCH(QStringList, required);
        // endpointAt ends the run through qFatal when the method and path are not in the
        // catalogue.
        const Endpoint e = endpointAt(endpoints(fixtureInputs()), "POST", path.toUtf8().constData());
        QCOMPARE(names(e.params), params);
        QStringList requiredNames;
        for (const Param &p : e.params)
            if (p.required)
                requiredNames.append(p.name);
        QCOMPARE(requiredNames, required);
        // async is last on every one of the six endpoints, and its text is the same for all of
        // them.
        QCOMPARE(e.params.last().text,
                 QStringLiteral("true: sofort 202 mit Auftragsnummer, Platz in der Warteschlange und geschätzter "
                                "Wartezeit; später über /jobs/{id} nachfragen und das Ergebnis abholen. Auch als "
                                "Kopfzeile Prefer: respond-async."));
    }

    // Pins the figures written into the parameter texts: size limit, image count, steps, text
    // length and music duration.
    void figuresInTexts()
    {
        const QList<Endpoint> list = endpoints(fixtureInputs());
        const Endpoint &image = endpointAt(list, "POST", "/image/generate");
        QCOMPARE(paramNamed(image, "size")->text,
                 QStringLiteral("BREITExHÖHE, jeweils Vielfaches von 16, höchstens 2048. Standard 1024x1024."));
        QCOMPARE(paramNamed(image, "n")->text, QStringLiteral("Anzahl Bilder, 1 bis 4."));
        QCOMPARE(paramNamed(image, "steps")->text, QStringLiteral("Rechenschritte, 1 bis 50; wie viele ein Modell braucht, sagt sein Anbieter."));
        QCOMPARE(paramNamed(endpointAt(list, "POST", "/speech/generate"), "text")->text,
                 QStringLiteral("Der Text, höchstens 20000 Zeichen. Auch \"input\" (OpenAI)."));
        QCOMPARE(paramNamed(endpointAt(list, "POST", "/music/generate"), "duration")->text,
                 QStringLiteral("Länge in Sekunden, höchstens 360."));
        // reference_images is documented as an array, not as a string.
        QCOMPARE(paramNamed(image, "reference_images")->type, QStringLiteral("array"));
    }

    // The model parameter: the default occasion by name (else the first of the
    // kind, else the shipped one), choices except for text.
    void modelParameter_data()
    {
        // The occasion is carried as an int in the data column and cast back in modelParameter.
        QTest::addColumn<int>("occasion");
        QTest::addColumn<QString>("defaultName");
        QTest::addColumn<QStringList>("choices");
        // Text lists no choices although the fixture holds two text occasions; transcription has
        // none in the fixture, so its default is the shipped name and its choices stay empty.
        QTest::newRow("text: no choices") << int(Occasion::text) << "text-generate" << QStringList();
        QTest::newRow("image: by base name") << int(Occasion::image) << "image-generate"
                                             << QStringList{"bild-schnell", "image-generate"};
        QTest::newRow("vision") << int(Occasion::vision) << "image-recognize" << QStringList{"image-recognize"};
        QTest::newRow("transcription: none saved") << int(Occasion::transcription) << "speech-recognize" << QStringList();
        // The fixture lists musik-b first, yet the default is music-generate, the occasion with
        // the base name.
        QTest::newRow("music: not the first") << int(Occasion::music) << "music-generate"
                                              << QStringList{"musik-b", "music-generate"};
    }

    void modelParameter()
    {
        QFETCH(int, occasion);
        QFETCH(QString, defaultName);
        QFETCH(QStringList, choices);
        // modelParam is called directly with the occasion instead of being read from an endpoint.
        const Param p = modelParam(Occasion(occasion), fixtureInputs());
        QCOMPARE(p.name, QStringLiteral("model"));
        QCOMPARE(p.type, QStringLiteral("string"));
        QVERIFY(!p.required);
        QCOMPARE(p.choices, choices);
        // Only the text occasion's description carries the sentence about the direct route.
        const QString direct = QStringLiteral(" Auch ein Modellname von LM Studio oder Ollama ist erlaubt (direkter Weg).");
        // Example: for image the text reads "Der Anlass. Ohne Angabe: image-generate." followed
        // straight by the parameter-string sentence.
        QCOMPARE(p.text, QStringLiteral("Der Anlass. Ohne Angabe: ") + defaultName + u'.'
                             + (Occasion(occasion) == Occasion::text ? direct : QString())
                             + QStringLiteral(" Oder ein Parameter-String aus dem Generator (task=…;engine=…;model=…): "
                                              "Engine, Modell und Voreinstellungen stehen dann in der Anfrage selbst."));
    }

    // Without image-generate no image occasion has the base name, so the first of the kind,
    // bild-schnell, becomes the default in the description and in the example.
    void firstOfKindWhenNoneHasTheBaseName()
    {
        Inputs inputs = fixtureInputs();
        inputs.roles.removeIf([](const Role &r) { return r.name == QLatin1String("image-generate"); });
        QVERIFY(modelParam(Occasion::image, inputs).text.startsWith(QStringLiteral("Der Anlass. Ohne Angabe: bild-schnell.")));
        // The example's first pair is the model, so its value shows the default that was picked.
        QCOMPARE(endpointAt(endpoints(inputs), "POST", "/image/generate").example.first().second, json("bild-schnell"));
    }

    // The voices feed the voice parameter's choices and the example; the example uses the first
    // voice, Anna, in the third slot, and without voices that key is left out.
    void voices()
    {
        const Endpoint with = endpointAt(endpoints(fixtureInputs(true)), "POST", "/speech/generate");
        QCOMPARE(paramNamed(with, "voice")->choices, QStringList({"Anna", "Ben"}));
        QCOMPARE(exampleKeys(with), QStringList({"model", "text", "voice", "response_format"}));
        QCOMPARE(with.example[2].second, json("Anna"));
        const Endpoint without = endpointAt(endpoints(fixtureInputs(false)), "POST", "/speech/generate");
        QVERIFY(paramNamed(without, "voice")->choices.isEmpty());
        QCOMPARE(exampleKeys(without), QStringList({"model", "text", "response_format"}));
    }

    // Example keys of each POST endpoint except speech, which voices covers; the transcription
    // example names speech-recognize, the shipped occasion, as the fixture has none of that kind.
    void examples()
    {
        const QList<Endpoint> list = endpoints(fixtureInputs());
        QCOMPARE(exampleKeys(list[0]), QStringList({"model", "system", "prompt"}));
        QCOMPARE(list[0].example[0].second, json("text-generate"));
        QCOMPARE(exampleKeys(list[1]), QStringList({"model", "prompt", "image"}));
        QCOMPARE(exampleKeys(list[2]), QStringList({"model", "prompt", "size"}));
        QCOMPARE(exampleKeys(list[4]), QStringList({"model", "audio", "language"}));
        QCOMPARE(list[4].example[0].second, json("speech-recognize"));
        QCOMPARE(exampleKeys(list[5]), QStringList({"model", "prompt", "duration", "response_format"}));
        // The kind is checked on its own, so the value must be stored as an integer, not only
        // equal to 30.
        QVERIFY(list[5].example[2].second.is_number_integer());
        QCOMPARE(list[5].example[2].second, json(30));
    }

    // Six request headers and five response headers; the fourth response row names two headers in
    // one row.
    void headerTables()
    {
        QCOMPARE(requestHeaders().size(), 6);
        QCOMPARE(responseHeaders().size(), 5);
        QCOMPARE(requestHeaders().first().first, QStringLiteral("X-Tessro-Purpose"));
        QCOMPARE(responseHeaders()[3].first, QStringLiteral("X-Tessro-Occasion / X-Tessro-Model"));
        QCOMPARE(responseHeaders()[4].second, QStringLiteral("1: zurückgestellt (mit 503 und Retry-After)."));
    }

    // The operation id of each of the eleven endpoints in catalogue order, plus one for the root
    // path.
    void operationIds_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("id");
        const QStringList ids = {"textGenerate",      "imageRecognize", "imageGenerate",  "speechGenerate",
                                 "speechRecognize",   "musicGenerate",  "getJobsById",    "getJobsByIdResult",
                                 "deleteJobsById",    "getModels",      "getHealth"};
        const QList<Endpoint> list = endpoints(fixtureInputs());
        // Rows are built from the catalogue itself, so the catalogue must have no more entries
        // than the id list.
        for (qsizetype i = 0; i < list.size(); ++i)
            QTest::newRow(qPrintable(ids[i])) << list[i].method << list[i].path << ids[i];
        // The bare path "/" with POST gives "root".
        QTest::newRow("root") << "POST" << "/" << "root";
    }

    void operationIds()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, id);
        // operationId takes the path first and the method second.
        QCOMPARE(operationId(path, method), id);
    }

    // Without saved occasions the shipped ones count, read once per build:
    // the default of each kind is one of the listed occasions.
    void freshInstallReadsOneSnapshot()
    {
        // Reads the real inputs, which the TestEnv member sets up as an empty settings file, so
        // only the shipped occasions count.
        const Inputs inputs = Inputs::current();
        QVERIFY(!inputs.roles.isEmpty());
        for (const Occasion occasion : Occasions::all()) {
            const std::optional<QUuid> id = inputs.defaultID(occasion);
            QVERIFY(id);
            // Each kind has a default, named by its base name.
            QCOMPARE(inputs.defaultName(occasion), Occasions::baseName(occasion));
        }
    }

    // A kind the saved list lacks is named by its shipped occasion, whose
    // name (unlike its model) needs no look at the disk.
    void kindsNotSavedNameTheirShippedOccasion()
    {
        // Inputs that hold one saved text occasion and no voices.
        const Inputs some{{fixtureRole("mein-text", Occasion::text)}, {}};
        QCOMPARE(some.defaultName(Occasion::text), QStringLiteral("mein-text"));
        for (const Occasion occasion : Occasions::all())
            if (occasion != Occasion::text)
                QCOMPARE(some.defaultName(occasion), Roles::shippedRole(occasion).name);
    }
};

// Runs the class as a test program that needs no GUI.
TESSRO_TEST_GUILESS_MAIN(TestApiDocsCatalogue)
} // namespace tst_apidocs_catalogue
#include "tst_apidocs_catalogue.moc"
