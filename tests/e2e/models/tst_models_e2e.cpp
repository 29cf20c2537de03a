// The real binary with the model chooser open over its window, a list host and
// a model hub on 127.0.0.1: the recommendation list is fetched once per run and
// cached byte for byte, every model of the list is sized on the hub, and the
// hub tab searches with the provider, format and sort it starts with.
#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"

#include <QFile>
#include <QUrlQuery>
#include <QtTest>
#include "TestFiles.h"
#include "TestPrograms.h"

namespace tst_models_e2e {

using json = nlohmann::ordered_json;

namespace {

const QByteArray listPath = "/tessro/main/recommendations.json";

QByteArray onlineList(const std::string &updated)
{
    auto model = [](const char *key, const char *repo, double gb) {
        return json{{"key", key}, {"label", key}, {"repo", repo}, {"gb", gb}, {"license", "MIT"}, {"vision", false}, {"note", ""}};
    };
    const json list = {
        {"updated", updated},
        {"imagePeakGB", 13},
        {"musicPeakGB", 26},
        {"tiers", json::array({{{"minMemoryGB", 0}, {"text", "klein"}, {"parallel", 1}, {"image", false},
                                {"music", false}, {"note", "Für jeden Rechner"}}})},
        {"textModels", json::array({model("klein", "lmstudio-community/Klein-2B-MLX-4bit", 1.5),
                                    model("mittel", "lmstudio-community/Mittel-8B-MLX-4bit", 5),
                                    model("gross", "mlx-community/Gross-32B-4bit", 18)})},
    };
    // Spaces and a trailing line as a hand-written file has them: the cache keeps them.
    return QByteArray::fromStdString(list.dump(3)) + "\n";
}

QStringList sizedRepositories(const FakeEngineServer &hub)
{
    QStringList repos;
    for (const auto &request : hub.requests())
        if (request.path.startsWith("/api/models/")) {
            repos << QString::fromUtf8(request.path.mid(12));
            if (!request.target.endsWith("?blobs=true"))
                repos << QStringLiteral("<without blobs=true>");
        }
    repos.sort();
    return repos;
}

} // namespace

class TestModelsE2E : public QObject {
    Q_OBJECT

private slots:
    void theChooserFetchesSizesAndSearches()
    {
        TestEnv env;
        FakeEngineServer host, hub;
        QVERIFY(host.listen() && hub.listen());
        hub.setFallback(FakeEngineServer::Answer::json({{"siblings", {{{"rfilename", "model.safetensors"}, {"size", 2e9}}}}}));
        hub.setAnswer("GET", "/api/models",
                      FakeEngineServer::Answer::json(json::array({{{"id", "lmstudio-community/Neu-4B-MLX-4bit"},
                                                                   {"pipeline_tag", "text-generation"}}})));
        qputenv("TESSRO_RECOMMENDATIONS_URL", (host.baseUrl() + QString::fromLatin1(listPath)).toUtf8());
        qputenv("TESSRO_MODEL_HUB", hub.baseUrl().toUtf8());
        qputenv("TESSRO_OPEN_MODEL_CHOOSER", "direct/hub");
        const QString cache = env.dataFolder() + QStringLiteral("/recommendations.json");

        for (const std::string updated : {"2030-01-01", "2030-02-01"}) {
            const QByteArray body = onlineList(updated);
            host.setAnswer("GET", listPath, FakeEngineServer::Answer::text(200, body, "text/plain; charset=utf-8"));
            host.clearRequests();
            hub.clearRequests();
            const quint16 port = freePort();
            env.seedSettings({{"server.port", port},
                              {"onboarding.done", true},
                              {"roles", TestEnv::jsonListValue(json::array())}});
            TessroProcess tessro(env);
            QVERIFY2(tessro.start(port), tessro.output().constData());

            // The three models of the online list are sized, plus the one search hit.
            QTRY_VERIFY_WITH_TIMEOUT(sizedRepositories(hub).size() >= 4, 20000);
            QTRY_COMPARE_WITH_TIMEOUT(readFile(cache), body, 30000);
            // A pause: the chooser works in the binary, and nothing marks that it asks no more.
            QTest::qWait(1000);
            QCOMPARE(host.requests().size(), 1);
            QCOMPARE(host.requests().first().path, listPath);
            QCOMPARE(sizedRepositories(hub),
                     (QStringList{"lmstudio-community/Klein-2B-MLX-4bit", "lmstudio-community/Mittel-8B-MLX-4bit",
                                  "lmstudio-community/Neu-4B-MLX-4bit", "mlx-community/Gross-32B-4bit"}));

            const auto searches = hub.requestsTo("/api/models");
            QCOMPARE(searches.size(), 1);
            const QByteArray target = searches.first().target;
            const QUrlQuery query(QString::fromUtf8(target.mid(target.indexOf('?') + 1)));
            // On this system the hub is searched for the GGUF files Ollama and LM Studio load.
            QCOMPARE(query.queryItems(QUrl::FullyDecoded),
                     (QList<QPair<QString, QString>>{{"filter", "gguf"},
                                                     {"sort", "createdAt"},
                                                     {"direction", "-1"},
                                                     {"limit", "72"},
                                                     {"expand[]", "createdAt"},
                                                     {"expand[]", "downloads"},
                                                     {"expand[]", "likes"},
                                                     {"expand[]", "pipeline_tag"},
                                                     {"expand[]", "cardData"},
                                                     {"expand[]", "trendingScore"},
                                                     {"author", "lmstudio-community"}}));

            QVERIFY(tessro.terminate());
            QCOMPARE(tessro.process().exitCode(), 0);
        }
        qunsetenv("TESSRO_RECOMMENDATIONS_URL");
        qunsetenv("TESSRO_MODEL_HUB");
        qunsetenv("TESSRO_OPEN_MODEL_CHOOSER");
    }
};

TESSRO_TEST_GUILESS_MAIN(TestModelsE2E)
} // namespace tst_models_e2e
#include "tst_models_e2e.moc"
