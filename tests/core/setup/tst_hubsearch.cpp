// The model hub: the search request's items and their order, reading the
// answer, its failures, and sizing a model from its file list.
#include "FakeEngineServer.h"
#include "FieldList.h"
#include "TestEnv.h"

#include "core/platform/SetupTools.h"
#include "core/setup/HubSearch.h"

#include <QUrlQuery>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_hubsearch {

using json = nlohmann::ordered_json;
using Items = QList<QPair<QString, QString>>;

namespace {

// Holds exactly one kind of result: the models, the text of a SetupError, or the cancelled flag.
// This lets the tests check failures without exceptions leaving the coroutine.
struct SearchOutcome {
    QList<HubModel> models;
    std::optional<QString> failure;
    bool cancelled = false;
};

// Only SetupError and Cancelled are caught; any other exception still propagates. The stopper is
// handed through unchanged, and deleting it is what cancels the search in
// aStoppedSearchIsCancelled.
QCoro::Task<SearchOutcome> trySearch(QString text, std::optional<QString> author, HubModel::Format format,
                                     HubSearch::Sort sort, int n, QObject *stopper = nullptr)
{
    SearchOutcome outcome;
    try {
        outcome.models = co_await HubSearch::search(text, author, format, sort, n, stopper);
    } catch (const SetupTools::SetupError &error) {
        outcome.failure = error.text();
    } catch (const SetupTools::Cancelled &) {
        outcome.cancelled = true;
    }
    co_return outcome;
}

// Builds a minimal hub entry with an id and the text-generation task. Keys in fields are added or
// replace the defaults, so passing pipeline_tag changes the task.
json model(const std::string &id, json fields = json::object())
{
    json m = {{"id", id}, {"pipeline_tag", "text-generation"}};
    for (auto &[key, value] : fields.items())
        m[key] = value;
    return m;
}

// The six expand[] items, in the order the search request is expected to send them after filter,
// sort, direction and limit.
Items expandItems()
{
    Items items;
    for (const char *field : {"createdAt", "downloads", "likes", "pipeline_tag", "cardData", "trendingScore"})
        items.append(qMakePair(QString("expand[]"), QString(field)));
    return items;
}

} // namespace

class TestHubSearch : public QObject {
    Q_OBJECT

    TestEnv m_env;
    // One server serves the whole class. init only clears the recorded requests, so an answer set
    // by one test stays until another test replaces it.
    FakeEngineServer m_hub;

    // Uses the author lmstudio-community and the createdAt sort, so the tests differ only in text,
    // format and count.
    SearchOutcome run(const QString &text = {}, HubModel::Format format = HubModel::Format::mlx, int n = 24)
    {
        return QCoro::waitFor(trySearch(text, QStringLiteral("lmstudio-community"), format, HubSearch::Sort::createdAt, n));
    }
    void answer(const json &body, int status = 200)
    {
        m_hub.setAnswer("GET", "/api/models", FakeEngineServer::Answer::json(body, status));
    }

private slots:
    // The hub address is given with a trailing slash. unreachableHub later restores it without the
    // slash, and the tests after it still build the same URLs.
    void initTestCase()
    {
        QVERIFY(m_hub.listen());
        qputenv("TESSRO_MODEL_HUB", (m_hub.baseUrl() + "/").toUtf8());
    }
    void init() { m_hub.clearRequests(); }

    // The tail column holds the whole expected query, head and expand items included. The limit is
    // three times n (24 gives 72, 16 gives 48, 1 gives 3). Surrounding blanks and tabs are
    // trimmed, and blank text sends no search item. An empty author, as in the second row, sends
    // no author item just as an absent one does. A leading line break is not trimmed.
    void requestItems_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("author");  // "-": absent
        QTest::addColumn<HubModel::Format>("format");
        QTest::addColumn<HubSearch::Sort>("sort");
        QTest::addColumn<int>("n");
        QTest::addColumn<Items>("tail");  // the items after the six expand[] items

        auto head = [](const char *filter, const char *sort, const char *limit) {
            return Items{{"filter", filter}, {"sort", sort}, {"direction", "-1"}, {"limit", limit}};
        };
        QTest::newRow("newest MLX of a provider")
            << "" << "lmstudio-community" << HubModel::Format::mlx << HubSearch::Sort::createdAt << 24
            << (head("mlx", "createdAt", "72") + expandItems() + Items{{"author", "lmstudio-community"}});
        QTest::newRow("GGUF trending with text")
            << "  qwen coder\t" << "" << HubModel::Format::gguf << HubSearch::Sort::trendingScore << 16
            << (head("gguf", "trendingScore", "48") + expandItems() + Items{{"search", "qwen coder"}});
        QTest::newRow("blanks only, no author")
            << " \t " << "-" << HubModel::Format::mlx << HubSearch::Sort::downloads << 1
            << (head("mlx", "downloads", "3") + expandItems());
        QTest::newRow("signs stay what they are")
            << "c++ & a=b #1 ü" << "mlx-community" << HubModel::Format::mlx << HubSearch::Sort::createdAt << 24
            << (head("mlx", "createdAt", "72") + expandItems()
                + Items{{"search", "c++ & a=b #1 ü"}, {"author", "mlx-community"}});
        QTest::newRow("a line break is no blank")
            << "\nqwen" << "-" << HubModel::Format::mlx << HubSearch::Sort::createdAt << 24
            << (head("mlx", "createdAt", "72") + expandItems() + Items{{"search", "\nqwen"}});
    }

    // The decoded query items must match the tail item by item and in order. The raw target must
    // contain no literal space and no "++", so blanks and plus signs arrive percent-encoded rather
    // than as characters a server could read as spaces.
    void requestItems()
    {
        QFETCH(QString, text);
        QFETCH(QString, author);
        QFETCH(HubModel::Format, format);
        QFETCH(HubSearch::Sort, sort);
        QFETCH(int, n);
        QFETCH(Items, tail);
        answer(json::array());
        const auto who = author == "-" ? std::nullopt : std::optional<QString>(author);
        const SearchOutcome outcome = QCoro::waitFor(trySearch(text, who, format, sort, n));
        QVERIFY(!outcome.failure);
        QCOMPARE(m_hub.requests().size(), 1);
        const auto &request = m_hub.requests().first();
        QCOMPARE(request.path, QByteArray("/api/models"));
        // Everything after the first question mark is parsed as the query.
        const QUrlQuery query(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
        QCOMPARE(query.queryItems(QUrl::FullyDecoded), tail);
        QVERIFY(!request.target.contains(' ') && !request.target.contains("++"));
    }

    // Entries are dropped for having no task (MLX needs one), an image task, no id or a numeric
    // id, or an id that is not exactly owner/name (three parts, "..", a leading hyphen, no slash).
    // The four kept entries keep their order.
    void answersAreRead()
    {
        answer(json::array({
            {{"id", "no-tag/model"}},                                                // MLX needs a task
            model("a/text-to-image", {{"pipeline_tag", "text-to-image"}}),          // never
            model("lmstudio-community/Qwen3.5-2B-MLX-4bit",
                  {{"createdAt", "2024-05-01T12:00:00.000Z"}, {"downloads", 1234}, {"likes", 5},
                   {"trendingScore", 7.5}, {"cardData", {{"license", "apache-2.0"}}}}),
            model("b/no-fraction", {{"createdAt", "2024-05-01T12:00:00Z"}, {"cardData", {{"license", json::array({"mit"})}}}}),
            model("c/vision", {{"pipeline_tag", "image-text-to-text"}, {"downloads", "many"}, {"trendingScore", "hot"}}),
            json::object(),
            {{"id", 17}},
            model("a/b/c"),
            model("../x"),
            model("-rf/x"),
            model("solo"),
            model("d/any", {{"pipeline_tag", "any-to-any"}, {"createdAt", "2024-05-01T12:00:00.5+02:00"}}),
        }));
        const SearchOutcome outcome = run();
        QVERIFY2(!outcome.failure, qPrintable(outcome.failure.value_or("")));
        QCOMPARE(fieldList(outcome.models, &HubModel::id), (QStringList{"lmstudio-community/Qwen3.5-2B-MLX-4bit", "b/no-fraction",
                                                   "c/vision", "d/any"}));
        const HubModel &qwen = outcome.models.at(0);
        QCOMPARE(qwen.name(), QStringLiteral("Qwen3.5-2B-MLX-4bit"));
        QCOMPARE(qwen.author(), QStringLiteral("lmstudio-community"));
        QCOMPARE(qwen.task, std::optional<QString>("text-generation"));
        QCOMPARE(qwen.created, std::optional<QDateTime>(QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC)));
        QCOMPARE(qwen.downloads, qint64(1234));
        QCOMPARE(qwen.likes, qint64(5));
        // Qwen is the only entry whose fields are all well-formed; a search result carries no
        // size.
        QCOMPARE(qwen.trending, 7.5);
        QCOMPARE(qwen.license, std::optional<QString>("apache-2.0"));
        QCOMPARE(qwen.format, HubModel::Format::mlx);
        QVERIFY(!qwen.sizeGB);
        QVERIFY(!outcome.models.at(1).created);
        // A license given as an array instead of a string yields no license.
        QVERIFY(!outcome.models.at(1).license);
        // The non-numeric downloads and trendingScore of c/vision fall back to 0.
        QCOMPARE(outcome.models.at(2).downloads, qint64(0));
        QCOMPARE(outcome.models.at(2).trending, 0.0);
        // The +02:00 offset moves 12:00:00.5 to 10:00:00.500 in UTC, so the fraction and the
        // offset are both kept.
        QCOMPARE(outcome.models.at(3).created->toMSecsSinceEpoch(),
                 QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0, 500), Qt::UTC).toMSecsSinceEpoch());
    }

    // In GGUF mode an entry without a task is kept, but an image task is still dropped.
    void ggufKeepsModelsWithoutATask()
    {
        answer(json::array({{{"id", "x/plain-gguf"}}, model("x/image", {{"pipeline_tag", "text-to-image"}})}));
        const SearchOutcome outcome = run({}, HubModel::Format::gguf);
        QCOMPARE(fieldList(outcome.models, &HubModel::id), QStringList{"x/plain-gguf"});
        QVERIFY(!outcome.models.first().task);
        QCOMPARE(outcome.models.first().format, HubModel::Format::gguf);
    }

    // The hub returns all 72 entries (three times 24), but only the first 24 are kept, in their
    // original order.
    void stopsAtTheWantedCount()
    {
        json many = json::array();
        for (int i = 0; i < 72; ++i)
            many.push_back(model("org/m" + std::to_string(i)));
        answer(many);
        const SearchOutcome outcome = run();
        QCOMPARE(outcome.models.size(), 24);
        QCOMPARE(outcome.models.first().id, QStringLiteral("org/m0"));
        QCOMPARE(outcome.models.last().id, QStringLiteral("org/m23"));
    }

    // A 429, an object instead of an array, an array of strings and a body over 32 MiB all give
    // the busy message. Only a body that is not JSON at all gets its own message. The large body
    // is 32 MiB of x plus four bytes of quotes and brackets, just over the limit.
    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        const QString busy = QStringLiteral("Hugging Face antwortet gerade nicht.");
        QTest::newRow("429") << 429 << QByteArray("[]") << busy;
        QTest::newRow("object") << 200 << QByteArray("{\"models\":[]}") << busy;
        QTest::newRow("array of texts") << 200 << QByteArray("[\"a/b\"]") << busy;
        QTest::newRow("no JSON") << 200 << QByteArray("<html>") << "Die Antwort von Hugging Face ist kein lesbares JSON.";
        QTest::newRow("over 32 MiB") << 200 << "[\"" + QByteArray(32 * 1024 * 1024, 'x') + "\"]" << busy;
    }

    // The body is sent raw with a JSON content type, so the search itself must detect the bad
    // shapes. A run without a failure yields "none", which matches no row.
    void failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        m_hub.setAnswer("GET", "/api/models", FakeEngineServer::Answer::text(status, body, "application/json"));
        QTEST(run().failure.value_or("none"), "failure");
    }

    // Nothing listens on freePort's port. The variable is restored before the checks, so a failing
    // check cannot leave later tests pointed at the dead port. The failure must start with the
    // unreachable prefix, followed by the network error.
    void unreachableHub()
    {
        qputenv("TESSRO_MODEL_HUB", QByteArray("http://127.0.0.1:") + QByteArray::number(freePort()));
        const SearchOutcome outcome = run();
        qputenv("TESSRO_MODEL_HUB", m_hub.baseUrl().toUtf8());
        QVERIFY(outcome.failure);
        QVERIFY2(outcome.failure->startsWith("Hugging Face ist nicht erreichbar: "), qPrintable(*outcome.failure));
    }

    // The answer is delayed by 2000 ms, and the stopper is deleted only once the request has
    // arrived. Cancellation must then arrive within 1000 ms, well before the delayed answer could
    // finish the search.
    void aStoppedSearchIsCancelled()
    {
        FakeEngineServer::Answer slow = FakeEngineServer::Answer::json(json::array({model("a/b")}));
        slow.delayMs = 2000;
        m_hub.setAnswer("GET", "/api/models", slow);
        auto *stopper = new QObject;
        std::optional<SearchOutcome> outcome;
        QCoro::connect(trySearch({}, {}, HubModel::Format::mlx, HubSearch::Sort::createdAt, 24, stopper), this,
                       [&](SearchOutcome o) { outcome = o; });
        QVERIFY(m_hub.waitForRequests(1));
        delete stopper;
        QVERIFY(!outcome);  // the search resumes in a later pass, not inside the deletion
        QTRY_VERIFY_WITH_TIMEOUT(outcome, 1000);
        QVERIFY(outcome->cancelled);
    }

    // Sizes are in GB, where one GB is 1e9 bytes. MLX adds every file (4 + 0.001 + 0.0005 =
    // 4.0015). GGUF ignores mmproj projectors and prefers Q4_K_M, case-insensitively, adding the
    // parts of a split file (3 + 2 = 5) and taking the smallest Q4_K_M model (4 over 60). Without
    // Q4_K_M it takes the smallest whole model, so 7 beats a split 5 + 4 = 9. No usable files, or
    // zero bytes, give no size.
    void sizing_data()
    {
        QTest::addColumn<HubModel::Format>("format");
        QTest::addColumn<json>("files");
        QTest::addColumn<double>("size");  // 0: nothing
        auto list = [](std::initializer_list<std::pair<const char *, double>> files) {
            json siblings = json::array();
            for (const auto &[name, gb] : files)
                siblings.push_back({{"rfilename", name}, {"size", gb * 1e9}});
            return siblings;
        };
        QTest::newRow("MLX counts every file")
            << HubModel::Format::mlx << list({{"model.safetensors", 4}, {"config.json", 0.001}, {"README.md", 0.0005}})
            << 4.0015;
        QTest::newRow("GGUF prefers Q4_K_M")
            << HubModel::Format::gguf << list({{"model-Q8_0.gguf", 8}, {"model-Q4_K_M.gguf", 5}, {"mmproj-model.gguf", 1}})
            << 5.0;
        QTest::newRow("GGUF split Q4_K_M counts its parts")
            << HubModel::Format::gguf
            << list({{"model-Q4_K_M-00001-of-00002.gguf", 3}, {"model-Q4_K_M-00002-of-00002.gguf", 2},
                     {"model-Q8_0.gguf", 8}})
            << 5.0;
        QTest::newRow("GGUF takes the smallest Q4_K_M model")
            << HubModel::Format::gguf
            << list({{"big-q4_k_m-00001-of-00002.gguf", 30}, {"big-q4_k_m-00002-of-00002.gguf", 30},
                     {"small-Q4_K_M.gguf", 4}, {"README.md", 0.1}})
            << 4.0;
        QTest::newRow("GGUF without Q4_K_M: the smallest")
            << HubModel::Format::gguf << list({{"model-Q8_0.gguf", 8}, {"model-Q6_K.gguf", 6.5}}) << 6.5;
        QTest::newRow("GGUF split without Q4_K_M: the smallest whole model")
            << HubModel::Format::gguf
            << list({{"m-Q8_0-00001-of-00002.gguf", 5}, {"m-Q8_0-00002-of-00002.gguf", 4}, {"m-Q6_K.gguf", 7}})
            << 7.0;
        QTest::newRow("GGUF with projectors only") << HubModel::Format::gguf << list({{"mmproj-f16.gguf", 1}}) << 0.0;
        QTest::newRow("no files") << HubModel::Format::mlx << json::array() << 0.0;
        QTest::newRow("zero bytes") << HubModel::Format::mlx << list({{"a", 0}}) << 0.0;
    }

    // A size of 0 means no value is expected. Every lookup must ask for the model's own path with
    // blobs=true.
    void sizing()
    {
        QFETCH(HubModel::Format, format);
        QFETCH(json, files);
        QFETCH(double, size);
        m_hub.setAnswer("GET", "/api/models/org/model", FakeEngineServer::Answer::json({{"siblings", files}}));
        const auto measured = QCoro::waitFor(HubSearch::modelSize("org/model", format));
        QCOMPARE(measured.has_value(), size > 0);
        if (measured)
            QCOMPARE(*measured, size);
        QCOMPARE(m_hub.requests().first().target, QByteArray("/api/models/org/model?blobs=true"));
    }

    // The fallback would report 1 GB for any path, so the empty request list proves that each bad
    // id is rejected before any request is made. An id of letters, digits, dots, underscores and
    // hyphens in owner/name form is sent unchanged. The fallback is set back to 404 at the end so
    // later tests see misses again.
    void sizingNeverLeavesTheModelsPath()
    {
        m_hub.setFallback(FakeEngineServer::Answer::json({{"siblings", json::array({{{"rfilename", "a"}, {"size", 1e9}}})}}));
        for (const char *id : {"../../etc/passwd", "org/..", "org", "a/b/c", "-x/y", "org/model?x=1", "org/m%2e", ""})
            QVERIFY2(!QCoro::waitFor(HubSearch::modelSize(QString::fromUtf8(id), HubModel::Format::mlx)), id);
        QVERIFY(m_hub.requests().isEmpty());
        QCOMPARE(QCoro::waitFor(HubSearch::modelSize("Org.1/m_2-x", HubModel::Format::mlx)), std::optional<double>(1.0));
        QCOMPARE(m_hub.requests().first().target, QByteArray("/api/models/Org.1/m_2-x?blobs=true"));
        m_hub.setFallback(FakeEngineServer::Answer::text(404, "{}"));
    }

    // A JSON error with 404, an HTML body with 200 and a dropped connection each give nullopt
    // rather than an exception.
    void sizingFailuresGiveNothing()
    {
        m_hub.setAnswer("GET", "/api/models/org/error", FakeEngineServer::Answer::json({{"error", "not found"}}, 404));
        QVERIFY(!QCoro::waitFor(HubSearch::modelSize("org/error", HubModel::Format::mlx)));
        m_hub.setAnswer("GET", "/api/models/org/html", FakeEngineServer::Answer::text(200, "<html>"));
        QVERIFY(!QCoro::waitFor(HubSearch::modelSize("org/html", HubModel::Format::mlx)));
        FakeEngineServer::Answer dropped;
        dropped.dropConnection = true;
        m_hub.setAnswer("GET", "/api/models/org/dropped", dropped);
        QVERIFY(!QCoro::waitFor(HubSearch::modelSize("org/dropped", HubModel::Format::mlx)));
    }

    // Empty pieces are skipped, so "/a//b/" gives name b and author a. With no non-empty piece the
    // name is the whole id and the author is empty, and an id without a slash is both its own name
    // and author. Only a clean owner/name counts as a repository: no empty pieces, no "..", no
    // blank.
    void idsAndPages_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("author");
        QTest::addColumn<bool>("repository");
        QTest::newRow("owner and name") << "lmstudio-community/Qwen3.5-2B-MLX-4bit" << "Qwen3.5-2B-MLX-4bit"
                                        << "lmstudio-community" << true;
        QTest::newRow("no owner") << "flux.2-klein-4b" << "flux.2-klein-4b" << "flux.2-klein-4b" << false;
        QTest::newRow("empty pieces") << "/a//b/" << "b" << "a" << false;
        QTest::newRow("only slashes") << "//" << "//" << "" << false;
        QTest::newRow("dot dot") << "org/.." << ".." << "org" << false;
        QTest::newRow("blank inside") << "org/a b" << "a b" << "org" << false;
    }

    // modelPage is valid only for a repository id, and then it is the hub base, a slash and the
    // id.
    void idsAndPages()
    {
        QFETCH(QString, id);
        QFETCH(bool, repository);
        HubModel model;
        model.id = id;
        QTEST(model.name(), "name");
        QTEST(model.author(), "author");
        QCOMPARE(HubModel::isRepositoryID(id), repository);
        QCOMPARE(HubSearch::modelPage(id).isValid(), repository);
        if (repository)
            QCOMPARE(HubSearch::modelPage(id).toString(), m_hub.baseUrl() + "/" + id);
    }

    // Every sort must round-trip through its raw value. Raw values are case-sensitive, so
    // "Downloads" and "MLX" are rejected.
    void rawValues()
    {
        for (HubSearch::Sort sort : HubSearch::allSorts())
            QCOMPARE(HubSearch::sortFromRaw(HubSearch::sortRawValue(sort)), sort);
        QCOMPARE(HubSearch::sortRawValue(HubSearch::Sort::trendingScore), QStringLiteral("trendingScore"));
        QVERIFY(!HubSearch::sortFromRaw("Downloads"));
        QCOMPARE(HubModel::formatFromRaw("gguf"), HubModel::Format::gguf);
        QVERIFY(!HubModel::formatFromRaw("MLX"));
    }
};


TESSRO_TEST_GUILESS_MAIN(TestHubSearch)
} // namespace tst_hubsearch
#include "tst_hubsearch.moc"
