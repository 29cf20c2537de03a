// One file transfer into place: status, size, cancellation, nothing left behind.
#include "FakeEngineServer.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "core/net/Downloader.h"
#include "core/platform/CancelToken.h"
#include "core/platform/SetupTools.h"

#include <QDir>
#include <QTimer>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_downloader {

namespace {

// The result of one fetch: the text of any SetupError, whether Cancelled was thrown, and every
// progress fraction in the order it was reported.
struct Outcome {
    QString error;  // empty: success
    bool cancelled = false;
    QList<double> progress;
};

// Awaits Downloader::download and turns its two exception kinds into an Outcome, so each test only
// compares fields.
QCoro::Task<Outcome> fetch(QString url, QString destination, std::shared_ptr<CancelToken> token,
                           std::optional<qint64> expected = std::nullopt)
{
    Outcome outcome;
    // The callback holds outcome by reference, which stays valid because outcome lives in the
    // coroutine frame until co_return.
    Downloader::Progress progress = [&outcome](double fraction) { outcome.progress << fraction; };
    const QUrl source(url);
    try {
        co_await Downloader::download(source, destination, std::move(progress), token, expected);
    } catch (const SetupTools::Cancelled &) {
        outcome.cancelled = true;
    } catch (const SetupTools::SetupError &error) {
        outcome.error = error.text();
    }
    co_return outcome;
}

} // namespace

class TestDownloader : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Every test gets a fresh directory and server, so answers set by one test never reach the
        // next.
        m_env = std::make_unique<TestEnv>();
        m_server = std::make_unique<FakeEngineServer>();
        QVERIFY(m_server->listen());
        m_destination = m_env->root() + "/file.bin";
    }
    void cleanup()
    {
        // Torn down in the reverse order of init.
        m_server.reset();
        m_env.reset();
    }

    void storesTheFileAndReportsProgress()
    {
        // A stale file sits at the destination, and the download must replace it with the 5000
        // bytes.
        writeFile(m_destination, "old");
        // /moved answers 302 with a Location of /file, so the download has to follow the redirect
        // to get the body.
        m_server->setAnswer("GET", "/moved", [] {
            FakeEngineServer::Answer answer = FakeEngineServer::Answer::text(302, "");
            answer.headers.append(qMakePair(QByteArray("Location"), QByteArray("/file")));
            return answer;
        }());
        m_server->setAnswer("GET", "/file", FakeEngineServer::Answer::text(200, QByteArray(5000, 'x'), "application/octet-stream"));
        // 5000 is passed as the expected size and equals the body length, so the size check
        // passes.
        const Outcome outcome = QCoro::waitFor(fetch(m_server->baseUrl() + "/moved", m_destination, CancelToken::make(), 5000));
        QCOMPARE(outcome.error, QString());
        QCOMPARE(readFile(m_destination), QByteArray(5000, 'x'));
        QVERIFY(!outcome.progress.isEmpty());
        // The last fraction reported is exactly 1.0 once every byte is in.
        QCOMPARE(outcome.progress.last(), 1.0);
        // Nothing else lies beside it.
        QCOMPARE(QDir(m_env->root()).entryList({"file.bin*"}, QDir::Files | QDir::Hidden), QStringList{"file.bin"});
    }

    void failuresLeaveNoFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");  // after "Der Download von <url> "
        QTest::newRow("not found") << "/missing" << "scheiterte: HTTP 404.";
        QTest::newRow("server error") << "/broken" << "scheiterte: HTTP 500.";
        // The body "kurz" is 4 bytes while 10 are expected, which gives "4 statt 10 Bytes".
        QTest::newRow("shorter than listed") << "/short" << "ist unvollständig (4 statt 10 Bytes).";
    }
    void failuresLeaveNoFile()
    {
        QFETCH(QString, path);
        QFETCH(QString, error);
        // A file from before must be gone after a failure, not left as it was.
        writeFile(m_destination, "a file from before");
        m_server->setAnswer("GET", "/broken", FakeEngineServer::Answer::text(500, "kaputt"));
        m_server->setAnswer("GET", "/short", FakeEngineServer::Answer::text(200, "kurz", "application/octet-stream"));
        const QString url = m_server->baseUrl() + path;
        // Every row passes 10 as the expected size. For the 404 and 500 rows the status error is
        // reported rather than a size mismatch. /missing has no answer set, and the row expects
        // 404 for it.
        const Outcome outcome = QCoro::waitFor(fetch(url, m_destination, CancelToken::make(), 10));
        QCOMPARE(outcome.error, "Der Download von " + url + " " + error);
        QVERIFY(!QFileInfo::exists(m_destination));
        QCOMPARE(QDir(m_env->root()).entryList({"file.bin*"}, QDir::Files | QDir::Hidden), QStringList());
    }

    void droppedConnectionFails()
    {
        // An answer that only sets dropConnection closes the connection without any reply.
        FakeEngineServer::Answer drop;
        drop.dropConnection = true;
        m_server->setAnswer("GET", "/drop", drop);
        const Outcome outcome = QCoro::waitFor(fetch(m_server->baseUrl() + "/drop", m_destination, CancelToken::make()));
        // Only the prefix is fixed, because the rest carries the network error text.
        QVERIFY2(outcome.error.startsWith("Der Download von " + m_server->baseUrl() + "/drop scheiterte: "),
                 qPrintable(outcome.error));
        QVERIFY(!QFileInfo::exists(m_destination));
    }

    void cancellationBeforeAndDuring()
    {
        // Cancelled beforehand: the download must throw Cancelled without sending any request to
        // the server.
        auto before = CancelToken::make();
        before->cancel();
        QVERIFY(QCoro::waitFor(fetch(m_server->baseUrl() + "/file", m_destination, before)).cancelled);
        QVERIFY(m_server->requests().isEmpty());

        FakeEngineServer::Answer slow = FakeEngineServer::Answer::text(200, "late", "application/octet-stream");
        slow.held = true;  // never sent: only the cancellation ends the fetch
        m_server->setAnswer("GET", "/slow", slow);
        auto during = CancelToken::make();
        // The token is cancelled from the server's requestReceived signal, so cancellation comes
        // only after the request has arrived and while the answer is held back.
        connect(m_server.get(), &FakeEngineServer::requestReceived, this, [during] { during->cancel(); });
        QVERIFY(QCoro::waitFor(fetch(m_server->baseUrl() + "/slow", m_destination, during)).cancelled);
        QVERIFY(!QFileInfo::exists(m_destination));
    }

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeEngineServer> m_server;
    QString m_destination;
};

TESSRO_TEST_GUILESS_MAIN(TestDownloader)
} // namespace tst_downloader
#include "tst_downloader.moc"
