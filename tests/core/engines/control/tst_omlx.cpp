// oMLX: its files, admin API and restart, the latest release, and model
// downloads from a fake model hub on 127.0.0.1.
#include "ControlFixture.h"
#include "FakeEngineServer.h"
#include "TestFiles.h"
#include "core/engines/control/DownloadTracker.h"
#include "core/engines/control/GitHubRelease.h"
#include "core/engines/control/ModelHub.h"
#include "core/engines/control/OMLX.h"
#include "core/installs/OMLXInstall.h"
#include "core/installs/TextEngineInstall.h"
#include "core/platform/CancelToken.h"

#include <QDirIterator>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_omlx {

using json = nlohmann::ordered_json;
using Report = std::pair<std::optional<double>, QString>;

namespace {

// Maps OMLX::downloadModel's outcome to "ok", to "abgebrochen" on Cancelled, or to the
// SetupError's text. repo and folder are taken by value, so they stay valid across the coroutine's
// suspensions. A null reports pointer drops every report.
QCoro::Task<QString> downloadOutcome(QString repo, QString folder, QList<Report> *reports,
                                     std::shared_ptr<CancelToken> token = CancelToken::make())
{
    // The lambda captures the pointer by value. The null check lets callers pass nullptr when they
    // ignore progress.
    OMLX::Report report = [reports](std::optional<double> fraction, QString text) {
        if (reports)
            reports->append({fraction, text});
    };
    try {
        co_await OMLX::downloadModel(repo, folder, std::move(report), token);
        co_return QStringLiteral("ok");
    } catch (const SetupTools::Cancelled &) {
        co_return QStringLiteral("abgebrochen");
    } catch (const SetupTools::SetupError &error) {
        co_return error.text();
    }
}

// Returns "ok" unless the restart throws a SetupError, in which case it returns that error's text.
// The engine is a by-value copy that lives as long as the coroutine.
QCoro::Task<QString> restartOutcome(Engine engine)
{
    try {
        co_await OMLX::restart(engine, CancelToken::make());
    } catch (const SetupTools::SetupError &error) {
        co_return error.text();
    }
    co_return QStringLiteral("ok");
}

// Lists every file below the folder, hidden ones included, as sorted relative paths. Directories
// are not listed, so empty folders leave no trace.
QStringList filesUnder(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(QDir(folder).relativeFilePath(it.next()));
    names.sort();
    return names;
}

} // namespace

// init and cleanup run around every slot, so each test gets a fresh fixture and a fresh fake
// server. Both the model hub and the release API are pointed at that one server through
// environment variables.
class TestOMLX : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // The fixture is created first because m_models is read from its TestEnv.
        m_fixture = std::make_unique<ControlFixture>();
        m_hub = std::make_unique<FakeEngineServer>();
        // The server must listen before baseUrl() is stored in the environment.
        QVERIFY(m_hub->listen());
        qputenv("TESSRO_MODEL_HUB", m_hub->baseUrl().toUtf8());
        qputenv("TESSRO_GITHUB_API", m_hub->baseUrl().toUtf8());
        // The folder into which the download tests place models.
        m_models = m_fixture->env.dataFolder() + "/Models/Text";
    }
    void cleanup()
    {
        // The variables are unset so that no later code reaches the port of a server that is
        // already gone.
        m_hub.reset();
        m_fixture.reset();
        qunsetenv("TESSRO_MODEL_HUB");
        qunsetenv("TESSRO_GITHUB_API");
    }

    // ---- files ----

    void modelFolderAndKey_data()
    {
        // The base-path file moves the base folder, with "~" expanded and the line break trimmed,
        // and a blank file falls back to the default. In settings.json the first model_dirs entry
        // wins, then model_dir, and an empty api_key means no key. Invalid JSON or wrong member
        // types fall back to the defaults.
        QTest::addColumn<QByteArray>("basePath");  // the base-path file; empty: none
        QTest::addColumn<QByteArray>("settings");  // settings.json in the base folder; empty: none
        QTest::addColumn<QString>("folder");       // "~" stands for home
        QTest::addColumn<QString>("key");          // empty: none
        QTest::newRow("nothing") << QByteArray() << QByteArray() << "~/.omlx/models" << "";
        QTest::newRow("base path with ~ and a line break") << QByteArray("~/omlx-base\n") << QByteArray()
                                                           << "~/omlx-base/models" << "";
        QTest::newRow("base path of blanks") << QByteArray("  \n") << QByteArray() << "~/.omlx/models" << "";
        // "~/a" wins over "~/b" and over model_dir. It is used as given, without the "/models"
        // that the base-path row gets.
        QTest::newRow("first of model_dirs") << QByteArray()
                                             << QByteArray(R"({"model":{"model_dirs":["~/a","~/b"],"model_dir":"~/c"},"auth":{"api_key":"k1"}})")
                                             << "~/a" << "k1";
        QTest::newRow("model_dir when model_dirs is empty")
            << QByteArray() << QByteArray(R"({"model":{"model_dirs":[],"model_dir":"~/m"},"auth":{"api_key":""}})") << "~/m" << "";
        QTest::newRow("not JSON") << QByteArray() << QByteArray("{kaputt") << "~/.omlx/models" << "";
        // "model" as an array and api_key as a number are both ignored.
        QTest::newRow("members of other types") << QByteArray() << QByteArray(R"({"model":[],"auth":{"api_key":5}})")
                                                << "~/.omlx/models" << "";
    }
    void modelFolderAndKey()
    {
        QFETCH(QByteArray, basePath);
        QFETCH(QByteArray, settings);
        QFETCH(QString, folder);
        QFETCH(QString, key);
        const QString home = QDir::homePath();
        // The base-path file is written first, so OMLXInstall::baseFolder() below already reflects
        // it when settings.json is placed.
        if (!basePath.isEmpty())
            writeFile(home + "/Library/Application Support/oMLX/base-path", basePath);
        if (!settings.isEmpty())
            writeFile(OMLXInstall::baseFolder() + "/settings.json", settings);
        // "~" in the expected value is replaced by the running home path before the comparison.
        QCOMPARE(OMLXInstall::modelFolder(), folder.replace("~", home));
        // value_or maps a missing key to an empty string, so "none" and "empty" compare the same
        // way here.
        QCOMPARE(OMLXInstall::adminAPIKey().value_or(QString()), key);
        QVERIFY(!OMLXInstall::hasModel("m"));
        // A config.json in modelFolder()/m is what makes hasModel("m") true.
        writeFile(OMLXInstall::modelFolder() + "/m/config.json", "{}");
        QVERIFY(OMLXInstall::hasModel("m"));
    }

    // ---- admin API and restart ----

    void reloadLogsInFirst()
    {
        // The login accepts only this key and sets a session cookie, and the reload answers 200
        // only with that cookie.
        serveAdmin("tessro-k");
        // One successful reload means one login followed by exactly one reload request.
        QVERIFY(QCoro::waitFor(OMLX::reload(m_hub->baseUrl(), "tessro-k")));
        QCOMPARE(m_hub->requestsTo("/admin/api/reload").size(), 1);
        // A refused login sends no reload.
        QVERIFY(!QCoro::waitFor(OMLX::reload(m_hub->baseUrl(), "wrong")));
        QCOMPARE(m_hub->requestsTo("/admin/api/reload").size(), 1);
        // A reload that answers 500 makes reload return false.
        m_hub->setAnswer("POST", "/admin/api/reload", FakeEngineServer::Answer::text(500, "{}"));
        QVERIFY(!QCoro::waitFor(OMLX::reload(m_hub->baseUrl(), "tessro-k")));
        // A base that is not an address gives false rather than an exception.
        QVERIFY(!QCoro::waitFor(OMLX::reload("kein Ort", "tessro-k")));
    }

    void restartUsesTheAdminAPIElseTheTool()
    {
        Engine omlx = ControlFixture::builtIn("omlx");
        // The trailing slash stays on purpose. The admin requests further down must still reach
        // the /admin/api/ paths.
        omlx.baseURL = m_hub->baseUrl() + "/";
        // Neither key nor tool: nothing happens.
        QCOMPARE(QCoro::waitFor(restartOutcome(omlx)), "ok");
        QVERIFY(m_hub->requests().isEmpty());
        // The tool, when there is no key.
        const QString tool = QDir::homePath() + "/.omlx/bin/omlx";
        FakeTools::write(tool, m_fixture->record);
        QCOMPARE(QCoro::waitFor(restartOutcome(omlx)), "ok");
        // Without a key, restart runs the tool with --timeout 90.
        QCOMPARE(m_fixture->calls(), QStringList{"omlx restart --timeout 90"});
        // A key whose reload works: no tool.
        writeFile(OMLXInstall::baseFolder() + "/settings.json", R"({"auth":{"api_key":"tessro-k"}})");
        serveAdmin("tessro-k");
        QCOMPARE(QCoro::waitFor(restartOutcome(omlx)), "ok");
        // The call count stays at one because the reload worked, so the tool was not run again.
        QCOMPARE(m_fixture->calls().size(), 1);
        // A reload that fails falls back to the tool, whose failure is the restart's.
        FakeTools::write(tool, m_fixture->record, "echo vergeblich; exit 4\n");
        m_hub->setAnswer("POST", "/admin/api/reload", FakeEngineServer::Answer::text(503, "{}"));
        QCOMPARE(QCoro::waitFor(restartOutcome(omlx)), "omlx scheiterte (4): vergeblich");
    }

    // ---- releases ----

    void releaseChoice_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("major");
        QTest::addColumn<QString>("version");  // empty: none
        QTest::addColumn<QString>("asset");
        // (Built with JSON values: the addresses would read as comments to moc inside raw strings.)
        const auto asset = [](const char *name, const char *url) {
            return json{{"name", name}, {"browser_download_url", std::string("https:") + "//x/" + url}};
        };
        // A null tag leaves tag_name out entirely, so the "no tag" row tests a missing member, not
        // a null one.
        const auto release = [](json tag, json assets) {
            json body = json::object();
            if (!tag.is_null())
                body["tag_name"] = tag;
            body["assets"] = assets;
            return QByteArray::fromStdString(body.dump());
        };
        // The prefix that every expected asset address starts with.
        const QString x = QStringLiteral("https:") + "//x/";
        // Three assets: a zip, an image ending in "-sequoia.dmg" and a plain ".dmg". A major below
        // 26 picks the sequoia image, 26 and above picks the plain one, and the zip is never
        // chosen.
        const QByteArray both = release("v0.7.1", {asset("omlx-0.7.1.zip", "omlx.zip"), asset("omlx-0.7.1-sequoia.dmg", "sequoia.dmg"),
                                                   asset("omlx-0.7.1.dmg", "tahoe.dmg")});
        const QByteArray tahoeOnly = release("0.7.1", {asset("omlx-0.7.1.dmg", "tahoe.dmg")});
        QTest::newRow("sequoia image before 26") << both << 15 << "0.7.1" << x + "sequoia.dmg";
        QTest::newRow("the other image from 26 on") << both << 26 << "0.7.1" << x + "tahoe.dmg";
        // With only one image, it is chosen even for major 15. A tag without a leading "v" is kept
        // as it is.
        QTest::newRow("the only image, tag without v") << tahoeOnly << 15 << "0.7.1" << x + "tahoe.dmg";
        // Only one leading "v" is removed, so "vv1" becomes "v1".
        QTest::newRow("only one v goes") << release("vv1", {asset("a.dmg", "a.dmg")}) << 15 << "v1" << x + "a.dmg";
        // The ".dmg" match is case-sensitive. With no image left, choose returns no release at
        // all.
        QTest::newRow("upper-case DMG is none") << release("v1", {asset("a.DMG", "a")}) << 15 << "" << "";
        QTest::newRow("no tag") << release(nullptr, {asset("a.dmg", "a")}) << 15 << "" << "";
        QTest::newRow("not JSON") << QByteArray("<html>") << 15 << "" << "";
    }
    void releaseChoice()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, major);
        QFETCH(QString, version);
        QFETCH(QString, asset);
        // choose yields nullopt exactly in the rows whose version column is empty. Otherwise the
        // version and the address must both match.
        const std::optional<GitHubRelease> release = GitHubRelease::choose(body, major);
        QCOMPARE(release.has_value(), !version.isEmpty());
        if (release) {
            QCOMPARE(release->version, version);
            QCOMPARE(release->address.toString(), asset);
        }
    }

    void latestReleaseAsksGitHub()
    {
        // A 404 from the release endpoint must give an empty optional rather than an error.
        m_hub->setAnswer("GET", "/repos/jundot/omlx/releases/latest", FakeEngineServer::Answer::text(404, R"({"message":"Not Found"})"));
        QCOMPARE(QCoro::waitFor(GitHubRelease::latest()), std::optional<GitHubRelease>());
        m_hub->setAnswer("GET", "/repos/jundot/omlx/releases/latest",
                         FakeEngineServer::Answer::json({{"tag_name", "v0.8.0"},
                                                         {"assets", {{{"name", "o-sequoia.dmg"}, {"browser_download_url", "https:" "//x/o.dmg"}}}}}));
        const auto release = QCoro::waitFor(GitHubRelease::latest());
        QVERIFY(release);
        // The "v" is stripped from the tag, as choose does.
        QCOMPARE(release->version, "0.8.0");
        // last() is the request of the second latest() call, which must ask for the GitHub JSON
        // media type.
        QCOMPARE(m_hub->requests().last().header("accept"), QByteArray("application/vnd.github+json"));
    }

    // ---- hub downloads ----

    void trackerSumsTheFiles()
    {
        QList<Report> reports;
        // The second argument counts as already received. The first update reports 1e9 of 3e9,
        // which is a fraction of 1/3.
        DownloadTracker known(3e9, 1e9, [&](std::optional<double> p, QString t) { reports.append({p, t}); });
        known.update("", 0);
        // 1e9 + 5e8 = 1.5e9 of 3e9 gives 0.5.
        known.update("a", 5e8);
        // 1e9 + 5e8 + 2e9 = 3.5e9 is more than the total. The fraction is capped at 0.99 while the
        // text still shows 3,5 GB.
        known.update("b", 2e9);
        // a's count is replaced, not added: 1e9 + 1e9 + 2e9 = 4.0e9, still capped at 0.99.
        known.update("a", 1e9);  // replaces the earlier count
        // With a total of 0 there is no fraction. The text shows only the amount, so 2e6 bytes
        // reads as "2 MB".
        DownloadTracker unknown(0, 0, [&](std::optional<double> p, QString t) { reports.append({p, t}); });
        unknown.update("a", 2e6);
        QCOMPARE(reports, QList<Report>({{1.0 / 3, "1,0 GB von 3,0 GB"},
                                         {0.5, "1,5 GB von 3,0 GB"},
                                         {0.99, "3,5 GB von 3,0 GB"},
                                         {0.99, "4,0 GB von 3,0 GB"},
                                         {std::nullopt, "2 MB"}}));
    }

    void downloadStoresTheWholeModelInPlaceOfTheOld()
    {
        // A file of the old model that the new model does not contain.
        writeFile(m_models + "/org/tiny/old.bin", "old");
        serveModel("org/tiny", {{"config.json", "{\"a\":1}"}, {"weights/w.bin", QByteArray(3000, 'w')}});
        QList<Report> reports;
        QCOMPARE(QCoro::waitFor(downloadOutcome("org/tiny", m_models, &reports)), "ok");
        // old.bin is gone, so the model folder is replaced as a whole, not merged.
        QCOMPARE(filesUnder(m_models), (QStringList{"org/tiny/config.json", "org/tiny/weights/w.bin"}));

        // Another model arriving beside it keeps its part of the working area.
        writeFile(m_models + "/.tessro-partial/org/other/a.bin", "a");
        QCOMPARE(QCoro::waitFor(downloadOutcome("org/tiny", m_models, nullptr)), "ok");
        QCOMPARE(filesUnder(m_models), (QStringList{".tessro-partial/org/other/a.bin", "org/tiny/config.json",
                                                    "org/tiny/weights/w.bin"}));
        // Removing the other model's part first lets the check below show that org/tiny left
        // nothing in the working area.
        QDir(m_models + "/.tessro-partial").removeRecursively();
        QCOMPARE(readFile(m_models + "/org/tiny/weights/w.bin"), QByteArray(3000, 'w'));
        // The hidden entry is not fetched; the working area is gone.
        QVERIFY(m_hub->requestsTo("/org/tiny/resolve/main/.gitattributes").isEmpty());
        QVERIFY(!QFileInfo::exists(m_models + "/.tessro-partial"));
        // The sizes add up to a few kilobytes, so both amounts round to "0 MB".
        QCOMPARE(reports.first(), Report(0.0, "0 MB von 0 MB"));
        // As in the tracker, the fraction never goes above 0.99.
        QCOMPARE(reports.last().first, std::optional<double>(0.99));
        // The downloaded model is found where TextEngineInstall looks for it.
        QVERIFY(TextEngineInstall::hasModel("org/tiny"));
    }

    void failedFileKeepsTheOldModelAndTheCompleteFiles()
    {
        writeFile(m_models + "/org/tiny/config.json", "old");
        serveModel("org/tiny", {{"config.json", "new"}, {"b.bin", "bbbb"}});
        FakeEngineServer::Answer missing = FakeEngineServer::Answer::text(404, "gone");
        // The delay lets config.json finish before b.bin's 404 arrives.
        missing.delayMs = 300;  // after config.json has arrived
        m_hub->setAnswer("GET", "/org/tiny/resolve/main/b.bin", missing);
        const QString outcome = QCoro::waitFor(downloadOutcome("org/tiny", m_models, nullptr));
        // The error names the full file address and the HTTP status.
        QCOMPARE(outcome, "Der Download von " + m_hub->baseUrl() + "/org/tiny/resolve/main/b.bin scheiterte: HTTP 404.");
        // The old config.json is untouched, since the model folder is replaced only after every
        // file has arrived.
        QCOMPARE(readFile(m_models + "/org/tiny/config.json"), QByteArray("old"));
        // The complete file waits under its own name, nothing under a temporary one.
        QCOMPARE(filesUnder(m_models + "/.tessro-partial"), (QStringList{"org/tiny/config.json"}));

        // The next attempt counts it from its first report on and fetches only what is missing.
        serveModel("org/tiny", {{"config.json", "new"}, {"b.bin", "bbbb"}});
        // Cleared so that the request counts below cover only the second attempt.
        m_hub->clearRequests();
        QList<Report> reports;
        QCOMPARE(QCoro::waitFor(downloadOutcome("org/tiny", m_models, &reports)), "ok");
        // config.json ("new", 3 bytes) already waits in the working area, and b.bin adds 4 bytes,
        // so the first report is 3 of 7.
        QCOMPARE(reports.first().first, std::optional<double>(3.0 / 7));
        QVERIFY(m_hub->requestsTo("/org/tiny/resolve/main/config.json").isEmpty());
        QCOMPARE(m_hub->requestsTo("/org/tiny/resolve/main/b.bin").size(), 1);
        QCOMPARE(filesUnder(m_models), (QStringList{"org/tiny/b.bin", "org/tiny/config.json"}));
        // The new content has replaced the old file.
        QCOMPARE(readFile(m_models + "/org/tiny/config.json"), QByteArray("new"));
    }

    void aFileOfAnotherSizeFailsAndOneWithoutSizeIsAlwaysFetched()
    {
        // a.bin is listed at 10 bytes but served with 5, and free.txt has no size.
        json siblings = json::array({{{"rfilename", "a.bin"}, {"size", 10}}, {{"rfilename", "free.txt"}}});
        m_hub->setAnswer("GET", "/api/models/org/sizes", FakeEngineServer::Answer::json({{"siblings", siblings}}));
        m_hub->setAnswer("GET", "/org/sizes/resolve/main/a.bin", FakeEngineServer::Answer::text(200, "12345", "application/octet-stream"));
        m_hub->setAnswer("GET", "/org/sizes/resolve/main/free.txt", FakeEngineServer::Answer::text(200, "frei", "text/plain"));
        // The size mismatch fails the download, and nothing is created at the model's place.
        QVERIFY(QCoro::waitFor(downloadOutcome("org/sizes", m_models, nullptr)).endsWith("ist unvollständig (5 statt 10 Bytes)."));
        QVERIFY(!QFileInfo::exists(m_models + "/org/sizes"));

        // Without any size: no progress, only the received amount.
        siblings = json::array({{{"rfilename", "free.txt"}}});
        m_hub->setAnswer("GET", "/api/models/org/sizes", FakeEngineServer::Answer::json({{"siblings", siblings}}));
        QList<Report> reports;
        QCOMPARE(QCoro::waitFor(downloadOutcome("org/sizes", m_models, &reports)), "ok");
        // Two requests: one from the failed first attempt and one now, because a file without a
        // size is fetched again rather than reused.
        QCOMPARE(m_hub->requestsTo("/org/sizes/resolve/main/free.txt").size(), 2);  // once in each attempt
        for (const Report &report : reports)
            QCOMPARE(report, Report(std::nullopt, "0 MB"));
    }

    void atMostThreeTransfersAtOnce()
    {
        QList<std::pair<QByteArray, QByteArray>> files;
        // Five files of 10 bytes each.
        for (int i = 1; i <= 5; ++i)
            files.append({"f" + QByteArray::number(i) + ".bin", QByteArray(10, char('0' + i))});
        // No file's answer comes before the test releases it, so a transfer
        // asked before the first release was asked while the first three ran.
        serveModel("org/five", files, true);
        int started = 0;
        int released = 0;
        QList<int> releasedWhenAsked;
        QObject watching;
        // Only /resolve/ requests are file transfers. Each one notes how many answers had been
        // released when it arrived.
        connect(m_hub.get(), &FakeEngineServer::requestReceived, &watching, [&](const FakeEngineServer::Request &request) {
            if (!request.path.contains("/resolve/"))
                return;
            ++started;
            releasedWhenAsked << released;
        });
        auto running = downloadOutcome("org/five", m_models, nullptr);
        // Once three transfers are waiting, released is set before the release, so any later
        // request records 3.
        QTRY_COMPARE(started, 3);
        released = 3;
        m_hub->releaseHeld();
        QTRY_COMPARE(started, 5);
        released = 5;
        m_hub->releaseHeld();
        QCOMPARE(QCoro::waitFor(std::move(running)), "ok");
        // No transfer was repeated.
        QCOMPARE(started, 5);
        // The fourth and fifth waited for the first three's answers.
        QCOMPARE(releasedWhenAsked, (QList<int>{0, 0, 0, 3, 3}));
        QStringList order;
        for (const auto &request : m_hub->requests())
            if (request.path.contains("/resolve/"))
                order << QString::fromUtf8(request.path).section(u'/', -1);
        // The first three in list order (their requests may overtake each other), then the rest.
        QStringList firstThree = order.mid(0, 3);
        firstThree.sort();
        QCOMPARE(firstThree, QStringList({"f1.bin", "f2.bin", "f3.bin"}));
        QCOMPARE(order.mid(3), QStringList({"f4.bin", "f5.bin"}));
    }

    void cancellingStopsTheTransfers()
    {
        serveModel("org/slow", {{"a.bin", "aaaa"}, {"b.bin", "bbbb"}});
        // Answers that never come: only the cancellation ends the transfers.
        for (const QByteArray name : {QByteArray("a.bin"), QByteArray("b.bin")}) {
            FakeEngineServer::Answer never = FakeEngineServer::Answer::text(200, "xxxx", "application/octet-stream");
            never.held = true;
            m_hub->setAnswer("GET", "/org/slow/resolve/main/" + name, never);
        }
        auto token = CancelToken::make();
        QObject watching;
        // b.bin's request arrives while both transfers hang, so the cancel hits both.
        connect(m_hub.get(), &FakeEngineServer::requestReceived, &watching, [token](const FakeEngineServer::Request &request) {
            if (request.path.endsWith("b.bin"))
                token->cancel();
        });
        // The cancelled download ends with "abgebrochen" and creates no model folder.
        QCOMPARE(QCoro::waitFor(downloadOutcome("org/slow", m_models, nullptr, token)), "abgebrochen");
        QVERIFY(!QFileInfo::exists(m_models + "/org/slow"));
    }

    void refusedLists_data()
    {
        QTest::addColumn<QString>("repo");
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("hub");
        // A valid list, so the rows that use it fail only on their ids.
        const QByteArray fine = R"({"siblings":[{"rfilename":"x","size":1}]})";
        // Every row must end with the same "kennt … nicht" text, whether the list is bad, a file
        // name points outside the model or is absolute, the id is invalid, the hub cannot be
        // reached on port 1, or the hub is not a web address.
        QTest::newRow("no siblings") << "org/none" << QByteArray(R"({"error":"Repository not found"})") << "";
        QTest::newRow("not json") << "org/none" << QByteArray("<html>") << "";
        QTest::newRow("siblings that are no objects") << "org/odd" << QByteArray(R"({"siblings":["x"]})") << "";
        QTest::newRow("file outside the model") << "org/evil" << QByteArray(R"({"siblings":[{"rfilename":"w/../../../../evil","size":1}]})") << "";
        QTest::newRow("absolute file") << "org/evil" << QByteArray(R"({"siblings":[{"rfilename":"/etc/evil","size":1}]})") << "";
        QTest::newRow("id leaving the folder") << "../up" << fine << "";
        QTest::newRow("id of dots") << "org/.." << fine << "";
        QTest::newRow("id with three parts") << "a/b/c" << fine << "";
        QTest::newRow("id with a blank") << "org/my model" << fine << "";
        // A non-empty hub column overrides the hub variable for that row, and cleanup unsets it.
        // The list is empty because the fake server is not asked.
        QTest::newRow("hub not reachable") << "org/x" << QByteArray() << "http://127.0.0.1:1";
        QTest::newRow("not a web address") << "org/x" << QByteArray() << "file:///etc";
    }
    void refusedLists()
    {
        QFETCH(QString, repo);
        QFETCH(QByteArray, list);
        QFETCH(QString, hub);
        if (!hub.isEmpty())
            qputenv("TESSRO_MODEL_HUB", hub.toUtf8());
        // The fallback answers any request without its own answer, so the list request gets the
        // row's body whatever path it uses.
        m_hub->setFallback(FakeEngineServer::Answer::text(200, list, "application/json"));
        QCOMPARE(QCoro::waitFor(downloadOutcome(repo, m_models, nullptr)),
                 QStringLiteral("Hugging Face kennt %1 nicht oder antwortet nicht.").arg(repo));
        // Each refusal comes before any file transfer.
        for (const auto &request : m_hub->requests())
            QVERIFY2(!request.path.contains("/resolve/"), request.path.constData());
        // Not even the models folder is created.
        QVERIFY(!QFileInfo::exists(m_models));
        // No file named evil appears at the test root.
        QVERIFY(!QFileInfo::exists(m_fixture->env.root() + "/evil"));
    }

    void repositoryIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        // The valid form is owner/name. One part, an empty or hidden owner, ".", a backslash, a
        // query, or a name starting with "-" are all rejected.
        QTest::newRow("usual") << "mlx-community/Qwen3-4B_v2.5" << true;
        QTest::newRow("one part") << "Qwen3" << false;
        QTest::newRow("empty owner") << "/m" << false;
        QTest::newRow("dot") << "./m" << false;
        QTest::newRow("backslash") << "org\\m/x" << false;
        QTest::newRow("query") << "org/m?x=1" << false;
        QTest::newRow("option-like name") << "org/-rf" << false;
        QTest::newRow("hidden owner") << ".org/m" << false;
    }
    void repositoryIds()
    {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        QCOMPARE(ModelHub::isRepositoryID(id), valid);
    }

    void modelSizeSumsTheList()
    {
        // Sizes are summed over every listed entry, .gitattributes included: 10 + 2000 = 2010. The
        // entry without a size adds nothing.
        m_hub->setAnswer("GET", "/api/models/org/sized",
                         FakeEngineServer::Answer::json({{"siblings", {{{"rfilename", ".gitattributes"}, {"size", 10}},
                                                                       {{"rfilename", "w.bin"}, {"size", 2000}},
                                                                       {{"rfilename", "free.txt"}}}}}));
        QCOMPARE(QCoro::waitFor(ModelHub::modelSize("org/sized")), 2010.0);
        // A repo without a configured answer gives 0.
        QCOMPARE(QCoro::waitFor(ModelHub::modelSize("org/unknown")), 0.0);
        // The list request carries "?blobs=true", yet it still matches the answer set for the bare
        // path.
        QCOMPARE(m_hub->requestsTo("/api/models/org/sized").first().target, QByteArray("/api/models/org/sized?blobs=true"));
    }

private:
    void serveAdmin(const QByteArray &key)
    {
        // The login reads the api_key member of the JSON body. A match answers 200 with a session
        // cookie, and anything else gets 401.
        m_hub->setHandler("POST", "/admin/api/login", [key](const FakeEngineServer::Request &request) {
            if (request.json().value("api_key", "") != key.toStdString())
                return FakeEngineServer::Answer::text(401, "no");
            FakeEngineServer::Answer answer = FakeEngineServer::Answer::text(200, "{}");
            answer.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("session=s1; Path=/")));
            return answer;
        });
        // The reload accepts only the cookie the login set, so a reload without a login fails with
        // 401.
        m_hub->setHandler("POST", "/admin/api/reload", [](const FakeEngineServer::Request &request) {
            return FakeEngineServer::Answer::text(request.header("cookie") == "session=s1" ? 200 : 401, "{}");
        });
    }
    // The model's files on the fake hub; with `held` each file's answer waits for releaseHeld().
    void serveModel(const QByteArray &repo, const QList<std::pair<QByteArray, QByteArray>> &files, bool held = false)
    {
        // .gitattributes is always listed with size 10 but never served, and the download tests
        // expect it to be skipped.
        json siblings = json::array({{{"rfilename", ".gitattributes"}, {"size", 10}}});
        for (const auto &[name, data] : files) {
            // Each file's listed size is its exact byte count, so a complete download passes the
            // size check.
            siblings.push_back({{"rfilename", name.toStdString()}, {"size", data.size()}});
            FakeEngineServer::Answer answer = FakeEngineServer::Answer::text(200, data, "application/octet-stream");
            answer.held = held;
            m_hub->setAnswer("GET", "/" + repo + "/resolve/main/" + name, answer);
        }
        // The file list that the download and modelSize read for the repo.
        m_hub->setAnswer("GET", "/api/models/" + repo, FakeEngineServer::Answer::json({{"siblings", siblings}}));
    }

    // A new fixture for each slot, created in init and dropped in cleanup.
    std::unique_ptr<ControlFixture> m_fixture;
    // One fake server stands in for both the model hub and the release API.
    std::unique_ptr<FakeEngineServer> m_hub;
    // The text model folder under the fixture's data folder, which the download tests use as their
    // target.
    QString m_models;
};

TESSRO_TEST_MAIN(TestOMLX)
} // namespace tst_omlx
#include "tst_omlx.moc"
