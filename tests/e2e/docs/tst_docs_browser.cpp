// The documentation page in Debian's headless chromium, served by the real
// binary with a fake engine behind it: colours in both schemes, the key kept
// across a reload, "Abrufen" and "Senden", the file picker and the tabs.
#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>
#include <nlohmann/json.hpp>
#include "TestPrograms.h"
#include "RoleJson.h"

namespace tst_docs_browser {

using json = nlohmann::ordered_json;

namespace {

// Seeded as the key of the client "Browser" and handed to the script as its last argument; the
// script's "keyAfterReload" and "storedKey" must both come back equal to it.
const QByteArray clientKey = "tsr_browser";

// Holds browser.mjs and its node_modules; both the npm install and the node run use it as their
// working directory.
QString nodeFolder() { return qEnvironmentVariable("TESSRO_SOURCE_DIR") + QStringLiteral("/tests/e2e/docs/node"); }

} // namespace

class TestDocsBrowser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Starts the binary against a fake engine, runs browser.mjs under node, then checks the JSON
    // object the script prints on stdout.
    void pageInTheBrowser()
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        const QString npm = QStandardPaths::findExecutable(QStringLiteral("npm"));
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        // A missing tool skips the test instead of failing it.
        if (node.isEmpty() || npm.isEmpty() || chromium.isEmpty())
            QSKIP("node, npm and chromium are needed (scripts/bootstrap installs them)");
        // npm runs only when puppeteer-core is not installed yet; a failed or slower-than-180-s
        // install skips the test.
        if (!QFileInfo::exists(nodeFolder() + QStringLiteral("/node_modules/puppeteer-core/package.json"))) {
            QProcess install;
            install.setWorkingDirectory(nodeFolder());
            install.start(npm, {QStringLiteral("install"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund")});
            if (!install.waitForFinished(180000) || install.exitCode() != 0)
                QSKIP("npm could not install puppeteer-core (registry unreachable?)");
        }

        TestEnv env;
        FakeEngineServer engine;
        QVERIFY(engine.listen());
        // A 500-character answer lets the page's shortening be checked further down: 120 'x'
        // followed by " … (500 Zeichen)".
        const std::string longText(500, 'x');
        engine.setAnswer("POST", "/v1/chat/completions",
                         FakeEngineServer::Answer::json(
                             {{"choices", json::array({{{"message", {{"role", "assistant"}, {"content", longText}}}}})}}));
        const quint16 port = freePort();
        const json clients = json::array({{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                                           {"name", "Browser"}, {"key", clientKey.toStdString()}}});
        const json engines = json::array(
            {{{"id", "lm"}, {"name", "LM"}, {"kind", "lmStudio"}, {"baseURL", engine.baseUrl().toStdString()}}});
        // Both stored roles point at engine "lm", so the text call and the image call of the page
        // both reach the fake engine.
        env.seedSettings({{"server.port", port},
                          {"server.clients", TestEnv::jsonListValue(clients)},
                          {"engines", TestEnv::jsonListValue(engines)},
                          {"roles", TestEnv::jsonListValue(json::array({storedRole("text-generate", "text", "m-text", "lm"),
                                                                        storedRole("image-recognize", "vision", "m-vision", "lm")}))},
                          {"roles.migrated.2", true},
                          {"roles.migrated.3", true},
                          {"ui.openWindowAtLaunch", false}});
        TessroProcess tessro(env);
        QVERIFY2(tessro.start(port), tessro.output().constData());

        // A 4×4 red PNG that the script chooses in the file picker; the image request must then
        // carry it as a data URL.
        const QString image = env.root() + QStringLiteral("/punkt.png");
        QImage dot(4, 4, QImage::Format_RGB32);
        dot.fill(Qt::red);
        QVERIFY(dot.save(image));
        // The script writes docs-light.png and docs-dark.png into the test binary's folder; both
        // files are checked after the run.
        const QString shots = QCoreApplication::applicationDirPath();

        QProcess browser;
        browser.setWorkingDirectory(nodeFolder());
        // CHROMIUM hands the chromium path found above to the script.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CHROMIUM"), chromium);
        browser.setProcessEnvironment(environment);
        // Arguments in the order the script takes them: page URL, screenshot folder, image path,
        // client key.
        browser.start(node, {QStringLiteral("browser.mjs"), QStringLiteral("http://127.0.0.1:%1/docs").arg(port), shots,
                             image, QString::fromLatin1(clientKey)});
        QVERIFY(browser.waitForStarted());
        // The fake engine lives on this thread: keep it serving while the browser works.
        QElapsedTimer clock;
        clock.start();
        // A blocking wait would starve the fake engine, so events are pumped for 20 ms and the
        // process waited on for 20 ms in turn, for at most 150 s.
        while (browser.state() != QProcess::NotRunning && clock.elapsed() < 150000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            browser.waitForFinished(20);
        }
        QCOMPARE(browser.state(), QProcess::NotRunning);
        const QByteArray output = browser.readAllStandardOutput().trimmed();
        // Parsing without exceptions: bad output yields a non-object, and the failure message then
        // shows stdout and stderr.
        const json seen = json::parse(output.toStdString(), nullptr, false);
        QVERIFY2(seen.is_object(), (output + browser.readAllStandardError()).constData());
        // The script reports its own failure under "error".
        QVERIFY2(!seen.contains("error"), seen.value("error", std::string()).c_str());

        QCOMPARE(seen["light"], json({{"--bg", "#fff"}, {"--fg", "#1d1d1f"}, {"--muted", "#6e6e73"}, {"--line", "#e5e5ea"},
                                      {"--card", "#f5f5f7"}, {"--accent", "#0a66d8"}, {"--code", "#f2f2f5"}}));
        QCOMPARE(seen["dark"], json({{"--bg", "#1c1c1e"}, {"--fg", "#f2f2f7"}, {"--muted", "#a1a1a6"}, {"--line", "#38383a"},
                                     {"--card", "#2c2c2e"}, {"--accent", "#4a9cff"}, {"--code", "#232325"}}));
        QVERIFY(QFileInfo::exists(shots + QStringLiteral("/docs-light.png")));
        QVERIFY(QFileInfo::exists(shots + QStringLiteral("/docs-dark.png")));

        QCOMPARE(seen["keyAfterReload"], json(clientKey.toStdString()));
        QCOMPARE(seen["storedKey"], json(clientKey.toStdString()));

        // "Abrufen" shows e.g. "Status 200 · 0.3 s": status, then seconds with exactly one
        // decimal.
        const QRegularExpression statusLine(QStringLiteral("^Status 200 · \\d+\\.\\d s$"));
        const QString health = QString::fromStdString(seen["health"]["status"].get<std::string>());
        QVERIFY2(statusLine.match(health).hasMatch(), qPrintable(health));
        const std::string healthText = seen["health"]["text"].get<std::string>();
        // The health body is shown pretty-printed with a two-space indent and "status": "ok" as
        // its first member.
        QVERIFY(healthText.starts_with("{\n  \"status\": \"ok\","));
        QVERIFY(seen["modelsWithKey"]["status"].get<std::string>().starts_with("Status 200 · "));
        // The same request without the key must be refused with 401.
        QVERIFY(seen["modelsWithoutKey"]["status"].get<std::string>().starts_with("Status 401 · "));

        QVERIFY(seen["text"]["status"].get<std::string>().starts_with("Status 200 · "));
        const std::string answer = seen["text"]["text"].get<std::string>();
        // Exactly 120 characters are kept: this finds them followed by the marker, and the next
        // line makes sure no 121st 'x' follows.
        QVERIFY2(answer.find(std::string(120, 'x') + " … (500 Zeichen)") != std::string::npos, answer.c_str());
        QVERIFY(answer.find(std::string(121, 'x')) == std::string::npos);

        QVERIFY(seen["vision"]["status"].get<std::string>().starts_with("Status 200 · "));
        bool dataURL = false;
        // Any chat request that reached the fake engine with a PNG data URL counts as the image
        // upload.
        for (const FakeEngineServer::Request &request : engine.requestsTo("/v1/chat/completions"))
            dataURL = dataURL || request.body.contains("data:image/png;base64,");
        QVERIFY(dataURL);

        QCOMPARE(seen["tabs"], json({{"curl", false}, {"cs", true}, {"dart", false}, {"on", {false, true, false}},
                                     {"otherSection", true}}));
        QVERIFY(tessro.terminate());
    }
};

TESSRO_TEST_GUILESS_MAIN(TestDocsBrowser)
} // namespace tst_docs_browser
#include "tst_docs_browser.moc"
