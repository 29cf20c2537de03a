/*
 * Tests UpdateManager's download and install after a successful check. Each Fixture runs its own
 * update server, which offers one signed release at a given package address, and runs check(true)
 * first so the manager starts in the available state. The package itself comes from a second
 * server: a FakeEngineServer, or a StallingServer that never finishes its body. The tests cover a
 * missing package, cancelling, oversized bodies, the on-disk download and digest, and an install
 * whose app does not quit within the fake clock's time.
 */
#include "FakeEngineServer.h"
#include "KitFixture.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "update-host/TestSigner.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include "TestPrograms.h"

namespace tst_updatedownload {

// Answers every connection with a head that announces `length` bytes, then
// sends the first `sent` bytes of the body and stalls.
class StallingServer : public QObject {
public:
    qint64 length = 1000;
    qint64 sent = 400;
    QTcpServer server;

    StallingServer()
    {
        // Listens on a free local port, which url() reads back.
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                const QByteArray got = socket->readAll();
                // Answers only once the chunk just read holds the end of the request head.
                if (!got.contains("\r\n\r\n"))
                    return;
                // With the defaults, 1000 bytes are announced and 400 sent, so the client's
                // progress stops at 0.4.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/gzip\r\nContent-Length: "
                              + QByteArray::number(length) + "\r\n\r\n" + QByteArray(sent, 'x'));
            });
        });
    }
    QUrl url() const { return QUrl(QString("http://127.0.0.1:%1/Tessro.tar.gz").arg(server.serverPort())); }
};


using json = nlohmann::ordered_json;

// A manager whose update server offers one release at `package`.
struct Fixture {
    TestEnv env;
    QTemporaryDir temp;
    FakeEngineServer updates;
    FakeClock clock;
    TestSigner signer;
    std::unique_ptr<UpdateManager> manager;

    // `size` becomes the manifest's size. When `appPath` is given, the running app is placed there
    // with version "1.0" and build "10".
    Fixture(const QUrl &package, qint64 size, const QString &sha256 = QString(64, '0'),
            const QString &appPath = QString(), std::function<void()> quit = {})
    {
        updates.listen();
        json manifest = TestSigner::manifest("2.0", "200", package.toString(), size, sha256);
        updates.setAnswer("GET", "/api/update/TESSRO",
                          FakeEngineServer::Answer::json(
                              json{{"available", true}, {"manifest", signer.signJson(manifest).toStdString()}}));
        UpdateManager::Hooks hooks = fakeHooks(&clock);
        // Work folders named "VelmKit-Update-*" are created here, and workFolders lists them.
        hooks.tempFolder = temp.path();
        AppDir app = runningApp();
        if (!appPath.isEmpty()) {
            app.path = appPath;
            app.version = "1.0";
            app.build = "10";
        }
        if (quit)
            hooks.quit = quit;
        manager = std::make_unique<UpdateManager>(
            ProductConfiguration(VelmApp::tessro, "tessro", QUrl(updates.baseUrl()), signer.publicKey()), app, hooks);
        // Run to completion so that each test starts from the available state.
        QCoro::waitFor(manager->check(true));
    }
    QStringList workFolders() const
    {
        return QDir(temp.path()).entryList({"VelmKit-Update-*"}, QDir::Dirs);
    }
};

class TestUpdateDownload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void notFound();
    void cancelAtFortyPercent();
    void oversized_data();
    void oversized();
    void writtenAsItArrives();
    void digest();
    void appThatWillNotQuit();
};

void TestUpdateDownload::init()
{
    KitLanguage::setAppLanguages({"de", "en"});
    useGerman();
}

// The package address is on a server with no answer for it, so the download gets a 404.
void TestUpdateDownload::notFound()
{
    FakeEngineServer files;
    QVERIFY(files.listen());
    Fixture f(QUrl(files.baseUrl() + "/Tessro.tar.gz"), 10);
    QCOMPARE(f.manager->state().kind, UpdateManager::State::available);
    QCoro::waitFor(f.manager->installUpdate());
    QCOMPARE(f.manager->state(),
             UpdateManager::State::failedWith(
                 "Update fehlgeschlagen: updates.invalid antwortet nicht wie erwartet (HTTP 404)."));
    // The work folder stays for the record; the release stays available.
    QCOMPARE(f.workFolders().size(), 1);
    QVERIFY(f.manager->available());
    QCOMPARE(files.requestsTo("/Tessro.tar.gz").size(), 1);
}

// Cancelling stops the download at 40 percent and leads to a failure with a reason. A progress
// report that arrives later does not change that state. A second attempt creates a second work
// folder, so each attempt has its own.
void TestUpdateDownload::cancelAtFortyPercent()
{
    StallingServer files;
    Fixture f(files.url(), files.length);
    auto update = f.manager->installUpdate();
    QTRY_COMPARE(f.manager->state(), UpdateManager::State::downloadingAt(0.4));
    f.manager->cancelDownload();
    QCoro::waitFor(std::move(update));
    QCOMPARE(f.manager->state().kind, UpdateManager::State::failed);
    QVERIFY2(f.manager->state().text.startsWith("Update fehlgeschlagen: "), qPrintable(f.manager->state().text));
    QVERIFY(f.manager->state().text.size() > QString("Update fehlgeschlagen: ").size());
    const auto failed = f.manager->state();
    // A progress report that comes after the cancel changes nothing.
    f.manager->applyProgress(0.5);
    QCOMPARE(f.manager->state(), failed);
    // The user can start again.
    auto again = f.manager->installUpdate();
    QTRY_COMPARE(f.manager->state(), UpdateManager::State::downloadingAt(0.4));
    f.manager->cancelDownload();
    QCoro::waitFor(std::move(again));
    QCOMPARE(f.workFolders().size(), 2);
}

void TestUpdateDownload::oversized_data()
{
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<bool>("chunked");
    // The server announces 5000 bytes against the manifest's 1000.
    QTest::newRow("announced length over the size") << qint64(5000) << qint64(10) << false;
    // Two chunks of 1500 bytes carry the body past 1000 without announcing a length.
    QTest::newRow("chunked body passing the size") << qint64(0) << qint64(3000) << true;
}

void TestUpdateDownload::oversized()
{
    QFETCH(qint64, announced);
    QFETCH(qint64, sent);
    QFETCH(bool, chunked);
    FakeEngineServer files;
    QVERIFY(files.listen());
    FakeEngineServer::Answer answer = FakeEngineServer::Answer::text(200, QByteArray(sent, 'x'), "application/gzip");
    if (chunked)
        answer.chunks = {{QByteArray(sent / 2, 'x'), 0}, {QByteArray(sent / 2, 'y'), 50}};
    else
        answer = FakeEngineServer::Answer::text(200, QByteArray(announced, 'x'), "application/gzip");
    files.setAnswer("GET", "/Tessro.tar.gz", answer);
    Fixture f(QUrl(files.baseUrl() + "/Tessro.tar.gz"), 1000);
    QCoro::waitFor(f.manager->installUpdate());
    QCOMPARE(f.manager->state(),
             UpdateManager::State::failedWith(
                 "Update fehlgeschlagen: Das Paket ist beschädigt. Bitte später noch einmal versuchen."));
    const QString work = f.temp.path() + "/" + f.workFolders().value(0);
    // The file written on disk stays within the manifest's size, even though more bytes were
    // offered.
    QVERIFY(QFileInfo(work + "/Tessro-neu.tar.gz").size() <= 1000);
}

// download writes the body to the destination and returns an empty result on success. A second
// call to the same destination returns a failure and leaves the file as it was.
void TestUpdateDownload::writtenAsItArrives()
{
    FakeEngineServer files;
    QVERIFY(files.listen());
    const QByteArray body(300000, 'z');
    FakeEngineServer::Answer answer = FakeEngineServer::Answer::text(200, body, "application/gzip");
    files.setAnswer("GET", "/Tessro.tar.gz", answer);
    Fixture f(QUrl(files.baseUrl() + "/Tessro.tar.gz"), body.size());
    const QString destination = f.temp.path() + "/paket.tar.gz";
    const auto failure = QCoro::waitFor(f.manager->download(QUrl(files.baseUrl() + "/Tessro.tar.gz"), destination,
                                                           body.size()));
    QVERIFY(!failure);
    QCOMPARE(readFile(destination), body);
    // A file already there is never overwritten.
    const auto again = QCoro::waitFor(f.manager->download(QUrl(files.baseUrl() + "/Tessro.tar.gz"), destination,
                                                         body.size()));
    QVERIFY(again);
    QCOMPARE(readFile(destination), body);
}

void TestUpdateDownload::digest()
{
    QTemporaryDir dir;
    const QString empty = dir.filePath("leer");
    writeFile(empty, {});
    QCOMPARE(UpdateManager::verifyDownload(empty),
             std::optional<QString>("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    // A file of one MiB plus one byte, hashed in one piece by QCryptographicHash for comparison.
    const QByteArray mib(1 << 20, 'a');
    const QString whole = dir.filePath("mib");
    writeFile(whole, mib + "b");
    QCOMPARE(*UpdateManager::verifyDownload(whole),
             QString::fromLatin1(QCryptographicHash::hash(mib + "b", QCryptographicHash::Sha256).toHex()));
    QString error;
    // A missing file gives an empty result and fills the error text when a pointer is passed.
    QVERIFY(!UpdateManager::verifyDownload(dir.filePath("fehlt"), &error));
    QVERIFY(!error.isEmpty());
}

// Builds a real package with tar, whose AppDir holds app.json and an executable AppRun, and gives
// the manifest its true digest. The install starts and waits on the fake clock: advancing 600 ms
// triggers the quit hook once. Advancing 5000 ms more ends the script and fails the update.
void TestUpdateDownload::appThatWillNotQuit()
{
    QTemporaryDir dir;
    const QString stage = dir.filePath("stage/Tessro.AppDir");
    QDir().mkpath(stage);
    writeFile(stage + "/app.json", R"({"id":"de.tessro.app","version":"2.0","build":"200"})");
    writeFile(stage + "/AppRun", "#!/bin/sh\n");
    QFile::setPermissions(stage + "/AppRun", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString package = dir.filePath("Tessro.tar.gz");
    QProcess tar;
    tar.start("tar", {"-czf", package, "-C", dir.filePath("stage"), "Tessro.AppDir"});
    QVERIFY(tar.waitForFinished());
    const QByteArray bytes = readFile(package);
    FakeEngineServer files;
    QVERIFY(files.listen());
    files.setAnswer("GET", "/Tessro.tar.gz", FakeEngineServer::Answer::text(200, bytes, "application/gzip"));
    const QString app = dir.filePath("apps/Tessro.AppDir");
    QDir().mkpath(app);
    int quits = 0;
    Fixture f(QUrl(files.baseUrl() + "/Tessro.tar.gz"), bytes.size(),
              QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()), app,
              [&quits] { ++quits; });
    QCOMPARE(f.manager->state().kind, UpdateManager::State::available);
    f.manager->installUpdate(); // started and left, as the panel does
    QTRY_COMPARE(f.manager->state().kind, UpdateManager::State::installing);
    QTRY_VERIFY(f.manager->scriptPid() > 0);
    const qint64 script = f.manager->scriptPid();
    // A positive count shows the manager is waiting on the fake clock, so the advance below has
    // something to release.
    QTRY_VERIFY(f.clock.pending > 0);
    QCOMPARE(quits, 0);
    f.clock.advance(600);
    QTRY_COMPARE(quits, 1);
    QCOMPARE(f.manager->state().kind, UpdateManager::State::installing);
    // Still running five seconds after the quit request: the script is ended
    // and the user may try again.
    f.clock.advance(5000);
    QTRY_COMPARE(f.manager->state(),
                 UpdateManager::State::failedWith(
                     "Update fehlgeschlagen: Die App hat sich nicht beendet – bitte erneut versuchen."));
    // Signal 0 only checks whether the process exists, and -1 means the script is gone.
    QCOMPARE(::kill(pid_t(script), 0), -1);
    QVERIFY(QFileInfo(app).isDir()); // the old AppDir stays where it was
}

TESSRO_TEST_GUILESS_MAIN(TestUpdateDownload)
} // namespace tst_updatedownload
#include "tst_updatedownload.moc"
