// The remote image client against a fake OpenAI-compatible service.
#include "RemoteFixture.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include "TestPrograms.h"

namespace tst_cloudimages {

using json = nlohmann::ordered_json;
using Answer = FakeEngineServer::Answer;

namespace {

// The two routes the client posts to, one for each image dialect, as the tests below show.
const QByteArray imagesPath = "/v1/images/generations";
const QByteArray chatPath = "/v1/chat/completions";

// Always asks for 1024×768, which nearestAspectRatio maps to "4:3", the ratio imageConfigRetries
// expects in the first chat request.
Outcome<QByteArray> generate(RemoteFixture &f, std::optional<ImageDialect> dialect, QList<QUrl> references = {})
{
    return await(CloudImages::generate(f.engine(dialect), QStringLiteral("m"), QStringLiteral("a cat"), 1024, 768,
                                       std::move(references)));
}

} // namespace

// Each test builds its own fixture, so server answers, recorded requests and learned dialects do
// not carry over between tests.
class TestCloudImages : public QObject {
    Q_OBJECT

private slots:
    // Width and height paired with the expected ratio label; the last two rows fix the degenerate
    // input: height 0 gives the widest label "21:9" and 0×0 gives "9:21".
    void aspectRatios_data()
    {
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("height");
        QTest::addColumn<QString>("ratio");
        QTest::newRow("square") << qint64(1024) << qint64(1024) << "1:1";
        QTest::newRow("wide") << qint64(1920) << qint64(1080) << "16:9";
        QTest::newRow("tall") << qint64(1080) << qint64(1920) << "9:16";
        QTest::newRow("4:3") << qint64(1024) << qint64(768) << "4:3";
        QTest::newRow("3:2") << qint64(1536) << qint64(1024) << "3:2";
        QTest::newRow("near 4:3") << qint64(1200) << qint64(1000) << "4:3";
        QTest::newRow("cinema") << qint64(2560) << qint64(1080) << "21:9";
        QTest::newRow("tie goes to the earlier") << qint64(896) << qint64(1024) << "1:1";
        QTest::newRow("height 0") << qint64(5) << qint64(0) << "21:9";
        QTest::newRow("nothing") << qint64(0) << qint64(0) << "9:21";
    }
    void aspectRatios()
    {
        QFETCH(qint64, width);
        QFETCH(qint64, height);
        QFETCH(QString, ratio);
        QCOMPARE(CloudImages::nearestAspectRatio(width, height), ratio);
    }

    // The request body is checked field by field: an empty model goes out as "", and the size is
    // written as "1024x768". The key is sent as a bearer token.
    void imagesRequest()
    {
        RemoteFixture f;
        f.server.setAnswer("POST", imagesPath, RemoteFixture::imagesAnswer(RemoteFixture::png()));
        const auto out = await(CloudImages::generateViaImages(f.engine(), QString(), QStringLiteral("a cat"), 1024, 768));
        QCOMPARE(out.value, RemoteFixture::png());
        const auto request = f.server.requestsTo(imagesPath).first();
        // Comparing the dumped text of ordered_json also checks the order of the keys.
        QCOMPARE(dumped(request.json()), dumped(json({{"model", ""}, {"prompt", "a cat"}, {"n", 1}, {"size", "1024x768"}, {"response_format", "b64_json"}})));
        QCOMPARE(request.header("authorization"), QByteArray("Bearer sk-test"));
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
    }

    // A 400 that names aspect_ratio makes the client retry twice, trimming image_config each time.
    // It sends first with the ratio, then with only num_images, then without image_config. The
    // third 400 is reported, taken from error.message.
    void imageConfigRetries()
    {
        RemoteFixture f;
        f.server.setAnswer("POST", chatPath, Answer::json({{"error", {{"message", "aspect_ratio not supported"}}}}, 400));
        const auto out = generate(f, ImageDialect::chat);
        QCOMPARE(out.error, QStringLiteral("Dienst (400): aspect_ratio not supported"));
        const auto requests = f.server.requestsTo(chatPath);
        QCOMPARE(requests.size(), 3);
        QCOMPARE(dumped(requests.at(0).json()["image_config"]), dumped(json({{"num_images", 1}, {"aspect_ratio", "4:3"}})));
        QCOMPARE(dumped(requests.at(1).json()["image_config"]), dumped(json({{"num_images", 1}})));
        // The trimming touches only image_config; modalities and the plain-text message content
        // are checked on the first request.
        QVERIFY(!requests.at(2).json().contains("image_config"));
        QCOMPARE(dumped(requests.at(0).json()["modalities"]), dumped(json::array({"image"})));
        QCOMPARE(dumped(requests.at(0).json()["messages"][0]["content"]), dumped(json("a cat")));

        // Cleared so the count below covers only the second call.
        f.server.clearRequests();
        // Here the error is a plain string rather than an object with a message; it is still
        // rendered after the status. This 400 leads to no retry: exactly one request.
        f.server.setAnswer("POST", chatPath, Answer::json({{"error", "bad prompt"}}, 400));
        QCOMPARE(generate(f, ImageDialect::chat).error, QStringLiteral("Dienst (400): bad prompt"));
        QCOMPARE(f.server.requestsTo(chatPath).size(), 1);
    }

    // Per row, these columns are the configured dialect and the images route's status. Then come
    // whether a reference picture is sent, the expected request counts on each route, the expected
    // error and the dialect learned afterwards.
    void dialectChoice_data()
    {
        QTest::addColumn<std::optional<ImageDialect>>("dialect");
        QTest::addColumn<int>("imagesStatus");
        QTest::addColumn<bool>("withReference");
        QTest::addColumn<int>("imagesRequests");
        QTest::addColumn<int>("chatRequests");
        QTest::addColumn<QString>("error");
        QTest::addColumn<std::optional<ImageDialect>>("learned");
        const std::optional<ImageDialect> none;
        const std::optional<ImageDialect> chat = ImageDialect::chat;
        const std::optional<ImageDialect> images = ImageDialect::images;
        QTest::newRow("automatic, images work") << none << 200 << false << 1 << 0 << QString() << images;
        // 404 and 422 from the images route fall back to chat and teach chat; 401 and 500 fail at
        // once, with no fallback and nothing learned.
        QTest::newRow("automatic, 404 falls back") << none << 404 << false << 1 << 1 << QString() << chat;
        QTest::newRow("automatic, 422 falls back") << none << 422 << false << 1 << 1 << QString() << chat;
        QTest::newRow("automatic, 401 fails") << none << 401 << false << 1 << 0 << "Dienst (401): nein" << none;
        QTest::newRow("automatic, 500 fails") << none << 500 << false << 1 << 0 << "Dienst (500): nein" << none;
        // The dialect column is learned here, not set, as the test body handles. A reference sends
        // the call to chat although images was learned, and chat is then learned.
        QTest::newRow("automatic with reference") << images << 200 << true << 0 << 1 << QString() << chat;
        // Images fixed with a reference is refused before any request is made, so the error
        // carries status 0.
        QTest::newRow("images with reference")
            << images << 200 << true << 0 << 0
            << "Dienst (0): Über die Bilder-Schnittstelle gehen keine Vorlagen. In der Engine „Bilder über“ auf „Chat "
               "mit Bildausgabe“ oder „automatisch“ stellen."
            << none;
        // A fixed dialect is used as is: no fallback is tried and nothing is learned.
        QTest::newRow("chat fixed, no fallback") << chat << 200 << false << 0 << 1 << QString() << none;
    }
    void dialectChoice()
    {
        QFETCH(std::optional<ImageDialect>, dialect);
        QFETCH(int, imagesStatus);
        QFETCH(bool, withReference);
        QFETCH(int, imagesRequests);
        QFETCH(int, chatRequests);
        QFETCH(QString, error);
        QFETCH(std::optional<ImageDialect>, learned);
        RemoteFixture f;
        f.server.setAnswer("POST", imagesPath,
                           imagesStatus == 200 ? RemoteFixture::imagesAnswer(RemoteFixture::png())
                                               : Answer::json({{"error", "nein"}}, imagesStatus));
        f.server.setAnswer("POST", chatPath, RemoteFixture::chatAnswer(RemoteFixture::png(Qt::blue)));
        QList<QUrl> references;
        if (withReference) {
            // The reference is JPEG data in a local file; the chat request must carry it as a JPEG
            // data URL.
            const QString path = f.env.root() + QStringLiteral("/ref.jpg");
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(RemoteFixture::png(Qt::green, "JPEG"));
            references.append(QUrl::fromLocalFile(path));
        }
        // "automatic with reference" runs with the row's dialect as learned, not as setting.
        const bool learnedSetting = QByteArray(QTest::currentDataTag()) == "automatic with reference";
        if (learnedSetting)
            CloudImages::Learned::learn(QStringLiteral("wolke"), ImageDialect::images);
        // Passing no setting lets the learned entry decide the route.
        const auto out = generate(f, learnedSetting ? std::nullopt : dialect, references);
        QCOMPARE(out.error, error);
        QCOMPARE(int(f.server.requestsTo(imagesPath).size()), imagesRequests);
        QCOMPARE(int(f.server.requestsTo(chatPath).size()), chatRequests);
        QCOMPARE(CloudImages::Learned::dialect(QStringLiteral("wolke")), learned);
        // With a reference the chat content becomes an array: first a text part with the prompt,
        // then an image part.
        if (withReference && chatRequests == 1) {
            const json content = f.server.requestsTo(chatPath).first().json()["messages"][0]["content"];
            QCOMPARE(dumped(content[0]), dumped(json({{"type", "text"}, {"text", "a cat"}})));
            const std::string url = content[1]["image_url"]["url"].get<std::string>();
            QVERIFY(QByteArray::fromStdString(url).startsWith("data:image/jpeg;base64,"));
        }
    }

    // The first call hits 404 on images, falls back and learns chat; the second call must then
    // skip the images route.
    void learnedChatGoesStraightToChat()
    {
        RemoteFixture f;
        f.server.setAnswer("POST", imagesPath, Answer::json({{"error", "unknown route"}}, 404));
        f.server.setAnswer("POST", chatPath, RemoteFixture::chatAnswer(RemoteFixture::png()));
        QVERIFY(generate(f, std::nullopt).value);
        // Cleared so the counts below cover only the second call.
        f.server.clearRequests();
        QVERIFY(generate(f, std::nullopt).value);
        QCOMPARE(f.server.requestsTo(imagesPath).size(), 0);
        QCOMPARE(f.server.requestsTo(chatPath).size(), 1);
    }

    // Shapes of the entry in an images reply. "link" has bad base64 but a fetchable URL and still
    // succeeds. A data URL without a comma, a file link and a 404 link are unreadable. An empty
    // entry means no picture was delivered.
    void imageReferences_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("bad base64, good link") << "link" << QString();
        QTest::newRow("data url") << "data" << QString();
        QTest::newRow("data without comma") << "nocomma" << "Das gelieferte Bild ließ sich nicht lesen.";
        QTest::newRow("file link") << "file" << "Das gelieferte Bild ließ sich nicht lesen.";
        QTest::newRow("404 link") << "404" << "Das gelieferte Bild ließ sich nicht lesen.";
        QTest::newRow("nothing") << "none" << "Der Dienst hat kein Bild geliefert.";
    }
    void imageReferences()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        RemoteFixture f;
        const QByteArray picture = RemoteFixture::png();
        f.server.setAnswer("GET", "/pic.png", Answer::text(200, picture, "image/png"));
        f.server.setAnswer("GET", "/gone.png", Answer::text(404, picture, "image/png"));
        // The file really exists, so the "file" row's failure comes from the link being a file
        // URL, not from a missing file.
        const QString secret = f.env.root() + QStringLiteral("/secret.png");
        QFile file(secret);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(picture);
        file.close();
        // Left empty for "none", which the client treats as no picture at all.
        json entry = json::object();
        if (kind == QLatin1String("link")) {
            entry["b64_json"] = "not base64!";
            entry["url"] = (f.server.baseUrl() + QStringLiteral("/pic.png")).toStdString();
        } else if (kind == QLatin1String("data")) {
            entry["url"] = "data:image/png;base64," + picture.toBase64().toStdString();
        } else if (kind == QLatin1String("nocomma")) {
            entry["url"] = "data:image/png";
        } else if (kind == QLatin1String("file")) {
            entry["url"] = QUrl::fromLocalFile(secret).toString().toStdString();
        } else if (kind == QLatin1String("404")) {
            entry["url"] = (f.server.baseUrl() + QStringLiteral("/gone.png")).toStdString();
        }
        f.server.setAnswer("POST", imagesPath, Answer::json({{"data", json::array({entry})}}));
        const auto out = await(CloudImages::generateViaImages(f.engine(), QString(), QStringLiteral("x"), 8, 8));
        QCOMPARE(out.error, error);
        // value is read only when success is expected; after an error it is empty.
        if (error.isEmpty())
            QCOMPARE(*out.value, picture);
    }

    // Bodies beyond 64 MiB are not read: an answer fails, a link is no picture.
    void oversizedBodies()
    {
        RemoteFixture f;
        // One byte over the limit, to hit the boundary.
        const QByteArray huge(CloudImages::maxAnswerBytes + 1, 'x');
        f.server.setAnswer("GET", "/huge.png", Answer::text(200, huge, "image/png"));
        // A fetched link over the limit is reported as an unreadable picture. The same size as a
        // service answer is reported as too large.
        QCOMPARE(await(CloudImages::loadImageReference(f.server.baseUrl() + QStringLiteral("/huge.png"))).error,
                 QStringLiteral("Das gelieferte Bild ließ sich nicht lesen."));
        f.server.setAnswer("POST", imagesPath, Answer::text(200, huge));
        QCOMPARE(await(CloudImages::generateViaImages(f.engine(), QString(), QStringLiteral("x"), 8, 8)).error,
                 QStringLiteral("Die Antwort des Dienstes ist zu groß (über 64 MiB)."));
    }

    void refusalTexts()
    {
        RemoteFixture f;
        // 5000 bytes with no space to break at: the description keeps the first 299 characters and
        // adds an ellipsis.
        const QByteArray page(5000, 'e');
        f.server.setAnswer("POST", imagesPath, Answer::text(503, page));
        const auto out = await(CloudImages::generateViaImages(f.engine(), QString(), QStringLiteral("x"), 8, 8));
        QCOMPARE(out.error, QStringLiteral("Dienst (503): ") + QString(299, u'e') + u'…');
        // A message of words stops after a whole word and says that it goes on.
        const QString words = QStringLiteral("Der Dienst ist überlastet, bitte später erneut versuchen. ").repeated(6);
        // The cut falls at the last space at or before index 299, and an ellipsis follows.
        QCOMPARE(CloudImages::CloudError::service(500, words).description(),
                 QStringLiteral("Dienst (500): ") + words.left(words.lastIndexOf(u' ', 299)) + u'…');
        // Exactly 300 characters fit whole, without an ellipsis.
        QCOMPARE(CloudImages::CloudError::service(500, words.left(300)).description(),
                 QStringLiteral("Dienst (500): ") + words.left(300));
        // Only description() shortens; text() keeps all 2000 characters.
        QCOMPARE(CloudImages::CloudError::service(503, QString::fromLatin1(page.left(2000))).text().size(), 2000);
    }

    // A redirect would take the service's key to the other address: it is not
    // followed, and says so.
    void redirectIsNotFollowed()
    {
        RemoteFixture f;
        // A second server, used only to see whether the redirect is followed.
        FakeEngineServer elsewhere;
        QVERIFY(elsewhere.listen());
        Answer redirect = Answer::text(307, "");
        redirect.headers = {{"Location", elsewhere.baseUrl().toUtf8() + imagesPath}};
        f.server.setAnswer("POST", imagesPath, redirect);
        const Engine engine = f.engine();
        const auto out = await(CloudImages::generateViaImages(engine, QString(), QStringLiteral("x"), 8, 8));
        QCOMPARE(out.error, engine.name + QStringLiteral(" leitet auf eine andere Adresse um (307). Tessro folgt solchen "
                                                         "Umleitungen nicht – die eingetragene Adresse prüfen."));
        // No request reached the other address, so the key was never sent there.
        QVERIFY(elsewhere.requests().isEmpty());
    }

    void onlyWebAddresses()
    {
        RemoteFixture f;
        Engine engine = f.engine();
        // A non-web scheme yields the generic "no picture delivered" message rather than a network
        // error.
        engine.baseURL = QStringLiteral("ftp://127.0.0.1:21");
        QCOMPARE(await(CloudImages::generateViaImages(engine, QString(), QStringLiteral("x"), 8, 8)).error,
                 QStringLiteral("Der Dienst hat kein Bild geliefert."));
    }

    // The input is JPEG, yet the stored file reads as PNG. The missing folders a/b are created on
    // the way.
    void savesPng()
    {
        TestEnv env;
        const QUrl target = QUrl::fromLocalFile(env.root() + QStringLiteral("/a/b/Version 1.png"));
        CloudImages::saveResult(RemoteFixture::png(Qt::green, "JPEG"), target);
        QImageReader reader(target.toLocalFile());
        QCOMPARE(reader.format(), QByteArray("png"));
        QCOMPARE(reader.read().size(), QSize(8, 6));
        bool refused = false;
        try {
            // Bytes that are no picture raise a CloudError of case unreadable.
            CloudImages::saveResult("no picture", target);
        } catch (const CloudImages::CloudError &error) {
            refused = error.kind() == CloudImages::CloudError::Case::unreadable;
        }
        QVERIFY(refused);
    }

    // A delivered picture that cannot be stored names the disk, never the
    // service, and a folder by its place in the data folder only.
    void savingFailuresNameTheDisk_data()
    {
        // where picks the failure: a blocked folder inside the data folder, one outside it, or a
        // full disk. message is the exact text expected from the save.
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("message");
        QTest::newRow("folder in the data folder") << "data" << "Der Ordner Images/Gesperrt/Auftrag ließ sich nicht anlegen.";
        QTest::newRow("folder elsewhere") << "elsewhere" << "Der Ordner Auftrag ließ sich nicht anlegen.";
        QTest::newRow("full disk") << "full" << "Kein freier Speicherplatz auf dem Datenträger: klein (No space left on device)";
    }

    void savingFailuresNameTheDisk()
    {
        QFETCH(QString, where);
        QFETCH(QString, message);
        TestEnv env;
        // Only the "data" row places the folder under the data folder's Images, so its message
        // shows the path relative to the data folder.
        QString base = where == QLatin1String("data") ? env.dataFolder() + QStringLiteral("/Images") : env.root();
        QProcess mount;
        if (where == QLatin1String("full")) {
            // A small file system of its own, filled up.
            base = env.root() + QStringLiteral("/klein");
            QVERIFY(QDir().mkpath(base));
            // A 64 KiB tmpfs mounted on base; this needs root, and the test is skipped without it.
            mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                  QStringLiteral("size=64k"), QStringLiteral("tmpfs"), base});
            if (!mount.waitForFinished(10000) || mount.exitCode() != 0)
                QSKIP("mounting a small file system needs the rights of root");
            QFile filler(base + QStringLiteral("/voll"));
            // Unbuffered, so each write reaches the file system and the loop ends at the first
            // short write, when the disk is full.
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size()) {
            }
        } else {
            // A plain file named Gesperrt stands where a folder is needed, so Gesperrt/Auftrag
            // cannot be created.
            writeFile(base + QStringLiteral("/Gesperrt"), "kein Ordner");
        }
        // The guard unmounts even when a comparison below returns early; it runs only in the
        // "full" row.
        const auto unmount = qScopeGuard([&] {
            if (where == QLatin1String("full"))
                QProcess::execute(QStringLiteral("umount"), {base});
        });
        // On the full disk the picture goes straight into the mount; otherwise into the blocked
        // subfolder.
        const QString folder = where == QLatin1String("full") ? base : base + QStringLiteral("/Gesperrt/Auftrag");
        QString said;
        try {
            CloudImages::saveResult(RemoteFixture::png(Qt::green, "PNG"), QUrl::fromLocalFile(folder + QStringLiteral("/Version 1.png")));
        } catch (const CloudImages::CloudError &error) {
            said = error.description();
        }
        QCOMPARE(said, message);
        // A failed save leaves no partial file behind.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/Version 1.png")));
    }
};

TESSRO_TEST_GUILESS_MAIN(TestCloudImages)
} // namespace tst_cloudimages
#include "tst_cloudimages.moc"
