/*
 * Tests how UpdateManager turns the update server's answer into a check result: a release, nothing
 * to offer, or a failure with a description. Each data row is fed twice, once straight to
 * handleAnswer and once as a FakeEngineServer reply to checkRequest, and both must agree. Further
 * tests cover the request address, version comparison, version components and version texts. init
 * runs before every test and makes German the language of every expected text.
 */
#include "FakeEngineServer.h"
#include "KitFixture.h"
#include "TestEnv.h"
#include "update-host/TestSigner.h"

#include <QtTest>
#include <qcoro/qcorotask.h>
#include "TestPrograms.h"

namespace tst_updatecheck {

using json = nlohmann::ordered_json;

class TestUpdateCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void answers_data();
    void answers();
    void notHttp();
    void transportFailure();
    void requestAddress_data();
    void requestAddress();
    void versions_data();
    void versions();
    void components();
    void versionTexts();

private:
    QString describe(const UpdateManager::CheckResult &result);
};

// One key pair for all rows; every UpdateManager here is built with its public key.
static TestSigner &signer()
{
    static TestSigner s;
    return s;
}

// A complete, valid manifest. The rows change or remove one field of it at a time.
static json goodManifest()
{
    return TestSigner::manifest("2.0", "200", "https://example.invalid/Tessro-2.0.tar.gz", 1234,
                                "ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
}

static QByteArray answerWith(const json &manifest)
{
    // The answer body holds `available` and `manifest`, where `manifest` is the signed text as a
    // JSON string, not a nested object.
    return QByteArray::fromStdString(json{{"available", true}, {"manifest", signer().signJson(manifest).toStdString()}}.dump());
}

void TestUpdateCheck::init()
{
    KitLanguage::setAppLanguages({"de", "en"});
    useGerman();
}

QString TestUpdateCheck::describe(const UpdateManager::CheckResult &result)
{
    // A failure wins over a manifest, and "nothing" means neither is set.
    if (result.failure)
        return "error: " + result.failure->description();
    if (result.manifest)
        return "release " + result.manifest->versionText();
    return "nothing";
}

void TestUpdateCheck::answers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    // Manifests that are wrong in content or type are reported with the signature text, the same
    // as a bad signature.
    const QString invalid = "error: Die Update-Information ist nicht von updates.invalid signiert.";
    const QString unreadable = "error: Die Antwort des Update-Servers ist nicht lesbar.";
    auto with = [](const char *key, const json &value) {
        json m = goodManifest();
        m[key] = value;
        return answerWith(m);
    };
    auto without = [](const char *key) {
        json m = goodManifest();
        m.erase(key);
        return answerWith(m);
    };

    // 404 means no update. Every other status except 200, including 204 and 302, is a server error
    // carrying its HTTP code.
    QTest::newRow("404") << 404 << QByteArray("nope") << "nothing";
    QTest::newRow("204") << 204 << QByteArray() << "error: updates.invalid antwortet nicht wie erwartet (HTTP 204).";
    QTest::newRow("500") << 500 << QByteArray("{}") << "error: updates.invalid antwortet nicht wie erwartet (HTTP 500).";
    QTest::newRow("302") << 302 << QByteArray() << "error: updates.invalid antwortet nicht wie erwartet (HTTP 302).";
    // `available` false gives nothing even when a manifest is present.
    QTest::newRow("not available") << 200 << QByteArray(R"({"available":false,"manifest":"x.y"})") << "nothing";
    QTest::newRow("available without manifest") << 200 << QByteArray(R"({"available":true})") << "nothing";
    QTest::newRow("manifest null") << 200 << QByteArray(R"({"available":true,"manifest":null})") << "nothing";
    // A missing `available` key is unreadable, but `available` true with a missing or null
    // manifest is simply nothing.
    QTest::newRow("no available key") << 200 << QByteArray(R"({"manifest":"x.y"})") << unreadable;
    QTest::newRow("available as text") << 200 << QByteArray(R"({"available":"yes"})") << unreadable;
    QTest::newRow("not JSON") << 200 << QByteArray("<html>") << unreadable;
    QTest::newRow("signed release") << 200 << answerWith(goodManifest()) << "release 2.0 (200)";
    QTest::newRow("garbage signature") << 200 << QByteArray(R"({"available":true,"manifest":"abc.def"})") << invalid;
    TestSigner stranger;
    QTest::newRow("signed by another key")
        << 200
        << QByteArray::fromStdString(
               json{{"available", true}, {"manifest", stranger.signJson(goodManifest()).toStdString()}}.dump())
        << invalid;
    QTest::newRow("signed non-JSON payload")
        << 200 << QByteArray::fromStdString(json{{"available", true}, {"manifest", signer().sign("hallo").toStdString()}}.dump())
        << invalid;
    // The product is matched ignoring case against the upper-cased code "TESSRO".
    QTest::newRow("product in lower case") << 200 << with("product", "tessro") << "release 2.0 (200)";
    QTest::newRow("other product") << 200 << with("product", "ANDERES") << invalid;
    QTest::newRow("platform Linux") << 200 << with("platform", "Linux") << invalid;
    QTest::newRow("platform mac") << 200 << with("platform", "mac") << invalid;
    // The bundle id may be missing or null. A string that differs is reported as the wrong app,
    // and a non-string is invalid.
    QTest::newRow("no bundle id") << 200 << without("bundleId") << "release 2.0 (200)";
    QTest::newRow("bundle id null") << 200 << with("bundleId", nullptr) << "release 2.0 (200)";
    QTest::newRow("other bundle id") << 200 << with("bundleId", "de.other.app")
                                     << "error: Das Paket gehört zu einer anderen App.";
    QTest::newRow("bundle id as number") << 200 << with("bundleId", 7) << invalid;
    // The hooks report system "2.36". "2.37" is higher, so nothing is offered. "2.36.0" equals it
    // because missing components count as 0, and "2" is lower.
    QTest::newRow("system too old") << 200 << with("minimumSystem", "2.37") << "nothing";
    QTest::newRow("system just met") << 200 << with("minimumSystem", "2.36.0") << "release 2.0 (200)";
    QTest::newRow("system major met") << 200 << with("minimumSystem", "2") << "release 2.0 (200)";
    QTest::newRow("missing notes") << 200 << without("notes") << invalid;
    QTest::newRow("size as text") << 200 << with("size", "1234") << invalid;
    QTest::newRow("size as fraction") << 200 << with("size", 12.5) << invalid;
    QTest::newRow("published as text") << 200 << with("published", "gestern") << invalid;
    // With an empty build, the version text drops the build in parentheses.
    QTest::newRow("empty build") << 200 << with("build", "") << "release 2.0";
    // The file name must be a single plain component: no folder, no "." or "..", not empty, and no
    // backslash, line feed or NUL.
    QTest::newRow("file name with folder") << 200 << with("fileName", "../Tessro.tar.gz") << invalid;
    QTest::newRow("file name dot dot") << 200 << with("fileName", "..") << invalid;
    QTest::newRow("file name dot") << 200 << with("fileName", ".") << invalid;
    QTest::newRow("empty file name") << 200 << with("fileName", "") << invalid;
    QTest::newRow("file name with backslash") << 200 << with("fileName", "a\\b.tgz") << invalid;
    QTest::newRow("file name with line feed") << 200 << with("fileName", "a\nb.tgz") << invalid;
    // The explicit length of 7 keeps the embedded NUL in the string.
    QTest::newRow("file name with NUL") << 200 << with("fileName", std::string("a\0b.tgz", 7)) << invalid;
    // Only http and https download addresses are accepted.
    QTest::newRow("file address") << 200 << with("url", "file:///etc/passwd") << invalid;
    QTest::newRow("ftp address") << 200 << with("url", "ftp://example.invalid/a.tgz") << invalid;
    QTest::newRow("http address") << 200 << with("url", "http://example.invalid/a.tgz") << "release 2.0 (200)";
}

void TestUpdateCheck::answers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);

    TestEnv env;
    FakeEngineServer server;
    QVERIFY(server.listen());
    // The fake server replies with this row's status and body to the update path for the
    // upper-cased product code.
    server.setAnswer("GET", "/api/update/TESSRO", FakeEngineServer::Answer::text(status, body, "application/json"));
    FakeClock clock;
    UpdateManager manager(ProductConfiguration(VelmApp::tessro, "tessro", QUrl(server.baseUrl()), signer().publicKey()),
                          runningApp(), fakeHooks(&clock));
    // Straight from the answer, and through the request to the server.
    QCOMPARE(describe(manager.handleAnswer(status, body)), expected);
    // checkRequest goes through the network, so it is waited on. The request count then shows it
    // made exactly one request.
    const auto result = QCoro::waitFor(manager.checkRequest());
    QCOMPARE(describe(result), expected);
    QCOMPARE(server.requests().size(), 1);
}

void TestUpdateCheck::notHttp()
{
    TestEnv env;
    FakeClock clock;
    UpdateManager manager(ProductConfiguration(VelmApp::tessro, "tessro"), runningApp(), fakeHooks(&clock));
    // Status 0 stands for an answer without an HTTP status, and the text shows "?" in place of the
    // code.
    QCOMPARE(describe(manager.handleAnswer(0, "{}")),
             QStringLiteral("error: updates.invalid antwortet nicht wie erwartet (?)."));
}

void TestUpdateCheck::transportFailure()
{
    TestEnv env;
    FakeClock clock;
    // Nothing listens on this port, so the request fails before any HTTP answer arrives.
    const quint16 port = freePort();
    UpdateManager manager(ProductConfiguration(VelmApp::tessro, "tessro", QUrl(QString("http://127.0.0.1:%1").arg(port)),
                                               signer().publicKey()),
                          runningApp(), fakeHooks(&clock));
    const auto result = QCoro::waitFor(manager.checkRequest());
    QVERIFY(result.failure);
    // A transport failure carries no UpdateError, only the platform's own message.
    QVERIFY(!result.failure->error);
    QVERIFY(!result.failure->platformText.isEmpty());
}

// The API path is appended to the server's own path without doubling a trailing slash. The query
// carries platform, version and build, and the version is percent-encoded (space as %20, & as
// %26).
void TestUpdateCheck::requestAddress_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "https://updates.invalid" << "1.0"
                           << "https://updates.invalid/api/update/TESSRO?platform=linux&version=1.0&build=100";
    QTest::newRow("trailing slash") << "https://updates.invalid/" << "1.0"
                                    << "https://updates.invalid/api/update/TESSRO?platform=linux&version=1.0&build=100";
    QTest::newRow("base path") << "https://updates.invalid/kit/" << "1.0 beta&x"
                               << "https://updates.invalid/kit/api/update/TESSRO?platform=linux&version=1.0%20beta%26x&build=100";
}

void TestUpdateCheck::requestAddress()
{
    QFETCH(QString, server);
    QFETCH(QString, version);
    QFETCH(QString, expected);
    TestEnv env;
    FakeClock clock;
    UpdateManager manager(ProductConfiguration(VelmApp::tessro, "tessro", QUrl(server), QString()),
                          runningApp(version), fakeHooks(&clock));
    QCOMPARE(manager.checkUrl().toString(QUrl::FullyEncoded), expected);
}

// Components are compared as numbers, and missing ones count as 0. For example, 10 > 9 makes
// "1.10" newer than "1.9".
void TestUpdateCheck::versions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");
    QTest::newRow("1.2 = 1.2.0") << "1.2" << "1.2.0" << 0;
    QTest::newRow("1.10 > 1.9") << "1.10" << "1.9" << 1;
    QTest::newRow("beta3 adds a component") << "1.2.0-beta3" << "1.2.0" << 1;
    QTest::newRow("2 < 10") << "2" << "10" << -1;
    QTest::newRow("empty = 0") << "" << "0.0" << 0;
    // A run of digits too large for 64 bits becomes 0, so the text equals "0".
    QTest::newRow("beyond 64 bits counts as 0") << "99999999999999999999" << "0" << 0;
}

void TestUpdateCheck::versions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    QCOMPARE(compareVersions(a, b), expected);
    // Swapping the arguments must negate the result.
    QCOMPARE(compareVersions(b, a), -expected);
}

void TestUpdateCheck::components()
{
    QCOMPARE(versionComponents("1.2.0-beta3"), (QList<qint64>{1, 2, 0, 3}));
    // Characters other than digits separate components, and empty runs are dropped, so " v 7 .. 8
    // " gives {7, 8}.
    QCOMPARE(versionComponents(" v 7 .. 8 "), (QList<qint64>{7, 8}));
}

void TestUpdateCheck::versionTexts()
{
    TestEnv env;
    FakeClock clock;
    auto manifest = UpdateManifest::decode(QByteArray::fromStdString(goodManifest().dump()));
    QVERIFY(manifest);
    QCOMPARE(manifest->versionText(), QStringLiteral("2.0 (200)"));
    manifest->build.clear();
    QCOMPARE(manifest->versionText(), QStringLiteral("2.0"));
    UpdateManager manager(ProductConfiguration(VelmApp::tessro, "x"), runningApp("1.4", "212"), fakeHooks(&clock));
    QCOMPARE(manager.currentVersionText(), QStringLiteral("1.4 (212)"));
    AppDir bare = runningApp();
    // With neither version nor build, the current version text is "0".
    bare.version.reset();
    bare.build.reset();
    UpdateManager unversioned(ProductConfiguration(VelmApp::tessro, "x"), bare, fakeHooks(&clock));
    QCOMPARE(unversioned.currentVersionText(), QStringLiteral("0"));
}

TESSRO_TEST_GUILESS_MAIN(TestUpdateCheck)
} // namespace tst_updatecheck
#include "tst_updatecheck.moc"
