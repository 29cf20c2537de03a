// The OpenAPI document, compared key by key with a document written by hand
// for a fixed set of occasions and voices.
#include "DocsFixture.h"
#include "TestEnv.h"

#include <QFile>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_apidocs_openapi {

using namespace ApiDocs;

namespace {

// Every difference between two JSON values, one line each with its path.
// Key order inside objects carries no meaning; list order does.
void differences(const json &want, const json &have, const QString &path, QStringList &out)
{
    // Two numbers of different JSON types still count as the same type, so, for example, 30
    // against 30.0 goes on to the value comparison below.
    if (want.type() != have.type() && !(want.is_number() && have.is_number())) {
        out << path + QStringLiteral(": type ") + QString::fromLatin1(want.type_name()) + QStringLiteral(" wanted, ")
                + QString::fromLatin1(have.type_name()) + QStringLiteral(" found");
        // After a type mismatch the children are not visited, so a wrong type yields a single
        // line.
        return;
    }
    if (want.is_object()) {
        // The first pass reports wanted keys that are missing and recurses into the keys that are
        // present.
        for (auto it = want.begin(); it != want.end(); ++it) {
            const QString key = path + u'/' + QString::fromStdString(it.key());
            if (!have.contains(it.key()))
                out << key + QStringLiteral(": missing");
            else
                differences(it.value(), have.at(it.key()), key, out);
        }
        // The second pass reports keys that appear only in the produced document.
        for (auto it = have.begin(); it != have.end(); ++it)
            if (!want.contains(it.key()))
                out << path + u'/' + QString::fromStdString(it.key()) + QStringLiteral(": not wanted");
        return;
    }
    if (want.is_array()) {
        // A length mismatch is reported once, and the shared prefix is still compared; 3 wanted
        // against 2 found gives the count line plus any differences in items 0 and 1.
        if (want.size() != have.size())
            out << path + QStringLiteral(": %1 items wanted, %2 found").arg(want.size()).arg(have.size());
        for (size_t i = 0; i < std::min(want.size(), have.size()); ++i)
            differences(want[i], have[i], path + u'/' + QString::number(i), out);
        return;
    }
    // Leaves that differ are printed as their JSON dumps, for example "/info/title: \"a\" wanted,
    // \"b\" found".
    if (want != have)
        out << path + QStringLiteral(": ") + QString::fromStdString(want.dump()) + QStringLiteral(" wanted, ")
                + QString::fromStdString(have.dump()) + QStringLiteral(" found");
}

json golden()
{
    // The directory macro is joined to the file name by string literal concatenation.
    QFile file(QStringLiteral(TESSRO_DOCS_TEST_DIR "/openapi-golden.json"));
    // qFatal ends the whole test run when the golden file cannot be opened.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("golden file missing");
    return json::parse(file.readAll().toStdString());
}

} // namespace

class TestApiDocsOpenAPI : public QObject {
    Q_OBJECT
    TestEnv env;

private Q_SLOTS:
    void matchesTheGoldenDocument()
    {
        json want = golden();
        json have = openAPI(QStringLiteral("http://192.168.1.20:1235"), fixtureInputs());
        // The version is checked against version() and then copied into the expected document, so
        // the golden file holds no version.
        QCOMPARE(have["info"]["version"], json(version().toStdString()));
        want["info"]["version"] = have["info"]["version"];
        QStringList faults;
        // The path starts empty, so reported paths read like "/paths/~/get".
        differences(want, have, QString(), faults);
        // All differences are collected into one failure message, one per line.
        if (!faults.isEmpty())
            QFAIL(qPrintable(faults.join(u'\n')));
        // The top level in the document's own order.
        QStringList keys;
        // The expected order is not alphabetical, so this check passes only if the json type keeps
        // keys in insertion order.
        for (auto it = have.begin(); it != have.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, QStringList({"openapi", "info", "servers", "components", "paths"}));
    }

    void edgeCases()
    {
        const json doc = openAPI(QStringLiteral("http://h:1"), fixtureInputs(false));
        const json &paths = doc["paths"];
        // /health has an empty security list and no 401 response, while the two GETs below need a
        // bearer token.
        QCOMPARE(paths["/health"]["get"]["security"], json::array());
        QVERIFY(!paths["/health"]["get"]["responses"].contains("401"));
        for (const char *path : {"/models", "/jobs/{id}/result"}) {
            const json &op = paths[path]["get"];
            QCOMPARE(op["security"], json::array({json{{"bearer", json::array()}}}));
            QVERIFY(op["responses"].contains("401"));
            QVERIFY(!op["responses"].contains("202") && !op["responses"].contains("400") && !op["responses"].contains("503"));
            QVERIFY(!op.contains("requestBody"));
        }
        // /jobs/{id} holds exactly two methods, and delete is one of them.
        QCOMPARE(paths["/jobs/{id}"].size(), size_t(2));
        QCOMPARE(paths["/jobs/{id}"]["delete"]["operationId"], json("deleteJobsById"));
        QCOMPARE(paths["/jobs/{id}/result"]["get"]["parameters"][0]["name"], json("id"));
        const json &speech = paths["/speech/generate"]["post"];
        QVERIFY(!speech["requestBody"]["content"]["application/json"]["schema"]["properties"]["voice"].contains("enum"));
        QVERIFY(!speech["requestBody"]["content"]["application/json"]["example"].contains("voice"));
        QVERIFY(speech["responses"]["200"]["content"].contains("audio/wav"));
        QVERIFY(!paths["/text/generate"]["post"]["requestBody"]["content"]["application/json"]["schema"]["properties"]["model"]
                     .contains("enum"));
        QCOMPARE(doc["servers"], json::array({json{{"url", "http://h:1"}}}));
    }

    // Text that cannot be written as JSON as it stands never breaks the document.
    void hostileTextsKeepTheDocumentValid()
    {
        Inputs inputs = fixtureInputs();
        // Besides quote, backslash, line feed, tab and a control character, the name ends in a
        // lone surrogate, which has no valid UTF-8 form.
        inputs.roles[3].name = QStringLiteral("a\"b\\c\n\t\x01<&>") + QChar(0xD800);
        inputs.voices[0].name = QStringLiteral("Stimme \"x\"");
        const json doc = openAPI(QStringLiteral("http://h\"<x>:1"), inputs);
        // The replace handler writes a replacement character for invalid UTF-8 instead of
        // throwing, and ensure_ascii is false, so non-ASCII text stays unescaped.
        const std::string text = doc.dump(-1, ' ', false, json::error_handler_t::replace);
        // Parsing the text again proves it is valid JSON, and the quoted host and voice come back
        // unchanged.
        const json back = json::parse(text);
        QCOMPARE(back["servers"][0]["url"], json("http://h\"<x>:1"));
        QCOMPARE(back["paths"]["/speech/generate"]["post"]["requestBody"]["content"]["application/json"]["example"]["voice"],
                 json("Stimme \"x\""));
    }
};

TESSRO_TEST_GUILESS_MAIN(TestApiDocsOpenAPI)
} // namespace tst_apidocs_openapi
#include "tst_apidocs_openapi.moc"
