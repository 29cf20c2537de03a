// The documentation routes of the real binary: open without a key, the
// OpenAPI document valid for a validator from the npm registry, built anew
// from the settings of the moment, and addressed for the caller's host.
#include "TessroProcess.h"
#include "TestEnv.h"

#include "core/config/Role.h"
#include "core/config/Voice.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <nlohmann/json.hpp>
#include "TestPrograms.h"

namespace tst_docs_e2e {

using json = nlohmann::ordered_json;

namespace {

// Holds validate.mjs and its node_modules.
QString nodeFolder() { return qEnvironmentVariable("TESSRO_SOURCE_DIR") + QStringLiteral("/tests/e2e/docs/node"); }

// A GET with exactly the given header lines (no Host unless given).
HttpExchange get(quint16 port, const QByteArray &path, const QByteArray &headerLines)
{
    // HTTP/1.1 requires a Host line: a request without one goes as HTTP/1.0.
    const QByteArray version = headerLines.contains("Host:") ? " HTTP/1.1\r\n" : " HTTP/1.0\r\n";
    return httpRaw(port, "GET " + path + version + headerLines + "Connection: close\r\n\r\n");
}

// Serialises the roles with toJson and wraps the array with jsonListValue, the form seedSettings
// takes for list settings.
json rolesValue(const QList<Role> &roles)
{
    json array = json::array();
    for (const Role &role : roles)
        array.push_back(role.toJson());
    return TestEnv::jsonListValue(array);
}

// Each voice gets a new id and the same style; the tests only look at the names, in the given
// order.
json voicesValue(const QStringList &names)
{
    json array = json::array();
    for (const QString &name : names)
        array.push_back(Voice{QUuid::createUuid(), name, QStringLiteral("calm")}.toJson());
    return TestEnv::jsonListValue(array);
}

// Starts from the shipped role of the occasion and changes only id and name, so several roles can
// share one occasion.
Role role(const char *name, Occasion occasion)
{
    Role r = Roles::shippedRole(occasion);
    r.id = QUuid::createUuid();
    r.name = QString::fromUtf8(name);
    return r;
}

} // namespace

// One running binary serves every slot; slots that reseed settings put baseSettings back at their
// end, so the next slot starts from them.
class TestDocsE2E : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<TessroProcess> tessro;
    quint16 port = 0;

    // Port and one client "Mediathek" with key tsr_richtig; each call draws a fresh client id.
    json baseSettings() const
    {
        json clients = json::array({json{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                                         {"name", "Mediathek"},
                                         {"key", "tsr_richtig"}}});
        return json{{"server.port", port}, {"server.clients", TestEnv::jsonListValue(clients)}};
    }

    // A status other than 200 yields a null json, so the caller's comparisons fail instead of
    // reading a wrong body.
    json document(const QByteArray &headers = "Host: 127.0.0.1\r\n")
    {
        const HttpExchange answer = get(port, "/openapi.json", headers);
        if (answer.status != 200)
            return json();
        return json::parse(answer.body.toStdString(), nullptr, false);
    }

private Q_SLOTS:
    // Seeds the settings before the start, so the binary listens on the chosen port.
    void initTestCase()
    {
        env = std::make_unique<TestEnv>();
        port = freePort();
        env->seedSettings(baseSettings());
        tessro = std::make_unique<TessroProcess>(*env);
        QVERIFY2(tessro->start(port), tessro->output().constData());
    }

    void cleanupTestCase()
    {
        // Skipped when initTestCase failed before the process was created.
        if (tessro)
            QVERIFY(tessro->terminate());
    }

    // Three paths times two keys give six rows; only /openapi.json is expected as JSON, the pages
    // as UTF-8 HTML.
    void openWithoutKey_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<QByteArray>("contentType");
        for (const char *path : {"/openapi.json", "/docs", "/docs/"}) {
            const QByteArray type = QByteArray(path) == "/openapi.json" ? "application/json" : "text/html; charset=utf-8";
            QTest::addRow("%s without key", path) << QByteArray(path) << QByteArray() << type;
            QTest::addRow("%s with a wrong key", path) << QByteArray(path) << QByteArray("Bearer tsr_falsch") << type;
        }
    }

    void openWithoutKey()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, authorization);
        QFETCH(QByteArray, contentType);
        QByteArray headers = "Host: 127.0.0.1\r\n";
        // An empty authorization sends no Authorization line at all.
        if (!authorization.isEmpty())
            headers += "Authorization: " + authorization + "\r\n";
        const HttpExchange answer = get(port, path, headers);
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.header("Content-Type"), contentType);
        if (path == "/openapi.json")
            QCOMPARE(json::parse(answer.body.toStdString())["openapi"], json("3.1.0"));
        else
            QVERIFY(answer.body.startsWith("<!doctype html>\n<html lang=\"de\">"));
        // The routes behind the key stay closed to the same caller.
        QCOMPARE(get(port, "/models", headers).status, 401);
    }

    // Fetches /openapi.json through validate.mjs and expects the exact one-line verdict the script
    // prints.
    void validatorAcceptsTheDocument()
    {
        const QString npm = QStandardPaths::findExecutable(QStringLiteral("npm"));
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (npm.isEmpty() || node.isEmpty())
            QSKIP("node and npm are not installed");
        // npm runs only when swagger-parser is not installed yet; a failed or slower-than-180-s
        // install skips the test.
        if (!QFileInfo::exists(nodeFolder() + QStringLiteral("/node_modules/@apidevtools/swagger-parser/package.json"))) {
            QProcess install;
            install.setWorkingDirectory(nodeFolder());
            install.start(npm, {QStringLiteral("install"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund")});
            if (!install.waitForFinished(180000) || install.exitCode() != 0)
                QSKIP("npm could not install the validator (registry unreachable?)");
        }
        QProcess check;
        check.setWorkingDirectory(nodeFolder());
        check.start(node, {QStringLiteral("validate.mjs"),
                           QStringLiteral("http://127.0.0.1:%1/openapi.json").arg(port)});
        QVERIFY(check.waitForFinished(60000));
        const QByteArray output = check.readAllStandardOutput().trimmed();
        QCOMPARE(output, QByteArray("valid 3.1.0 10"));
    }

    // Occasions and voices changed in the settings file show in the next
    // answer, with the service still running.
    void followsTheSettings()
    {
        // Two image roles and two voices first, then one of each, with no restart in between.
        json settings = baseSettings();
        settings["roles.migrated.2"] = true;
        settings["roles.migrated.3"] = true;
        settings["roles"] = rolesValue({role("image-generate", Occasion::image), role("bild-eins", Occasion::image)});
        settings["speech.voices"] = voicesValue({"Anna", "Ben"});
        env->seedSettings(settings);
        // Read right after reseeding, so the answer must come from the settings as they are now.
        json doc = document();
        const json &image = doc["paths"]["/image/generate"]["post"]["requestBody"]["content"]["application/json"];
        // The enum keeps the order of the stored roles; the example voice is the first voice.
        QCOMPARE(image["schema"]["properties"]["model"]["enum"], json::array({"image-generate", "bild-eins"}));
        const json &speech = doc["paths"]["/speech/generate"]["post"]["requestBody"]["content"]["application/json"];
        QCOMPARE(speech["schema"]["properties"]["voice"]["enum"], json::array({"Anna", "Ben"}));
        QCOMPARE(speech["example"]["voice"], json("Anna"));

        // The second round replaces roles and voices, and the examples must follow: model
        // "bild-zwei", voice "Clara".
        settings["roles"] = rolesValue({role("bild-zwei", Occasion::image)});
        settings["speech.voices"] = voicesValue({"Clara"});
        env->seedSettings(settings);
        doc = document();
        const json &image2 = doc["paths"]["/image/generate"]["post"]["requestBody"]["content"]["application/json"];
        QCOMPARE(image2["schema"]["properties"]["model"]["enum"], json::array({"bild-zwei"}));
        QCOMPARE(image2["example"]["model"], json("bild-zwei"));
        QCOMPARE(doc["paths"]["/speech/generate"]["post"]["requestBody"]["content"]["application/json"]["example"]["voice"],
                 json("Clara"));
        const HttpExchange page = get(port, "/docs", "Host: 127.0.0.1\r\n");
        // The HTML page marks the only image role as the standard one.
        QVERIFY(page.body.contains("<code>bild-zwei</code> <span class=\"std\">Standard</span>"));
        env->seedSettings(baseSettings());
    }

    void servers_data()
    {
        QTest::addColumn<QString>("publicHost");  // empty: none set
        QTest::addColumn<QByteArray>("host");     // empty: no Host header
        QTest::addColumn<QString>("url");         // "%1" stands for the port
        QTest::newRow("host as sent") << "" << QByteArray("192.168.0.9:1235") << "http://192.168.0.9:1235";
        QTest::newRow("loopback without public") << "" << QByteArray("127.0.0.1:%1") << "http://127.0.0.1:%1";
        QTest::newRow("ipv6 loopback without public") << "" << QByteArray("[::1]:%1") << "http://[::1]:%1";
        QTest::newRow("no host header") << "" << QByteArray() << "http://localhost:%1";
        QTest::newRow("plain public host") << "tessro.example.org" << QByteArray("localhost:%1")
                                           << "http://tessro.example.org:%1";
        QTest::newRow("public host for [::1]") << "tessro.example.org" << QByteArray("[::1]:%1")
                                               << "http://tessro.example.org:%1";
        QTest::newRow("loopback host without port") << "tessro.example.org" << QByteArray("localhost")
                                                    << "http://tessro.example.org:%1";
        QTest::newRow("public path") << "example.org/tessro" << QByteArray("127.0.0.1:%1") << "http://example.org:%1/tessro";
        QTest::newRow("public ipv6") << "[2001:db8::1]" << QByteArray("localhost:%1") << "http://[2001:db8::1]:%1";
        QTest::newRow("public with scheme and port") << " https://x.org:8443/ " << QByteArray("localhost:%1")
                                                     << "https://x.org:8443";
        QTest::newRow("other hosts keep theirs") << "tessro.example.org" << QByteArray("10.0.0.2:%1") << "http://10.0.0.2:%1";
    }

    void servers()
    {
        QFETCH(QString, publicHost);
        QFETCH(QByteArray, host);
        QFETCH(QString, url);
        json settings = baseSettings();
        if (!publicHost.isEmpty())
            settings["server.publicHost"] = publicHost.toStdString();
        env->seedSettings(settings);
        // With no Host the request goes as HTTP/1.0 without a Host line; otherwise "%1" in the row
        // becomes the real port.
        const QByteArray headers = host.isEmpty() ? QByteArray() : "Host: " + host.replace("%1", QByteArray::number(port)) + "\r\n";
        const json doc = document(headers);
        // Only the first entry of "servers" is compared, after "%1" in the expected URL is
        // replaced by the port.
        QCOMPARE(doc["servers"][0]["url"], json(url.arg(port).toStdString()));
        // Drops any public host again so later rows and slots start without one.
        env->seedSettings(baseSettings());
    }
};

TESSRO_TEST_GUILESS_MAIN(TestDocsE2E)
} // namespace tst_docs_e2e
#include "tst_docs_e2e.moc"
