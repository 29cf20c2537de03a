/*
 * Exercises EngineDiscovery against a local FakeEngineServer. It covers fetching /v1/models, the
 * headers sent, rejecting malformed or oversized lists, timeouts per kind, mapping model entries
 * to occasions, and filtering available models by kind and occasion. It also covers availability
 * checks for network engines and for local programs. init gives each test function a fresh TestEnv
 * and a listening server, and cleanup removes the server before the environment. The helpers build
 * a minimal Engine and render an occasion set as a comma-separated string.
 */
#include "FakeEngineServer.h"
#include "FloodEngine.h"
#include "TestEnv.h"
#include "core/engines/control/EngineDiscovery.h"
#include "core/config/Engine.h"
#include "core/config/ModelCatalog.h"
#include "core/config/Settings.h"
#include "core/platform/DataFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>
#include <qcoro/qcorotask.h>
#include "TestPrograms.h"

namespace tst_discovery {

using json = nlohmann::ordered_json;

namespace {

// Fixed id "e" and name "E". The four trailing fields stay empty, so tests set only kind, address
// and key.
Engine engineAt(EngineKind kind, const QString &url, std::optional<QString> key = {})
{
    return Engine{"e", "E", kind, url, key, {}, {}, {}, {}};
}

// Walks Occasions::all() rather than the QSet, so the output order is fixed and comparable to
// strings like "text,vision".
QString occasionNames(const QSet<Occasion> &set)
{
    QStringList out;
    for (Occasion o : Occasions::all())
        if (set.contains(o))
            out << Occasions::rawValue(o);
    return out.join(',');
}

// Creates the parent folders and an empty file. The optional owner-execute bit lets availability
// checks that need a runnable program find one.
void touch(const QString &path, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

} // namespace

class TestDiscovery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void listFailuresGiveEmpty_data();
    void listFailuresGiveEmpty();
    void listSendsHeadersAndReturnsEntriesAsSent();
    void unreachableEngineGivesEmptyAndFalse();
    void oversizedListIsNotReadFurther_data();
    void oversizedListIsNotReadFurther();
    void timeouts();
    void capabilities_data();
    void capabilities();
    void detectCloudOccasions();
    void availableModelsByKind();
    void availability();

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeEngineServer> m_server;
};

// A fresh environment per test function keeps files under the data folders from leaking between
// tests.
void TestDiscovery::init()
{
    m_env = std::make_unique<TestEnv>();
    m_server = std::make_unique<FakeEngineServer>();
    QVERIFY(m_server->listen());
}

void TestDiscovery::cleanup()
{
    m_server.reset();
    m_env.reset();
}

void TestDiscovery::listFailuresGiveEmpty_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // Each row is a failure: a bad status, a missing or mistyped data key, non-JSON, or a
    // top-level array. One non-object entry among valid ones empties the whole result.
    QTest::newRow("404") << 404 << QByteArray(R"({"object":"list","data":[{"id":"a"}]})");
    QTest::newRow("no data key") << 200 << QByteArray(R"({"object":"list"})");
    QTest::newRow("data not an array") << 200 << QByteArray(R"({"data":{"id":"a"}})");
    QTest::newRow("entry not an object") << 200 << QByteArray(R"({"data":[{"id":"a"},"b"]})");
    QTest::newRow("not json") << 200 << QByteArray("<html>");
    QTest::newRow("array") << 200 << QByteArray(R"([{"id":"a"}])");
}

void TestDiscovery::listFailuresGiveEmpty()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    m_server->setAnswer("GET", "/v1/models", FakeEngineServer::Answer::text(status, body, "application/json"));
    const auto entries = QCoro::waitFor(EngineDiscovery::listModels(engineAt(EngineKind::lmStudio, m_server->baseUrl())));
    QVERIFY(entries.empty());
    // Exactly one request means a failed list is not retried.
    QCOMPARE(m_server->requestsTo("/v1/models").size(), 1);
}

void TestDiscovery::listSendsHeadersAndReturnsEntriesAsSent()
{
    const json models = json::array({{{"id", "m1"}, {"object", "model"}, {"extra", {{"n", 1}}}}, {{"id", "m2"}}});
    m_server->setModels(models);
    // A trailing /v1/ and blanks in the address still reach /v1/models.
    const auto entries = QCoro::waitFor(
        EngineDiscovery::listModels(engineAt(EngineKind::cloud, "  " + m_server->baseUrl() + "/v1/ ", QStringLiteral("sk-1"))));
    QCOMPARE(entries.size(), size_t(2));
    // Entries come back as sent, including fields the client does not use, such as "extra".
    QCOMPARE(entries[0], models[0]);
    const auto request = m_server->requests().constLast();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, QByteArray("/v1/models"));
    // The engine's key goes out as a Bearer token.
    QCOMPARE(request.header("authorization"), QByteArray("Bearer sk-1"));
    QVERIFY(request.header("user-agent").startsWith("Tessro/"));

    QCoro::waitFor(EngineDiscovery::listModels(engineAt(EngineKind::tessro, m_server->baseUrl(), QStringLiteral("tsr_k"))));
    // The tessro kind adds an x-tessro-hop header of 1.
    QCOMPARE(m_server->requests().constLast().header("x-tessro-hop"), QByteArray("1"));

    // Kinds without an address never ask the network.
    m_server->clearRequests();
    // The flux kind returns empty without any request reaching the server, even though an address
    // is given.
    QVERIFY(QCoro::waitFor(EngineDiscovery::listModels(engineAt(EngineKind::flux, m_server->baseUrl()))).empty());
    QVERIFY(m_server->requests().isEmpty());
}

void TestDiscovery::unreachableEngineGivesEmptyAndFalse()
{
    const QString closed = "http://127.0.0.1:" + QString::number(freePort());
    QVERIFY(QCoro::waitFor(EngineDiscovery::listModels(engineAt(EngineKind::ollama, closed))).empty());
    QVERIFY(!QCoro::waitFor(EngineDiscovery::isAvailable(engineAt(EngineKind::ollama, closed))));
    // An unreachable cloud gives nullopt, not an empty list, which keeps "unknown" apart from
    // "nothing usable".
    QCOMPARE(QCoro::waitFor(EngineDiscovery::detectCloudOccasions(engineAt(EngineKind::cloud, closed))), std::nullopt);
    // An address that is not a URL, a file: URL, and an empty address all yield nothing.
    QVERIFY(QCoro::waitFor(EngineDiscovery::listModels(engineAt(EngineKind::cloud, "kein url"))).empty());
    QVERIFY(QCoro::waitFor(EngineDiscovery::listModels(engineAt(EngineKind::cloud, "file:///etc"))).empty());
    QVERIFY(!QCoro::waitFor(EngineDiscovery::isAvailable(engineAt(EngineKind::cloud, ""))));
}

// A model list beyond 16 MiB lists nothing and is not read further.
void TestDiscovery::oversizedListIsNotReadFurther_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<qint64>("atMost");  // what may leave the engine: the limit and the socket buffers
    // Each entry text is 11 bytes, so one piece of 6000 entries is 66,000 bytes.
    const QByteArray entries = QByteArray(R"({"id":"m"},)").repeated(6000);
    // Announces 1073741824 bytes (1 GiB). The bound of 8 MiB is below the 16 MiB limit, so this
    // row passes only if the read stops well before the limit.
    QTest::newRow("announced 1 GiB") << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                                   "Content-Length: 1073741824\r\n\r\n{\"data\":[")
                                     << entries << qint64(8 * 1024 * 1024);
    // The first chunk is the 9-byte `{"data":[`, and no terminating zero chunk ever follows. The
    // bound of 32 MiB allows the limit plus socket buffers.
    QTest::newRow("chunked without end") << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                                       "Transfer-Encoding: chunked\r\n\r\n9\r\n{\"data\":[\r\n")
                                         << QByteArray::number(entries.size(), 16) + "\r\n" + entries + "\r\n"
                                         << qint64(32 * 1024 * 1024);
}

void TestDiscovery::oversizedListIsNotReadFurther()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, piece);
    QFETCH(qint64, atMost);
    FloodEngine engine(head, piece);
    QVERIFY(QCoro::waitFor(EngineDiscovery::listModels(engineAt(EngineKind::lmStudio, engine.baseURL()))).empty());
    QVERIFY2(engine.sent() <= atMost, qPrintable(QString::number(engine.sent())));
    // The connection must be closed within 5 s after listModels returned empty.
    QTRY_VERIFY_WITH_TIMEOUT(engine.closed(), 5000);
}

void TestDiscovery::timeouts()
{
    // Cloud kinds get the longer waits: 10 s to list and 8 s to probe, against 4 s and 3 s for the
    // local kinds checked.
    QCOMPARE(EngineDiscovery::listTimeoutMs(EngineKind::cloud), 10000);
    QCOMPARE(EngineDiscovery::listTimeoutMs(EngineKind::lmStudio), 4000);
    QCOMPARE(EngineDiscovery::listTimeoutMs(EngineKind::tessro), 4000);
    QCOMPARE(EngineDiscovery::probeTimeoutMs(EngineKind::cloud), 8000);
    QCOMPARE(EngineDiscovery::probeTimeoutMs(EngineKind::omlx), 3000);
}

void TestDiscovery::capabilities_data()
{
    QTest::addColumn<json>("entry");
    QTest::addColumn<QString>("expected");
    // Per the rows: modalities under architecture count when top-level ones are absent, image
    // input adds vision, and an id alone gives text,vision. Embedding types and image-plus-video
    // outputs give nothing, and non-string modalities are ignored. Audio output counts as speech
    // only when the id contains "tts" in any case.
    QTest::newRow("architecture text+image in, text out")
        << json{{"id", "a"}, {"architecture", {{"input_modalities", {"text", "image"}}, {"output_modalities", {"text"}}}}}
        << "text,vision";
    QTest::newRow("text only in") << json{{"id", "a"}, {"input_modalities", {"text"}}, {"output_modalities", {"text"}}}
                                  << "text";
    QTest::newRow("id only") << json{{"id", "a"}} << "text,vision";
    QTest::newRow("image_generation") << json{{"id", "a"}, {"model_type", "image_generation"}} << "image";
    QTest::newRow("embedding type") << json{{"id", "a"}, {"model_type", "embedding"}} << "";
    QTest::newRow("text_generation type") << json{{"id", "a"}, {"model_type", "text_generation"}} << "text,vision";
    QTest::newRow("image and video out") << json{{"id", "a"}, {"output_modalities", {"image", "video"}}} << "";
    QTest::newRow("top level wins over architecture")
        << json{{"id", "a"}, {"output_modalities", {"image"}}, {"architecture", {{"output_modalities", {"text"}}}}}
        << "image";
    QTest::newRow("tts") << json{{"id", "gpt-4o-mini-TTS"}, {"output_modalities", {"audio"}},
                                 {"description", "A Text-To-Speech model"}}
                         << "speech";
    QTest::newRow("tts via chat completion") << json{{"id", "x-tts"}, {"output_modalities", {"audio", "text"}},
                                                     {"description", "Audio via Chat Completion"}}
                                             << "text,vision,speech";
    QTest::newRow("audio without tts in id") << json{{"id", "voice-1"}, {"output_modalities", {"audio"}},
                                                     {"description", "text-to-speech"}}
                                             << "";
    QTest::newRow("modalities not strings") << json{{"id", "a"}, {"output_modalities", {"text", 3}}} << "text,vision";
}

void TestDiscovery::capabilities()
{
    QFETCH(json, entry);
    QFETCH(QString, expected);
    QCOMPARE(occasionNames(EngineDiscovery::modelCapabilities(entry)), expected);
}

void TestDiscovery::detectCloudOccasions()
{
    const Engine cloud = engineAt(EngineKind::cloud, m_server->baseUrl());
    // Only embedding and rerank models: the service is detected, but with no usable occasions, so
    // the result is an empty list.
    m_server->setModels(json::array({{{"id", "e1"}, {"model_type", "embedding"}}, {{"id", "r"}, {"model_type", "rerank"}}}));
    QCOMPARE(QCoro::waitFor(EngineDiscovery::detectCloudOccasions(cloud)), std::optional<QList<Occasion>>(QList<Occasion>{}));

    m_server->setModels(json::array({{{"id", "tts-1"}, {"output_modalities", {"audio"}}, {"description", "text-to-speech"}},
                                     {{"id", "img"}, {"model_type", "image_generation"}},
                                     {{"id", "chat"}, {"model_type", "text_generation"}}}));
    QCOMPARE(QCoro::waitFor(EngineDiscovery::detectCloudOccasions(cloud)),
             std::optional<QList<Occasion>>(QList<Occasion>{Occasion::text, Occasion::vision, Occasion::image, Occasion::speech}));

    // An empty model list gives nullopt, and so does any non-cloud kind.
    m_server->setModels(json::array());
    QCOMPARE(QCoro::waitFor(EngineDiscovery::detectCloudOccasions(cloud)), std::nullopt);
    QCOMPARE(QCoro::waitFor(EngineDiscovery::detectCloudOccasions(engineAt(EngineKind::lmStudio, m_server->baseUrl()))), std::nullopt);
}

void TestDiscovery::availableModelsByKind()
{
    const QString url = m_server->baseUrl();
    // For lmStudio, "text-embedding-nomic" and the entry without an id are dropped, but
    // "Qwen3-Embedding" is kept.
    m_server->setModels(json::array({{{"id", "text-embedding-nomic"}}, {{"id", "qwen3"}}, {{"id", "Qwen3-Embedding"}}, {{"object", "model"}}}));
    QCOMPARE(QCoro::waitFor(EngineDiscovery::availableModels(engineAt(EngineKind::lmStudio, url), std::nullopt)),
             (QStringList{"qwen3", "Qwen3-Embedding"}));

    // The built-in engine drops embedding models whatever their case.
    touch(DataFolder::models() + "/Text/Qwen3-Embedding/config.json");
    // Built-in text models are folders with a config.json under models/Text.
    touch(DataFolder::models() + "/Text/chat-model/config.json");
    QCOMPARE(QCoro::waitFor(EngineDiscovery::availableModels(engineAt(EngineKind::tessroText, ""), Occasion::text)),
             QStringList{"chat-model"});
    const auto builtInList = QCoro::waitFor(EngineDiscovery::listModels(engineAt(EngineKind::tessroText, "")));
    QCOMPARE(builtInList.size(), size_t(2));
    // listModels for the built-in kind still lists both folders, marked owned_by "tessro".
    QCOMPARE(builtInList[0].dump().find("\"owned_by\":\"tessro\"") != std::string::npos, true);

    // Another computer lists its roles.
    m_server->setModels(json::array({{{"id", "image-generate"}, {"type", "role"}, {"occasion", "image"}},
                                     {{"id", "text-generate"}, {"type", "role"}, {"occasion", "text"}},
                                     {{"id", "flux"}, {"occasion", "image"}}}));
    // A tessro peer offers only entries typed "role"; "flux" has an occasion but no type and is
    // dropped.
    const Engine other = engineAt(EngineKind::tessro, url);
    QCOMPARE(QCoro::waitFor(EngineDiscovery::availableModels(other, Occasion::image)), QStringList{"image-generate"});
    QCOMPARE(QCoro::waitFor(EngineDiscovery::availableModels(other, std::nullopt)), (QStringList{"image-generate", "text-generate"}));

    // A cloud service: typed entries by capability, plain entries by the engine's occasions.
    m_server->setModels(json::array({{{"id", "img"}, {"model_type", "image_generation"}},
                                     {{"id", "plain"}},
                                     {{"id", "embed-1"}, {"output_modalities", {"text"}}},
                                     {{"id", "chat"}, {"output_modalities", {"text"}}}}));
    // Typed entries go by capability. "plain" goes by the engine's occasions, and "embed-1" is
    // left out although its output is text.
    Engine cloud = engineAt(EngineKind::cloud, url);
    QCOMPARE(QCoro::waitFor(EngineDiscovery::availableModels(cloud, Occasion::image)), QStringList{"img"});
    QCOMPARE(QCoro::waitFor(EngineDiscovery::availableModels(cloud, Occasion::text)), (QStringList{"plain", "chat"}));
    QCOMPARE(QCoro::waitFor(EngineDiscovery::availableModels(cloud, std::nullopt)), (QStringList{"img", "plain", "chat"}));
    cloud.manualOccasions = QList<Occasion>{Occasion::image};
    // With manualOccasions set to image, "plain" now counts for image as well.
    QCOMPARE(QCoro::waitFor(EngineDiscovery::availableModels(cloud, Occasion::image)), (QStringList{"img", "plain"}));

    // The application's own kinds offer the catalogue models that are on disk.
    const QString snapshot = DataFolder::models() + "/hf/hub/models--mlx-community--OmniVoice-bfloat16/snapshots/1/config.json";
    // The snapshot sits in the hub layout, and the catalogue id in the result is
    // "mlx-community/OmniVoice-bfloat16".
    touch(snapshot);
    QCOMPARE(QCoro::waitFor(EngineDiscovery::availableModels(engineAt(EngineKind::mlxAudio, ""), Occasion::music)),
             QStringList{"mlx-community/OmniVoice-bfloat16"});
}

void TestDiscovery::availability()
{
    const QString url = m_server->baseUrl();
    QVERIFY(QCoro::waitFor(EngineDiscovery::isAvailable(engineAt(EngineKind::omlx, url))));
    // A 401 on the model list makes the engine count as unavailable.
    m_server->setModels(json::array(), 401);
    QVERIFY(!QCoro::waitFor(EngineDiscovery::isAvailable(engineAt(EngineKind::omlx, url))));

    // Local kinds count as available only once their executable exists; stableAudio has none here,
    // so it stays unavailable.
    QVERIFY(!QCoro::waitFor(EngineDiscovery::isAvailable(engineAt(EngineKind::tessroText, ""))));
    touch(DataFolder::engines() + "/Text/.venv/bin/omlx", true);
    QVERIFY(QCoro::waitFor(EngineDiscovery::isAvailable(engineAt(EngineKind::tessroText, ""))));
    QVERIFY(!QCoro::waitFor(EngineDiscovery::isAvailable(engineAt(EngineKind::flux, ""))));
    touch(fluxExecutablePath(), true);
    QVERIFY(QCoro::waitFor(EngineDiscovery::isAvailable(engineAt(EngineKind::flux, ""))));
    QVERIFY(!QCoro::waitFor(EngineDiscovery::isAvailable(engineAt(EngineKind::stableAudio, ""))));
}

TESSRO_TEST_GUILESS_MAIN(TestDiscovery)
} // namespace tst_discovery
#include "tst_discovery.moc"
