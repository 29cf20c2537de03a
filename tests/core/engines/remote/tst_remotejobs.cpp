// Remote image and speech jobs through a real store and a fake service.
#include "StorePieces.h"
#include "RemoteFixture.h"

#include "core/config/Settings.h"
#include "core/engines/music/MusicEngines.h"
#include "core/platform/UserDefaults.h"
#include "core/service/JobStore.h"

#include <QFileInfo>
#include <QImageReader>
#include <QTest>
#include "TestPrograms.h"

namespace tst_remotejobs {

using json = nlohmann::ordered_json;
using Answer = FakeEngineServer::Answer;

namespace {

// Runs remote image and speech jobs through a real JobStore whose remote client talks to a fake
// service, then checks each job's end state, its file's place and what was requested.
// StoreWithService saves the fixture's engine into the settings and builds the store on a manual
// clock. Its job() builds a request and waitEnded() blocks until a queued job has ended. makeStore
// swaps in a store with another remote client, which lets the last test use stubs that report
// success without leaving a file.
struct StoreWithService : RemoteFixture {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    StorePieces pieces{clock};
    std::unique_ptr<JobStore> store;

    StoreWithService()
    {
        Settings::saveEngines(Settings::engines() + QList<Engine>{engine()});
        makeStore(CloudImages::remoteClient(&MusicEngines::convertAudio));
    }

    // A store (in place of the one there was) whose remote jobs go to `client`.
    void makeStore(JobStore::RemoteClient client)
    {
        // The old store is destroyed before its replacement is built from the same pieces.
        store.reset();
        JobStore::Options options;
        options.remote = std::move(client);
        store = std::make_unique<JobStore>(pieces.storeOptions(std::move(options)));
    }

    Job job(Job::Kind kind = Job::Kind::image)
    {
        Job j;
        // Each job takes the store's next order number, so the first job in a fresh store gets 1.
        j.number = store->nextNumber();
        j.kind = kind;
        j.role = kind == Job::Kind::image ? QStringLiteral("image-generate") : QStringLiteral("speech-generate");
        j.engine = QStringLiteral("wolke");
        j.client = QStringLiteral("test");
        j.prompt = QStringLiteral("a cat");
        j.width = 64;
        j.height = 64;
        j.receivedAt = clock->now();
        return j;
    }

    Job waitEnded(const QUuid &id)
    {
        // Polls for up to 20 seconds; findJob is dereferenced without a check, so the id must
        // belong to a job of this store.
        QTest::qWaitFor([&] { return store->findJob(id)->state.isEnded(); }, 20000);
        return *store->findJob(id);
    }
};

// Stub clients: noBytes returns bytes that are no image, emptyImage returns none, and silentSpeak
// claims 3 seconds without writing a file.
QCoro::Task<QByteArray> noBytes(Engine, QString, QString, qint64, qint64, QList<QUrl>) { co_return QByteArray("x"); }
QCoro::Task<QByteArray> emptyImage(Engine, QString, QString, qint64, qint64, QList<QUrl>) { co_return QByteArray(); }
QCoro::Task<double> silentSpeak(Engine, QString, QString, std::optional<QString>, QUrl) { co_return 3.0; }

} // namespace

class TestRemoteJobs : public QObject {
    Q_OBJECT

private slots:
    void imageJobEndsInItsVersionFolder()
    {
        StoreWithService f;
        f.server.setAnswer("POST", "/v1/images/generations", RemoteFixture::imagesAnswer(RemoteFixture::png()));
        const QUuid id = f.store->enqueue(f.job(), VersionOrigin{});
        const Job job = f.waitEnded(id);
        QCOMPARE(job.state, Job::State::finished());
        // The file lands under the image folder, then the role, then an order folder built from
        // the receive time and number 1, then "Version 1".
        const QString expected = Settings::imageFolder() + QStringLiteral("/image-generate/")
            + JobStore::orderFolderName(job.receivedAt, 1) + QStringLiteral("/Version 1/Version 1.png");
        QCOMPARE(job.fileURL, QUrl::fromLocalFile(expected));
        QCOMPARE(QImageReader(expected).format(), QByteArray("png"));
        // With order 1 taken, the saved next number is 2.
        QCOMPARE(UserDefaults::integer(QStringLiteral("orders.nextNumber")), qint64(2));
        QVERIFY(!f.store->isWorking());
        QVERIFY(!f.store->isModelLoaded());
        QVERIFY(!f.store->lastImage().isNull());
    }

    void serviceFailure()
    {
        StoreWithService f;
        f.server.setAnswer("POST", "/v1/images/generations", Answer::json({{"error", "boom"}}, 500));
        const Job job = f.waitEnded(f.store->enqueue(f.job(), VersionOrigin{}));
        QCOMPARE(job.state, Job::State::failed(QStringLiteral("Dienst (500): boom")));
        QVERIFY(!job.fileURL);
    }

    void twoImagesSideBySide()
    {
        StoreWithService f;
        Answer slow = RemoteFixture::imagesAnswer(RemoteFixture::png());
        // Each answer is held back 300 ms, so waitForRequests can only see two requests if both
        // jobs are in flight at the same time.
        slow.delayMs = 300;
        f.server.setAnswer("POST", "/v1/images/generations", slow);
        const QUuid a = f.store->enqueue(f.job(), VersionOrigin{});
        const QUuid b = f.store->enqueue(f.job(), VersionOrigin{});
        QVERIFY(f.server.waitForRequests(2, 5000));  // both asked before either answered
        QCOMPARE(f.store->findJob(a)->state, Job::State::running(0, 0));
        QCOMPARE(f.store->findJob(b)->state, Job::State::running(0, 0));
        QCOMPARE(f.waitEnded(a).state, Job::State::finished());
        QCOMPARE(f.waitEnded(b).state, Job::State::finished());
    }

    void speechJob()
    {
        StoreWithService f;
        // 96000 bytes of PCM at 48000 bytes per second give the 2.0 seconds checked below.
        const json message = {{"audio", {{"data", QByteArray(96000, '\1').toBase64().toStdString()}}}};
        f.server.setAnswer("POST", "/v1/chat/completions",
                           Answer::json({{"choices", json::array({{{"message", message}}})}}));
        Job speech = f.job(Job::Kind::speech);
        speech.format = QStringLiteral("wav");
        speech.voice = QStringLiteral("kore");
        const Job job = f.waitEnded(f.store->enqueue(speech, VersionOrigin{}));
        QCOMPARE(job.state, Job::State::finished());
        QCOMPARE(job.audioSeconds, 2.0);
        QVERIFY(job.fileURL->toLocalFile().endsWith(QStringLiteral("/Version 1/Version 1.wav")));
        QVERIFY(job.fileURL->toLocalFile().startsWith(Settings::audioFolder() + QStringLiteral("/Speech/speech-generate/")));
        // The lower-case voice "kore" reaches the service as "Kore".
        QCOMPARE(dumped(f.server.requests().first().json()["audio"]["voice"]), dumped(json("Kore")));
    }

    // A call that reports success without leaving a file does not finish the job.
    void noSuccessWithoutResult()
    {
        StoreWithService f;
        JobStore::RemoteClient client;
        client.generateImage = &noBytes;
        // The save function writes nothing, so no file exists even though bytes came back.
        client.saveImage = [](QByteArray, QUrl) {};
        client.speak = &silentSpeak;
        f.makeStore(client);
        // Bytes came, but no file: the saving failed, not the service.
        const Job image = f.waitEnded(f.store->enqueue(f.job(), VersionOrigin{}));
        QCOMPARE(image.state, Job::State::failed(QStringLiteral("Das gelieferte Bild ließ sich nicht speichern.")));
        const Job speech = f.waitEnded(f.store->enqueue(f.job(Job::Kind::speech), VersionOrigin{}));
        // speak reported 3 seconds but left no file, so the job fails as if no sound came and
        // keeps no audio length.
        QCOMPARE(speech.state, Job::State::failed(QStringLiteral("Dienst (0): Der Dienst hat keinen Ton geliefert.")));
        QVERIFY(!speech.audioSeconds);
        // makeStore takes the client by value, so changing it and calling makeStore again gives a
        // fresh store with the empty-image stub.
        client.generateImage = &emptyImage;
        f.makeStore(client);
        const Job none = f.waitEnded(f.store->enqueue(f.job(), VersionOrigin{}));
        QCOMPARE(none.state, Job::State::failed(QStringLiteral("Der Dienst hat kein Bild geliefert.")));
    }
};

TESSRO_TEST_GUILESS_MAIN(TestRemoteJobs)
} // namespace tst_remotejobs
#include "tst_remotejobs.moc"
