// The recommendation list: its strict decoding, where the holder takes it from
// (resources, cache, online), the status line, the one online attempt of a run
// and the size measurement of every listed model on the model hub.
#include "FakeEngineServer.h"
#include "TestEnv.h"
#include "WaitForIdle.h"

#include "core/platform/UserDefaults.h"
#include "core/setup/Recommendations.h"

#include <QCoroSignal>
#include <QFile>
#include <QPointer>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_recommendations {

using json = nlohmann::ordered_json;

namespace {

// A null textModels, which is the default argument, is replaced by the two models a (2.5 GB,
// vision) and b (7 GB). The single tier has a minimum of 8 and names "a".
json listJson(const std::string &updated, json textModels = {})
{
    if (textModels.is_null())
        textModels = json::array({{{"key", "a"}, {"label", "A"}, {"repo", "org/model-a"}, {"gb", 2.5},
                                   {"license", "MIT"}, {"vision", true}, {"note", ""}},
                                  {{"key", "b"}, {"label", "B"}, {"repo", "org/model-b"}, {"gb", 7},
                                   {"license", "MIT"}, {"vision", false}, {"note", "x"}}});
    return {{"updated", updated},
            {"imagePeakGB", 13},
            {"musicPeakGB", 26.5},
            {"tiers", json::array({{{"minMemoryGB", 8}, {"text", "a"}, {"parallel", 2}, {"image", false},
                                    {"music", false}, {"note", ""}}})},
            {"textModels", textModels}};
}

// The output is pretty-printed with an indent of 2. Tests compare the cache file byte for byte
// with these exact bytes.
QByteArray bytes(const json &value) { return QByteArray::fromStdString(value.dump(2)); }

// The file is opened with Truncate, so earlier content is replaced rather than appended to.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A file that is missing or cannot be opened reads as an empty array, which is how tests check
// that no cache exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds a hub answer in which each file carries an "rfilename" and a byte "size".
json siblings(std::initializer_list<std::pair<const char *, double>> files)
{
    json list = json::array();
    for (const auto &[name, size] : files)
        list.push_back({{"rfilename", name}, {"size", size}});
    return {{"id", "x"}, {"siblings", list}};
}

// A list host and a model hub on 127.0.0.1; the hub knows model-a (3 GB in two files).
struct Hosts {
    FakeEngineServer list;
    FakeEngineServer hub;
    Hosts()
    {
        list.listen();
        hub.listen();
        // The environment variable sends the size lookups to the fake hub. The destructor removes
        // it so later tests do not see it.
        qputenv("TESSRO_MODEL_HUB", hub.baseUrl().toUtf8());
        // 2.9e9 + 1e8 bytes is 3e9 bytes, which the tests expect as 3.0 GB.
        hub.setAnswer("GET", "/api/models/org/model-a",
                      FakeEngineServer::Answer::json(siblings({{"model.safetensors", 2.9e9}, {"config.json", 1e8}})));
        // model-b gets a 404 answer, so it never gets a measured size and sizeOf falls back to the
        // list's 7 GB.
        hub.setAnswer("GET", "/api/models/org/model-b",
                      FakeEngineServer::Answer::json({{"error", "Repository not found"}}, 404));
    }
    ~Hosts() { qunsetenv("TESSRO_MODEL_HUB"); }
    // This path must be the same one that serve() answers, or the holder's request would get no
    // list.
    QUrl online() const { return QUrl(list.baseUrl() + "/tessro/main/recommendations.json"); }
    void serve(const FakeEngineServer::Answer &answer) { list.setAnswer("GET", "/tessro/main/recommendations.json", answer); }
};

} // namespace

class TestRecommendations : public QObject {
    Q_OBJECT

    QString m_resource;
    // The cache file sits in the data folder, which does not exist until a test or the holder
    // creates it.
    QString m_cache;
    // init() makes a fresh environment for each test and cleanup() drops it, so no resource, cache
    // or setting is carried from one test to the next.
    std::unique_ptr<TestEnv> m_env;

    // An empty URL is the default, for holders that are never refreshed in a test.
    Recommendations::Places places(const QUrl &online = {}) const { return {m_resource, m_cache, online}; }

private slots:
    // Every test starts with a built-in resource dated 2026-10-05 and no cache file.
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_resource = m_env->root() + "/resource.json";
        m_cache = m_env->dataFolder() + "/recommendations.json";
        writeFile(m_resource, bytes(listJson("2026-10-05")));
    }
    void cleanup() { m_env.reset(); }

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accepted");
        const json good = listJson("2026-10-05");
        // Removes one top-level key from a copy of the complete list.
        auto without = [&](const std::string &key) {
            json copy = good;
            copy.erase(key);
            return bytes(copy);
        };
        // Replaces the value at a JSON pointer in a copy of the complete list.
        auto with = [&](const json::json_pointer &at, const json &value) {
            json copy = good;
            copy[at] = value;
            return bytes(copy);
        };
        QTest::newRow("complete") << bytes(good) << true;
        QTest::newRow("unknown keys ignored") << with("/extra"_json_pointer, "x") << true;
        // 16.0 is accepted as an integer, while the parallel of 2.5 further down is rejected.
        QTest::newRow("whole float as integer") << with("/tiers/0/minMemoryGB"_json_pointer, 16.0) << true;
        QTest::newRow("no updated") << without("updated") << false;
        QTest::newRow("no musicPeakGB") << without("musicPeakGB") << false;
        QTest::newRow("no textModels") << without("textModels") << false;
        // A missing key inside a tier rejects the whole list, just as a missing top-level key
        // does.
        QTest::newRow("tier without note") << [&] {
            json copy = good;
            copy["tiers"][0].erase("note");
            return bytes(copy);
        }() << false;
        QTest::newRow("updated as number") << with("/updated"_json_pointer, 20261005) << false;
        QTest::newRow("image as text") << with("/tiers/0/image"_json_pointer, "true") << false;
        QTest::newRow("parallel with a fraction") << with("/tiers/0/parallel"_json_pointer, 2.5) << false;
        QTest::newRow("gb as text") << with("/textModels/0/gb"_json_pointer, "2.5") << false;
        QTest::newRow("tiers as object") << with("/tiers"_json_pointer, json::object()) << false;
        // An empty tiers array is rejected, while an empty textModels array is accepted.
        QTest::newRow("empty tiers") << with("/tiers"_json_pointer, json::array()) << false;
        // A repo must be owner/name, where no part is ".." and the text does not start with "-".
        QTest::newRow("repo leaving its folder") << with("/textModels/1/repo"_json_pointer, "org/..") << false;
        QTest::newRow("repo as an option") << with("/textModels/1/repo"_json_pointer, "-rf/x") << false;
        QTest::newRow("repo without owner") << with("/textModels/1/repo"_json_pointer, "model-b") << false;
        QTest::newRow("no text models is a list") << with("/textModels"_json_pointer, json::array()) << true;
        QTest::newRow("array") << QByteArray("[]") << false;
        QTest::newRow("no JSON") << QByteArray("<html>") << false;
        // The padding is inserted right after the opening brace as a first key. The body stays
        // valid JSON and only its size, over 4 MiB, rejects it.
        QByteArray huge = bytes(good);
        huge.insert(1, "\"pad\":\"" + QByteArray(4 * 1024 * 1024, 'x') + "\",");
        QTest::newRow("over 4 MiB") << huge << false;
    }

    // Every accepted body must give the same list back after toJson and fromJson.
    void decoding()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        const auto list = RecommendationList::decode(body);
        QCOMPARE(list.has_value(), accepted);
        if (list)  // a decoded list writes back to the same list
            QCOMPARE(RecommendationList::fromJson(list->toJson()), list);
    }

    // The integer 7 in the JSON decodes to 7.0 in gb.
    void decodedFields()
    {
        const auto list = RecommendationList::decode(bytes(listJson("2026-10-05")));
        QVERIFY(list);
        QCOMPARE(list->musicPeakGB, 26.5);
        QCOMPARE(list->tiers.first().parallel, qint64(2));
        QCOMPARE(list->textModels.at(1).repo, QStringLiteral("org/model-b"));
        QCOMPARE(list->textModels.at(1).gb, 7.0);
        QCOMPARE(list->textModels.at(0).vision, true);
    }

    // The cache wins when its updated text is not smaller than the resource's. The comparison is
    // between strings, so "2026-9-30" beats "2026-10-05" because '9' comes after '1'.
    void sources_data()
    {
        QTest::addColumn<QByteArray>("resource");
        QTest::addColumn<QByteArray>("cache");
        QTest::addColumn<QString>("updated");
        QTest::addColumn<Recommendations::Source>("source");

        const QByteArray resource = bytes(listJson("2026-10-05"));
        QTest::newRow("no cache") << resource << QByteArray() << "2026-10-05" << Recommendations::Source::builtIn;
        QTest::newRow("cache of the same date") << resource << bytes(listJson("2026-10-05")) << "2026-10-05"
                                                << Recommendations::Source::cache;
        QTest::newRow("newer cache") << resource << bytes(listJson("2026-11-01")) << "2026-11-01"
                                     << Recommendations::Source::cache;
        QTest::newRow("older cache") << resource << bytes(listJson("2026-09-30")) << "2026-10-05"
                                     << Recommendations::Source::builtIn;
        QTest::newRow("unpadded date counts as newer") << resource << bytes(listJson("2026-9-30")) << "2026-9-30"
                                                       << Recommendations::Source::cache;
        QTest::newRow("broken cache") << resource << QByteArray("{\"updated\":") << "2026-10-05"
                                      << Recommendations::Source::builtIn;
        // A resource that cannot be decoded, with no cache, gives lastResort(), whose date is
        // 2026-10-05.
        QTest::newRow("broken resource, no cache") << QByteArray("nonsense") << QByteArray() << "2026-10-05"
                                                   << Recommendations::Source::builtIn;
        // An empty resource and a cache from 2020 still give lastResort(), because the cache is
        // older than lastResort's date.
        QTest::newRow("broken resource, old cache") << QByteArray() << bytes(listJson("2020-01-01")) << "2026-10-05"
                                                    << Recommendations::Source::builtIn;
    }

    // An empty cache column writes no cache file and does not create the data folder.
    void sources()
    {
        QFETCH(QByteArray, resource);
        QFETCH(QByteArray, cache);
        writeFile(m_resource, resource);
        if (!cache.isEmpty()) {
            QDir().mkpath(m_env->dataFolder());
            writeFile(m_cache, cache);
        }
        Recommendations holder(places());
        QTEST(holder.list().updated, "updated");
        QTEST(holder.source(), "source");
        // Constructing the holder only reads files: nothing has been refreshed and no size is
        // known yet.
        QVERIFY(!holder.refreshed());
        QVERIFY(holder.sizes().isEmpty());
        if (resource.startsWith("{") && holder.source() == Recommendations::Source::builtIn)
            QCOMPARE(holder.list().textModels.size(), 2);
        if (!resource.startsWith("{") && holder.source() == Recommendations::Source::builtIn)
            QCOMPARE(holder.list(), RecommendationList::lastResort());
    }

    // Reads the list bundled under the Qt resource path. Every tier must name a listed model, and
    // the shipped date must not be older than lastResort's.
    void shippedCopyIsAList()
    {
        QFile shipped(":/recommendations.json");
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        const auto list = RecommendationList::decode(shipped.readAll());
        QVERIFY(list);
        QCOMPARE(list->tiersLargestFirst().first().minMemoryGB, qint64(128));
        QCOMPARE(list->tiersLargestFirst().last().minMemoryGB, qint64(8));
        for (const auto &tier : list->tiers)
            QVERIFY2(RecommendationList::findTextModel(tier.text, list->textModels), qPrintable(tier.text));
        QVERIFY(!(list->updated < RecommendationList::lastResort().updated));
    }

    // A date in the form YYYY-MM-DD is shown as DD.MM.YYYY. Text without dashes is kept as it is,
    // and empty pieces are dropped before the rest is reversed, so "2027--01-" becomes "01.2027".
    void statusTexts_data()
    {
        QTest::addColumn<QString>("updated");
        QTest::addColumn<bool>("cached");
        QTest::addColumn<QString>("text");
        QTest::newRow("built in") << "2026-10-05" << false << "Eingebaute Empfehlungsliste vom 05.10.2026";
        QTest::newRow("cache") << "2026-10-05" << true << "Empfehlungsliste vom 05.10.2026 (zuletzt geladen)";
        QTest::newRow("no dashes") << "Herbst" << true << "Empfehlungsliste vom Herbst (zuletzt geladen)";
        QTest::newRow("empty pieces dropped") << "2027--01-" << true << "Empfehlungsliste vom 01.2027 (zuletzt geladen)";
    }

    // For cached rows the resource is dated "0000", so any cache compares as not older and is
    // chosen.
    void statusTexts()
    {
        QFETCH(QString, updated);
        QFETCH(bool, cached);
        writeFile(m_resource, bytes(listJson(cached ? "0000" : updated.toStdString())));
        if (cached) {
            QDir().mkpath(m_env->dataFolder());
            writeFile(m_cache, bytes(listJson(updated.toStdString())));
        }
        QTEST(Recommendations(places()).statusText(), "text");
    }

    // A list online is taken when it decodes and its date is not older than the one held. A 404, a
    // list that does not decode or a body over 4 MiB is not taken.
    void onlineAttempts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("taken");
        const QByteArray newer = bytes(listJson("2026-12-24"));
        QTest::newRow("newer list") << 200 << newer << true;
        QTest::newRow("same date") << 200 << bytes(listJson("2026-10-05")) << true;
        QTest::newRow("older list") << 200 << bytes(listJson("2026-09-30")) << false;
        QTest::newRow("404") << 404 << newer << false;
        QTest::newRow("no musicPeakGB") << 200 << [] {
            json l = listJson("2026-12-24");
            l.erase("musicPeakGB");
            return bytes(l);
        }() << false;
        QByteArray huge = newer;
        huge.insert(1, "\"pad\":\"" + QByteArray(4 * 1024 * 1024 + 10, 'x') + "\",");
        QTest::newRow("body over 4 MiB") << 200 << huge << false;
    }

    // The old cache ends in an extra newline, so an untouched file can be told apart from one
    // rewritten with a served body.
    void onlineAttempts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, taken);
        Hosts hosts;
        hosts.serve(FakeEngineServer::Answer::text(status, body, "text/plain"));
        QDir().mkpath(m_env->dataFolder());
        const QByteArray oldCache = bytes(listJson("2026-10-05")) + "\n";
        writeFile(m_cache, oldCache);
        Recommendations holder(places(hosts.online()));
        QCOMPARE(holder.source(), Recommendations::Source::cache);
        QSignalSpy changes(&holder, &Recommendations::changed);

        QCoro::waitFor(holder.refreshOnce());
        // refreshOnce sends exactly one request to the list host.
        QCOMPARE(hosts.list.requests().size(), 1);
        QCOMPARE(holder.source(), taken ? Recommendations::Source::online : Recommendations::Source::cache);
        // The cache holds the online bytes exactly as received, or stays untouched.
        QCOMPARE(readFile(m_cache), taken ? body : oldCache);
        if (taken)
            QCOMPARE(holder.list(), *RecommendationList::decode(body));
        // The sizes are measured either way: model-a is known, model-b is not.
        QCOMPARE(hosts.hub.requests().size(), 2);
        QCOMPARE(holder.sizes().size(), 1);
        // The hub's two files add up to 3e9 bytes, which gives 3.0 GB for org/model-a.
        QCOMPARE(holder.sizes().value("org/model-a"), 3.0);
        QCOMPARE(holder.sizeOf(holder.list().textModels.at(0)), 3.0);
        // model-b has no measured size, so sizeOf returns the list's gb of 7.
        QCOMPARE(holder.sizeOf(holder.list().textModels.at(1)), 7.0);
        // changed is emitted at least once even when the list is not taken, because the sizes
        // still arrive.
        QVERIFY(changes.size() >= 1);
    }

    // The data folder does not exist at first, so refreshOnce must create it before it writes the
    // cache.
    void theCacheFolderIsMade()
    {
        Hosts hosts;
        const QByteArray body = bytes(listJson("2026-12-24"));
        hosts.serve(FakeEngineServer::Answer::text(200, body));
        QVERIFY(!QFileInfo::exists(m_env->dataFolder()));
        Recommendations holder(places(hosts.online()));
        QCoro::waitFor(holder.refreshOnce());
        QCOMPARE(readFile(m_cache), body);
        // The next holder of the run prefers the cache.
        Recommendations next(places());
        QCOMPARE(next.source(), Recommendations::Source::cache);
        QCOMPARE(next.list().updated, QStringLiteral("2026-12-24"));
        QCOMPARE(next.statusText(), QStringLiteral("Empfehlungsliste vom 24.12.2026 (zuletzt geladen)"));
        // The holder that loaded the list online shows "eben geladen", while a holder reading the
        // cache shows "zuletzt geladen".
        QCOMPARE(holder.statusText(), QStringLiteral("Empfehlungsliste vom 24.12.2026, eben geladen"));
    }

    void onlyTheFirstCallSends_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("after a success") << 200;
        QTest::newRow("after a failure") << 500;
    }

    // The 300 ms delay keeps the first attempt waiting. refreshed() is already true as soon as it
    // starts.
    void onlyTheFirstCallSends()
    {
        QFETCH(int, status);
        Hosts hosts;
        FakeEngineServer::Answer answer = FakeEngineServer::Answer::text(status, bytes(listJson("2026-12-24")));
        answer.delayMs = 300;
        hosts.serve(answer);
        Recommendations holder(places(hosts.online()));

        // A second call while the first waits returns at once and sends nothing.
        bool firstDone = false;
        QCoro::connect(holder.refreshOnce(), &holder, [&] { firstDone = true; });
        QVERIFY(holder.refreshed());
        bool secondDone = false;
        QCoro::connect(holder.refreshOnce(), &holder, [&] { secondDone = true; });
        // The second call finishes at once, before the first one does.
        QVERIFY(secondDone);
        QVERIFY(!firstDone);
        QTRY_VERIFY(firstDone);

        QCoro::waitFor(holder.refreshOnce());
        QCOMPARE(hosts.list.requests().size(), 1);
        QCOMPARE(hosts.hub.requests().size(), 2);
        // A 500 is not retried, and with no cache the holder keeps the built-in list. The hub is
        // asked about both models in either case.
        QCOMPARE(holder.source(), status == 200 ? Recommendations::Source::online : Recommendations::Source::builtIn);
    }

    // The continuation is tied to the caller. Deleting the caller drops the continuation, but the
    // download, the cache write and the size lookup still finish.
    void aCallerThatGoesStopsNothing()
    {
        Hosts hosts;
        const QByteArray body = bytes(listJson("2026-12-24"));
        FakeEngineServer::Answer answer = FakeEngineServer::Answer::text(200, body);
        answer.delayMs = 200;
        hosts.serve(answer);
        Recommendations holder(places(hosts.online()));

        auto *caller = new QObject;
        bool resumed = false;
        QCoro::connect(holder.refreshOnce(), caller, [&] { resumed = true; });
        delete caller;  // the sheet closes while the list is on its way
        // The single measured size marks that the whole attempt has finished.
        QTRY_COMPARE(holder.sizes().size(), 1);
        QVERIFY(!resumed);
        QCOMPARE(holder.source(), Recommendations::Source::online);
        QCOMPARE(readFile(m_cache), body);
        QCoro::waitFor(holder.refreshOnce());
        QCOMPARE(hosts.list.requests().size(), 1);
    }

    // The 3000 ms delay keeps the request open. The test waits until the host has seen it, then
    // stops the attempt.
    void aStoppedAttemptDoesNotCount()
    {
        Hosts hosts;
        FakeEngineServer::Answer slow = FakeEngineServer::Answer::text(200, bytes(listJson("2026-12-24")));
        slow.delayMs = 3000;
        hosts.serve(slow);
        Recommendations holder(places(hosts.online()));
        bool done = false;
        QCoro::connect(holder.refreshOnce(), &holder, [&] { done = true; });
        QVERIFY(hosts.list.waitForRequests(1));
        holder.cancelRefresh();
        QTRY_VERIFY(done);
        // A stopped attempt leaves refreshed() false, so the next refreshOnce sends again.
        QVERIFY(!holder.refreshed());
        QVERIFY(waitForIdle());  // the stopped attempt's own turns have run
        QCOMPARE(holder.source(), Recommendations::Source::builtIn);
        // The stopped attempt asks the hub nothing.
        QVERIFY(hosts.hub.requests().isEmpty());

        hosts.serve(FakeEngineServer::Answer::text(200, bytes(listJson("2026-12-25"))));
        QCoro::waitFor(holder.refreshOnce());
        QCOMPARE(hosts.list.requests().size(), 2);
        QCOMPARE(holder.list().updated, QStringLiteral("2026-12-25"));
        QCOMPARE(holder.sizes().value("org/model-a"), 3.0);
    }

    // The size is given in GB: 1.5e9 + 2000 bytes is 1.500002. A value of 0 means that no entry is
    // expected.
    void sizes_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<double>("size");  // 0: no entry
        QTest::newRow("every file counts") << bytes(siblings({{"a.safetensors", 1.5e9}, {"README.md", 2000}})) << 1.500002;
        // Files without a size are skipped, so 5e8 bytes gives 0.5.
        QTest::newRow("files without a size skipped") << bytes(json{{"siblings", json::array({{{"rfilename", "a"}}, {{"rfilename", "b"}, {"size", 5e8}}})}}) << 0.5;
        // A total of zero bytes records no size.
        QTest::newRow("zero bytes") << bytes(siblings({{"a", 0}})) << 0.0;
        QTest::newRow("unknown repository") << bytes(json{{"error", "Repository not found"}}) << 0.0;
        QTest::newRow("no JSON") << QByteArray("<html>") << 0.0;
    }

    // The list host answers 404, so the holder keeps the built-in list. Its first model is a, and
    // sizeOf falls back to a's 2.5 GB when nothing was measured.
    void sizes()
    {
        QFETCH(QByteArray, answer);
        QFETCH(double, size);
        Hosts hosts;
        hosts.serve(FakeEngineServer::Answer::text(404, ""));
        hosts.hub.setAnswer("GET", "/api/models/org/model-a", FakeEngineServer::Answer::text(200, answer));
        Recommendations holder(places(hosts.online()));
        QCoro::waitFor(holder.refreshOnce());
        QCOMPARE(holder.sizes().contains("org/model-a"), size > 0);
        if (size > 0)
            QCOMPARE(holder.sizes().value("org/model-a"), size);
        QCOMPARE(holder.sizeOf(holder.list().textModels.first()), size > 0 ? size : 2.5);
    }

    // The choice is stored under "setup.textModel" and emits changed once. The inner block ends
    // the first holder, so the next holder reads the choice from the settings. Setting nullopt
    // removes the key.
    void chosenTextIsKeptInTheSettings()
    {
        {
            Recommendations holder(places());
            QVERIFY(!holder.chosenText());
            QSignalSpy changes(&holder, &Recommendations::changed);
            holder.setChosenText(QStringLiteral("b"));
            QCOMPARE(changes.size(), 1);
            QCOMPARE(UserDefaults::string("setup.textModel"), std::optional<QString>("b"));
        }
        Recommendations next(places());
        QCOMPARE(next.chosenText(), std::optional<QString>("b"));
        next.setChosenText(std::nullopt);
        QVERIFY(!UserDefaults::contains("setup.textModel"));
        QVERIFY(!Recommendations(places()).chosenText());
    }
};


// Builds the test program's main function for the TestRecommendations class.
TESSRO_TEST_GUILESS_MAIN(TestRecommendations)
} // namespace tst_recommendations
#include "tst_recommendations.moc"
