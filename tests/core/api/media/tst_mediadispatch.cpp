// The media routes' walk along a role's fallbacks: which role is served here,
// which other Tessro is asked and forwarded to, and which answers end the walk.
#include "StorePieces.h"
#include "core/api/media/MediaDispatch.h"
#include "core/service/JobStore.h"

#include "TestEnv.h"

#include <QTest>
#include <qcoro/qcorotask.h>
#include "TestPrograms.h"

namespace tst_mediadispatch {

using json = nlohmann::ordered_json;

namespace {

// Builds one image role for a chain. The id is a fresh upper-case UUID without braces, so every
// call gives a distinct role, and the model follows the name: "a" gets "a-model". "fallback" is
// written only when a name is given, and "balance" only when true, so the last role of a chain
// carries neither key.
json roleJson(const QString &name, const QString &engine, const QString &fallback = {}, bool balance = false)
{
    json role = {{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()},
                 {"name", name.toStdString()},
                 {"occasion", "image"},
                 {"model", (name + QStringLiteral("-model")).toStdString()},
                 {"engine", engine.toStdString()}};
    if (!fallback.isEmpty())
        role["fallback"] = fallback.toStdString();
    if (balance)
        role["balance"] = true;
    return role;
}

// The display name is the id in capitals ("mac" becomes "MAC"). The base URL uses the reserved
// .invalid domain, which never resolves, so nothing here can reach a real server; probes and
// relays go through the walk's stubs instead.
json engineJson(const QString &id, const QString &kind)
{
    return {{"id", id.toStdString()}, {"name", id.toUpper().toStdString()}, {"kind", kind.toStdString()},
            {"baseURL", ("http://" + id + ".invalid").toStdString()}};
}

}  // namespace

// Runs MediaDispatch::routeAlongFallbacks with a scripted walk: probes, relays and balancing are
// lambdas that record each call, so each row checks both the outcome and the exact sequence of
// calls.
class TestMediaDispatch : public QObject {
    Q_OBJECT
private slots:
    // Each chain: roles "a" → "b" → "c" as named; engines: "mac" and "mac2" are
    // other Tessro instances, "cloud" a remote service (model always ready),
    // "flux" the image program here, whose model is missing on this machine.
    void walk_data()
    {
        QTest::addColumn<QStringList>("engines");     // the engine of a, b, c …
        QTest::addColumn<bool>("balance");            // role a balances
        QTest::addColumn<QStringList>("reachable");   // engines that answer /health
        QTest::addColumn<QList<int>>("relayStatus");  // answers of the relays in turn
        QTest::addColumn<int>("queued");
        QTest::addColumn<QString>("outcome");         // "relayed <status>" or "here <role>"
        QTest::addColumn<QStringList>("calls");       // probes ("?engine") and relays ("→engine") in order

        // A single role has no fallback, so it is served here untested even though its model is
        // missing and the queue is full. Nothing is probed.
        QTest::newRow("one local role, model missing, queue full")
            << QStringList{"flux"} << false << QStringList{} << QList<int>{} << 30 << "here a" << QStringList{};
        QTest::newRow("other Tessro silent: last role without tests")
            << QStringList{"mac", "flux"} << false << QStringList{} << QList<int>{} << 0 << "here b" << QStringList{"?mac"};
        QTest::newRow("other Tessro answers 503: next role")
            << QStringList{"mac", "flux"} << false << QStringList{"mac"} << QList<int>{503} << 0 << "here b"
            << QStringList{"?mac", "→mac"};
        QTest::newRow("other Tessro answers 508 (the request came from one): next role")
            << QStringList{"mac", "cloud"} << false << QStringList{"mac"} << QList<int>{508} << 0 << "here b"
            << QStringList{"?mac", "→mac"};
        QTest::newRow("other Tessro answers 200: its answer")
            << QStringList{"mac", "flux"} << false << QStringList{"mac"} << QList<int>{200} << 0 << "relayed 200"
            << QStringList{"?mac", "→mac"};
        QTest::newRow("other Tessro answers 400: its answer")
            << QStringList{"mac", "flux"} << false << QStringList{"mac"} << QList<int>{400} << 0 << "relayed 400"
            << QStringList{"?mac", "→mac"};
        // The first role's local model is missing, so the walk moves on without a probe. The last
        // role is relayed without "?mac", and its 502 is handed back as it came.
        QTest::newRow("model missing here: last Tessro forwarded untested, its 502 returned")
            << QStringList{"flux", "mac"} << false << QStringList{} << QList<int>{502} << 0 << "relayed 502"
            << QStringList{"→mac"};
        // With 30 jobs queued the local role is passed over and with 29 it is served, so the queue
        // counts as full from 30 on.
        QTest::newRow("ready here but queue full: next role")
            << QStringList{"cloud", "flux"} << false << QStringList{} << QList<int>{} << 30 << "here b" << QStringList{};
        QTest::newRow("ready here with room")
            << QStringList{"cloud", "flux"} << false << QStringList{} << QList<int>{} << 29 << "here a" << QStringList{};
        // relayStatus is consumed in order: the first relay's 504 moves the walk on, and the
        // second relay's 201 ends it.
        QTest::newRow("two other Tessro instances, the first fails")
            << QStringList{"mac", "mac2", "cloud"} << false << QStringList{"mac", "mac2"} << QList<int>{504, 201} << 0
            << "relayed 201" << QStringList{"?mac", "→mac", "?mac2", "→mac2"};
        // Balanced: the test's order puts the chain backwards; "a" is then last and served untested.
        QTest::newRow("balanced chain follows the new order")
            << QStringList{"flux", "cloud", "mac"} << true << QStringList{} << QList<int>{} << 30 << "here a"
            << QStringList{"order", "?mac"};
    }

    void walk()
    {
        QFETCH(QStringList, engines);
        QFETCH(bool, balance);
        QFETCH(QStringList, reachable);
        QFETCH(QList<int>, relayStatus);
        QFETCH(int, queued);
        QFETCH(QString, outcome);
        QFETCH(QStringList, calls);

        TestEnv env;
        json roles = json::array();
        const QStringList names{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        // Each role's fallback is the next name, and the last role gets none; only role "a" can
        // balance. For engines {mac, flux} this gives a(mac → b), b(flux).
        for (qsizetype i = 0; i < engines.size(); ++i)
            roles.push_back(roleJson(names[i], engines[i], i + 1 < engines.size() ? names[i + 1] : QString(),
                                     i == 0 && balance));
        json engineList = json::array({engineJson(QStringLiteral("mac"), QStringLiteral("tessro")),
                                             engineJson(QStringLiteral("mac2"), QStringLiteral("tessro")),
                                             engineJson(QStringLiteral("cloud"), QStringLiteral("cloud"))});
        // Index 2 is the "cloud" entry; this marks it for the "image" occasion that every role
        // here uses.
        engineList[2]["manualOccasions"] = json::array({"image"});
        // Seeded before Roles::named looks up "a" below.
        env.seedSettings({{"roles", TestEnv::jsonListValue(roles)},
                          {"engines", TestEnv::jsonListValue(engineList)},
                          {"roles.migrated.2", true},
                          {"roles.migrated.3", true}});
        StorePieces pieces;
        JobStore store(pieces.storeOptions());
        // Default-constructed jobs fill the queue; the check below makes sure the store counts
        // every one of them as queued, so the 29 and 30 rows hit the limit exactly.
        QList<Job> jobs(queued);
        store.setJobs(jobs);
        QCOMPARE(store.queuedCount(), queued);

        QStringList seen;
        MediaDispatch::Walk walk;
        // Records "?<id>" and answers true only for ids listed in the row's reachable column.
        walk.isReachable = [&](Engine engine) -> QCoro::Task<bool> {
            seen << u'?' + engine.id;
            co_return reachable.contains(engine.id);
        };
        // Records "→<id>", then answers with the next status in relayStatus. takeFirst on an empty
        // list is not allowed, so each row lists exactly one status per expected relay.
        walk.relay = [&](HttpRequest, Engine engine, Role role, QString client, QPointer<JobStore>, QString kind,
                         RequestContext) -> QCoro::Task<HttpResponse> {
            seen << QStringLiteral("→") + engine.id;
            // QCOMPARE leaves its function with a plain return, which a coroutine cannot use, so
            // the checks run in a lambda that returns void. They confirm the relayed role's engine
            // is the engine being relayed to.
            [&] {
                QCOMPARE(client, QStringLiteral("app"));
                QCOMPARE(kind, QStringLiteral("Bild generieren"));
                QCOMPARE(role.engine.value_or(QString()), engine.id);
            }();
            co_return HttpResponse::json("{}", relayStatus.takeFirst());
        };
        // Reversing the chain makes balancing visible. In the last row a(flux), b(cloud), c(mac)
        // becomes c, b, a: mac is silent, cloud has no room with 30 queued, and "a", now last, is
        // served untested.
        walk.orderedByLoad = [&](QList<Role> chain, QPointer<JobStore>, QPointer<TextSlots>) -> QCoro::Task<QList<Role>> {
            seen << QStringLiteral("order");
            std::reverse(chain.begin(), chain.end());
            co_return chain;
        };
        const Role first = *Roles::named(QStringLiteral("a"));
        // waitFor runs the event loop until the walk ends. The request, store and context are only
        // passed through to the stubs.
        const MediaDispatch::Outcome result = QCoro::waitFor(MediaDispatch::routeAlongFallbacks(
            HttpRequest{}, first, QStringLiteral("app"), &store, QStringLiteral("Bild generieren"), {}, walk));
        // An answer means the request was relayed; without one the outcome names the role to serve
        // here.
        if (result.answer) {
            QCOMPARE(QStringLiteral("relayed %1").arg(result.answer->status), outcome);
            QCOMPARE(result.role.name, first.name);  // the role stays as it came
        } else {
            QCOMPARE(QStringLiteral("here ") + result.role.name, outcome);
        }
        QCOMPARE(seen, calls);
        // Every scripted relay status must have been used, so a row cannot expect fewer relays
        // than actually happened.
        QVERIFY(relayStatus.isEmpty());
    }
};

TESSRO_TEST_GUILESS_MAIN(TestMediaDispatch)
} // namespace tst_mediadispatch
#include "tst_mediadispatch.moc"
