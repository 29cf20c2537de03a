/*
 * Drives the update host program as a child process over its stdin and stdout JSON lines, against
 * a fake server that serves a signed update description and a packed AppDir. Each test gets a
 * fresh environment, temporary root, fake server and version 1.0 AppDir from init. offer then
 * packs a 2.0 AppDir and publishes it. Host starts the program, sends one-line commands and scans
 * its output for matching lines. The tests cover a description signed by another key, the first
 * automatic check after the start pause, a download answered 404, and a full update that swaps in
 * 2.0 and starts it.
 */
#include "FakeEngineServer.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "update-host/TestSigner.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_update_host_e2e {

using json = nlohmann::ordered_json;

// Writes an AppDir whose AppRun records its version in `marker` when started.
static void makeAppDir(const QString &path, const QString &version, const QString &marker)
{
    QDir().mkpath(path);
    // The build field is the version with its dots removed, so "2.0" gives "20"; the tests expect
    // this in "2.0 (20)".
    writeFile(path + "/app.json", "{\"id\":\"de.tessro.app\",\"version\":\"" + version.toUtf8()
                                      + "\",\"build\":\"" + QString(version).remove('.').toUtf8() + "\",\"languages\":[\"de\",\"en\"]}");
    // Each start of this AppRun appends its version and a newline to the marker, so the marker
    // shows which AppDir was actually started.
    writeFile(path + "/AppRun", "#!/bin/sh\necho " + version.toUtf8() + " >> '" + marker.toUtf8() + "'\n");
    // Only the owner may read, write and run AppRun; without the execute bit the swapped-in AppDir
    // could not be started.
    QFile::setPermissions(path + "/AppRun", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

static QString AppDir_version(const QString &path)
{
    // Parsing with exceptions off leaves an unreadable app.json as a discarded value instead of
    // throwing here.
    const json j = json::parse(readFile(path + "/app.json").toStdString(), nullptr, false);
    return QString::fromStdString(j.value("version", ""));
}

// The host program with its JSON lines.
class Host {
public:
    Host(const TestEnv &env, const QStringList &arguments, const QString &tmp)
    {
        // The host inherits the test environment, with its own temporary folder, a German locale
        // for the compared German texts, and an offscreen platform so it needs no display.
        QProcessEnvironment e = env.environment();
        e.insert("TMPDIR", tmp);
        e.insert("LANG", "de_DE.UTF-8");
        e.insert("LANGUAGE", "de");
        e.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(e);
        // Only stdout is read as JSON lines; stderr goes straight to the test's output.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(UPDATE_HOST, arguments);
    }
    ~Host()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    void send(const QByteArray &command) { process.write(command + "\n"); }
    // The first line from now on (or already read) that satisfies `match`.
    json waitFor(const std::function<bool(const json &)> &match, int timeoutMs = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            // Lines that are already buffered are handled before any waiting, so output that came
            // during an earlier call is not lost.
            while (process.canReadLine()) {
                const QByteArray raw = process.readLine();
                if (qEnvironmentVariableIsSet("KIT_E2E_TRACE"))
                    qDebug("host: %s", raw.trimmed().constData());
                const json line = json::parse(raw.toStdString(), nullptr, false);
                // Output that does not parse as a JSON object is skipped and is not recorded.
                if (!line.is_object())
                    continue;
                // Every object line is kept, matched or not, so tests can later check the order of
                // all lines seen.
                lines.push_back(line);
                if (match(line))
                    return line;
            }
            // Timeout or a finished process gives a null json, which callers test with is_null.
            if (timer.elapsed() > timeoutMs || process.state() == QProcess::NotRunning)
                return json();
            // The next output or the end; the fake server answers from this event loop meanwhile.
            QEventLoop loop;
            QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
            QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
            // The remaining time is clamped to at least 1 ms, so the timer never gets a zero or
            // negative interval.
            QTimer::singleShot(std::max<qint64>(1, timeoutMs - timer.elapsed()), &loop, &QEventLoop::quit);
            // Data that came before the connections were made would not emit readyRead again, so
            // the loop only runs if no full line is waiting yet.
            if (!process.canReadLine() && process.state() != QProcess::NotRunning)
                loop.exec();
        }
    }
    json waitForState(const std::string &state, int timeoutMs = 10000)
    {
        return waitFor([&](const json &l) { return l.value("state", "") == state; }, timeoutMs);
    }
    QProcess process;
    std::vector<json> lines;
};

class TestUpdateHostE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void refusedDescription();
    void noticeAfterStart();
    void failedDownload();
    void fullUpdate();

private:
    QStringList arguments(const QString &key) const
    {
        return {"--bundle", m_app, "--product", "tessro", "--server", m_server->baseUrl(), "--key", key};
    }
    void offer(const TestSigner &signer, const QString &packageName);

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeEngineServer> m_server;
    std::unique_ptr<QTemporaryDir> m_root;
    TestSigner m_signer;
    QString m_app, m_marker, m_tmp;
};

// Runs before each test function, so every test starts with a fresh fake server, a new root and a
// version 1.0 AppDir.
void TestUpdateHostE2e::init()
{
    m_env = std::make_unique<TestEnv>();
    m_root = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<FakeEngineServer>();
    QVERIFY(m_server->listen());
    m_app = m_root->filePath("apps/Tessro.AppDir");
    m_marker = m_root->filePath("gestartet");
    m_tmp = m_root->filePath("tmp");
    QDir().mkpath(m_tmp);
    makeAppDir(m_app, "1.0", m_marker);
}

// Packs version 2.0 and offers it, signed by `signer`.
void TestUpdateHostE2e::offer(const TestSigner &signer, const QString &packageName)
{
    const QString stage = m_root->filePath("stage");
    // The 2.0 AppRun writes to the same marker as the installed 1.0, so fullUpdate can see that
    // 2.0 was started.
    makeAppDir(stage + "/Tessro.AppDir", "2.0", m_marker);
    const QString package = m_root->filePath(packageName);
    QProcess tar;
    tar.start("tar", {"-czf", package, "-C", stage, "Tessro.AppDir"});
    QVERIFY(tar.waitForFinished());
    const QByteArray bytes = readFile(package);
    m_server->setAnswer("GET", "/files/" + packageName.toUtf8(),
                        FakeEngineServer::Answer::text(200, bytes, "application/gzip"));
    // The manifest carries the package URL, its byte size and its SHA-256 as hex, all taken from
    // the exact bytes being served.
    json manifest = TestSigner::manifest("2.0", "20", m_server->baseUrl() + "/files/" + packageName, bytes.size(),
                                         QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    manifest["fileName"] = packageName.toStdString();
    // The description is signed with the given signer; only m_signer matches the key passed on the
    // command line.
    m_server->setAnswer("GET", "/api/update/TESSRO",
                        FakeEngineServer::Answer::json(
                            json{{"available", true}, {"manifest", signer.signJson(manifest).toStdString()}}));
}

void TestUpdateHostE2e::refusedDescription()
{
    TestSigner stranger;
    offer(stranger, "Tessro-2.0.tar.gz");
    Host host(*m_env, arguments(m_signer.publicKey()), m_tmp);
    // The first idle line must report automatic checks on; they are then switched off so only the
    // explicit check runs.
    QCOMPARE(host.waitForState("idle").value("automaticChecks", false), true);
    host.send("automatic off");
    host.send("check");
    const json failed = host.waitForState("failed");
    QCOMPARE(QString::fromStdString(failed.value("text", "")),
             QStringLiteral("Prüfen nicht möglich: Die Update-Information ist nicht von updates.invalid signiert."));
    // A refused description leaves neither an available version nor a time of the last check.
    QVERIFY(failed["available"].is_null());
    QVERIFY(failed["lastCheck"].is_null());
    host.send("quit");
    QTRY_VERIFY_WITH_TIMEOUT(host.process.state() == QProcess::NotRunning, 30000);
    QCOMPARE(host.process.exitCode(), 0);
}

void TestUpdateHostE2e::noticeAfterStart()
{
    offer(m_signer, "Tessro-2.0.tar.gz");
    Host host(*m_env, arguments(m_signer.publicKey()), m_tmp);
    const json window = host.waitFor([](const json &l) { return l.contains("window"); }, 15000);
    QCOMPARE(QString::fromStdString(window.value("window", "")), QStringLiteral("Tessro – Software-Update"));
    // The line with the window must be the last one read, since waitFor stops at the first match.
    QCOMPARE(host.lines.back().contains("window"), true);
    // The first check comes only after the kit's pause of 8 s after the start has ended.
    const auto first = [&host](const std::function<bool(const json &)> &match) {
        // Gives the index of the first recorded match, or lines.size() if there is none; the check
        // below relies on that.
        return std::find_if(host.lines.begin(), host.lines.end(), match) - host.lines.begin();
    };
    const auto pause = first([](const json &l) { return l.contains("wait"); });
    const auto paused = first([](const json &l) { return l.contains("waited"); });
    const auto checking = first([](const json &l) { return l.value("state", "") == "checking"; });
    QVERIFY(checking < qsizetype(host.lines.size()));
    // The host must announce the 8000 ms pause before it reports the pause as over, and only then
    // check.
    QCOMPARE(host.lines.at(pause)["wait"], json(8000));
    QVERIFY(pause < paused && paused < checking);
    bool available = false;
    for (const json &l : host.lines)
        available = available || (l.value("state", "") == "available" && l["available"] == "2.0 (20)");
    QVERIFY(available);
    // No window for a check the user asks for; "show" brings it up and checks.
    host.send("check");
    host.waitForState("checking");
    // A check that was asked for sets lastCheck to a string, while no window line appears until
    // "show" is sent.
    QVERIFY(host.waitForState("available")["lastCheck"].is_string());
    host.send("show");
    QVERIFY(!host.waitFor([](const json &l) { return l.contains("window"); }).is_null());
    host.send("quit");
    QTRY_VERIFY_WITH_TIMEOUT(host.process.state() == QProcess::NotRunning, 30000);
    QCOMPARE(host.process.exitCode(), 0);
}

void TestUpdateHostE2e::failedDownload()
{
    offer(m_signer, "Tessro-2.0.tar.gz");
    // This must come after offer, which set the package answer; it replaces that answer, so the
    // manifest still offers 2.0 but the download fails.
    m_server->setAnswer("GET", "/files/Tessro-2.0.tar.gz", FakeEngineServer::Answer::text(404, "weg"));
    Host host(*m_env, arguments(m_signer.publicKey()), m_tmp);
    host.send("automatic off");
    host.send("check");
    QCOMPARE(host.waitForState("available")["available"], json("2.0 (20)"));
    host.send("install");
    const json failed = host.waitForState("failed");
    QCOMPARE(QString::fromStdString(failed.value("text", "")),
             QStringLiteral("Update fehlgeschlagen: updates.invalid antwortet nicht wie erwartet (HTTP 404)."));
    QCOMPARE(failed["available"], json("2.0 (20)"));
    host.send("quit");
    QTRY_VERIFY_WITH_TIMEOUT(host.process.state() == QProcess::NotRunning, 30000);
    QCOMPARE(host.process.exitCode(), 0);
    // A failed download leaves the installed AppDir at version 1.0.
    QCOMPARE(AppDir_version(m_app), QStringLiteral("1.0"));
}

void TestUpdateHostE2e::fullUpdate()
{
    offer(m_signer, "Tessro-2.0.tar.gz");
    Host host(*m_env, arguments(m_signer.publicKey()), m_tmp);
    host.send("automatic off");
    host.send("check");
    host.waitForState("available");
    host.send("install");
    QVERIFY(!host.waitForState("downloading").is_null());
    QVERIFY(!host.waitForState("installing").is_null());
    // The kit quits the host through its normal path; the script swaps and starts 2.0.
    const json after = host.waitFor([](const json &l) { return l.value("state", "") == "failed"; }, 10000);
    QVERIFY2(after.is_null(), after.dump().c_str());
    QCOMPARE(host.process.state(), QProcess::NotRunning);
    QCOMPARE(host.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.process.exitCode(), 0);
    // Only the 2.0 AppRun writes "2.0", so this line in the marker proves that the swapped-in
    // version was started; 1.0 is never started in this test.
    QTRY_COMPARE_WITH_TIMEOUT(readFile(m_marker), QByteArray("2.0\n"), 10000);
    QCOMPARE(AppDir_version(m_app), QStringLiteral("2.0"));
    // After the swap only the AppDir itself is left in apps, with nothing from the old version
    // kept beside it.
    QCOMPARE(QDir(m_root->filePath("apps")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"Tessro.AppDir"});
    // The update's temporary folders under TMPDIR must be gone within 30 s.
    QTRY_COMPARE_WITH_TIMEOUT(QDir(m_tmp).entryList({"VelmKit-Update-*"}, QDir::Dirs | QDir::Hidden), QStringList(), 30000);
}

TESSRO_TEST_GUILESS_MAIN(TestUpdateHostE2e)
} // namespace tst_update_host_e2e
#include "tst_update_host_e2e.moc"
