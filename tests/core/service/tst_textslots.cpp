#include "StoreFixture.h"
#include "core/service/RequestLog.h"
#include "core/service/TextSlots.h"

#include <QtTest>
#include "TestPrograms.h"

namespace tst_textslots {


namespace {

// One caller waiting for a slot; `outcome` is set when its wait ends.
struct Probe {
    std::optional<TextSlot> outcome;
};

QCoro::Task<> request(TextSlots *textSlots, std::shared_ptr<Probe> probe, qint64 priority, std::optional<QString> key,
                      std::optional<double> maxWait = std::nullopt, std::optional<QUuid> entry = std::nullopt,
                      std::optional<QUuid> ticket = std::nullopt)
{
    probe->outcome = co_await textSlots->acquireTextSlot(priority, key, maxWait, entry, ticket);
}

std::shared_ptr<Probe> ask(StoreFixture &f, qint64 priority, std::optional<QString> key = std::nullopt,
                           std::optional<double> maxWait = std::nullopt, std::optional<QUuid> entry = std::nullopt,
                           std::optional<QUuid> ticket = std::nullopt)
{
    auto probe = std::make_shared<Probe>();
    request(&f.textSlots(), probe, priority, key, maxWait, entry, ticket);
    StoreFixture::settle();
    return probe;
}

void occupy(StoreFixture &f, int count)
{
    for (int i = 0; i < count; ++i)
        QCOMPARE(ask(f, 100)->outcome, std::optional<TextSlot>(TextSlot::granted));
}

const std::optional<TextSlot> granted = TextSlot::granted;
const std::optional<TextSlot> waiting = std::nullopt;

// Named waits of client applications on slots of their own (no store, no log),
// on a clock the test moves.
struct ClientWaits {
    std::map<QString, std::optional<TextSlot>> outcomes;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    TextSlots textSlots{clock};

    // Waits still open end here, while their outcomes still exist (they resume on the next turn).
    ~ClientWaits()
    {
        textSlots.endAllWaits();
        StoreFixture::settle();
    }

    // `client` empty: the window's own request. A ticketed wait runs as a background job.
    // `settle` false: the wait starts in the caller's turn of the loop.
    void ask(const QString &name, const QString &client, qint64 priority = 100, bool ticket = false,
             std::optional<double> maxWait = std::nullopt, std::optional<QString> key = std::nullopt,
             bool settle = true)
    {
        const std::optional<QString> who = client.isEmpty() ? std::nullopt : std::optional<QString>(client);
        const std::optional<QUuid> id = ticket ? std::optional<QUuid>(QUuid::createUuid()) : std::nullopt;
        [](TextSlots *s, std::optional<TextSlot> *out, qint64 p, std::optional<QString> k, std::optional<double> w,
           std::optional<QUuid> t, std::optional<QString> c) -> QCoro::Task<> {
            *out = co_await s->acquireTextSlot(p, k, w, std::nullopt, t, {}, c);
        }(&textSlots, &outcomes[name], priority, key, maxWait, id, who);
        if (settle)
            StoreFixture::settle();
    }
    // Several waits of one client, named "<client>1", "<client>2", ...
    void askMany(const QString &client, int count, bool ticket = false)
    {
        for (int i = 1; i <= count; ++i)
            ask(client + QString::number(i), client, 100, ticket);
    }
    void release(const QString &client)
    {
        textSlots.releaseTextSlot(100, std::nullopt, 1.0, client);
        StoreFixture::settle();
    }
    std::optional<TextSlot> outcome(const QString &name) const { return outcomes.at(name); }
};

} // namespace

class TestTextSlots : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void limitAndReservedSlot_data();
    void limitAndReservedSlot();
    void concurrencySettings_data();
    void concurrencySettings();
    void admissionGoesByPriorityThenArrival();
    void fullPriorityIsNeverKeyed();
    void keyIsHeldBackWhileRunningThenPaused();
    void pauseFormula_data();
    void pauseFormula();
    void retryAfter_data();
    void retryAfter();
    void waitsEndByTimeOutOrCancel();
    void timeOutsEndEachWaitAtItsOwnTime();
    void releasesNeverGoBelowZero();
    void passWithoutPausedWaiterStartsNoWake();
    void busyLimitHoldsNewRequestsBack();
    void leaseGivesTheSlotBackOnce();
    void endedWaitsLeaveTheOthersInOrder();
    void systemClockWaits();
    void oneClientLeavesASlotForAnother_data();
    void oneClientLeavesASlotForAnother();
    void freedSlotsGoToTheClientHoldingFewest();
    void windowAndClientsShareOneOrder();
    void waitsBeyondAShareEndWhileOthersWait();
    void clientWaitsAreBounded_data();
    void clientWaitsAreBounded();
    void newcomerWithAFreeSlot_data();
    void newcomerWithAFreeSlot();
    void relayedIdsAreKnownAlsoWhenCut_data();
    void relayedIdsAreKnownAlsoWhenCut();
};

// The slots stand alone (no store, no log): waits ended by name, by ticket or
// by a time-out take out only their own waiter; the rest keep priority, then
// arrival, and a waiter name or ticket seen again works as new.
void TestTextSlots::endedWaitsLeaveTheOthersInOrder()
{
    TestEnv env;
    env.seedSettings({{"text.concurrency", 1}});
    auto clock = std::make_shared<ManualClock>();
    TextSlots textSlots(clock);
    std::map<QString, std::optional<TextSlot>> outcomes;
    const auto wait = [&](const QString &name, qint64 priority, std::optional<double> maxWait = std::nullopt,
                          std::optional<QUuid> ticket = std::nullopt, QUuid id = {}) {
        [](TextSlots *s, std::optional<TextSlot> *out, qint64 p, std::optional<double> w, std::optional<QUuid> t,
           QUuid i) -> QCoro::Task<> { *out = co_await s->acquireTextSlot(p, std::nullopt, w, std::nullopt, t, i); }(
            &textSlots, &outcomes[name], priority, maxWait, ticket, id);
        StoreFixture::settle();
    };
    const QUuid ticket = QUuid::createUuid();
    const QUuid named = QUuid::createUuid();
    wait(QStringLiteral("running"), 100);
    wait(QStringLiteral("a"), 100);
    wait(QStringLiteral("ticketed"), 100, std::nullopt, ticket);
    wait(QStringLiteral("b"), 100, 5.0);
    wait(QStringLiteral("named"), 100, std::nullopt, std::nullopt, named);
    wait(QStringLiteral("c"), 100);
    wait(QStringLiteral("high"), 100 + 1);
    QCOMPARE(textSlots.textWaiting(), 6);

    QVERIFY(textSlots.cancelTextWaiter(ticket));
    QVERIFY(!textSlots.cancelTextWaiter(ticket));
    textSlots.endTextWait(named, TextSlot::cancelled);
    clock->advance(5.0);
    StoreFixture::settle();
    QCOMPARE(outcomes[QStringLiteral("ticketed")], std::optional<TextSlot>(TextSlot::cancelled));
    QCOMPARE(outcomes[QStringLiteral("named")], std::optional<TextSlot>(TextSlot::cancelled));
    QCOMPARE(outcomes[QStringLiteral("b")], std::optional<TextSlot>(TextSlot::timedOut));
    QCOMPARE(textSlots.textWaiting(), 3);
    QCOMPARE(textSlots.orderedTextWaiters().first().priority, 101);

    // The same name and ticket wait again, now behind the others.
    wait(QStringLiteral("again"), 100, std::nullopt, ticket, named);
    for (const QString &next : {QStringLiteral("high"), QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("again")}) {
        QCOMPARE(outcomes[next], waiting);
        textSlots.releaseTextSlot(100, std::nullopt, 1.0);
        StoreFixture::settle();
        QCOMPARE(outcomes[next], granted);
    }
    QCOMPARE(textSlots.textWaiting(), 0);
    QCOMPARE(textSlots.textActive(), 1);
}

void TestTextSlots::limitAndReservedSlot_data()
{
    QTest::addColumn<int>("limit");  // 0: setting missing
    QTest::addColumn<int>("active");
    QTest::addColumn<int>("priority");
    QTest::addColumn<bool>("admitted");
    QTest::newRow("7 of 8, full priority") << 0 << 7 << 100 << true;
    QTest::newRow("7 of 8, priority 50") << 0 << 7 << 50 << false;
    QTest::newRow("6 of 8, priority 99") << 0 << 6 << 99 << true;
    QTest::newRow("8 of 8, full priority") << 0 << 8 << 100 << false;
    QTest::newRow("limit 1, free, priority 50") << 1 << 0 << 50 << true;
    QTest::newRow("limit 2, 1 used, priority 50") << 2 << 1 << 50 << false;
}

void TestTextSlots::limitAndReservedSlot()
{
    QFETCH(int, limit);
    QFETCH(int, active);
    QFETCH(int, priority);
    QFETCH(bool, admitted);
    StoreFixture f;
    if (limit)
        f.env.seedSettings({{"text.concurrency", limit}});
    occupy(f, active);
    QCOMPARE(f.textSlots().textActive(), active);
    const auto probe = ask(f, priority, QStringLiteral("App|"));
    QCOMPARE(probe->outcome, admitted ? granted : waiting);
    QCOMPARE(f.textSlots().textActive(), active + (admitted ? 1 : 0));
    QCOMPARE(f.textSlots().textWaiting(), admitted ? 0 : 1);
}

void TestTextSlots::concurrencySettings_data()
{
    QTest::addColumn<QVariant>("concurrency");
    QTest::addColumn<QVariant>("whileBusy");
    QTest::addColumn<bool>("working");
    QTest::addColumn<int>("expected");
    const QVariant missing;
    QTest::newRow("missing") << missing << missing << false << 8;
    QTest::newRow("stored 3") << QVariant(3) << missing << false << 3;
    QTest::newRow("stored 0") << QVariant(0) << missing << false << 8;
    QTest::newRow("stored -3") << QVariant(-3) << missing << false << 8;
    QTest::newRow("no upper bound") << QVariant(64) << missing << false << 64;
    QTest::newRow("busy, missing") << QVariant(3) << missing << true << 4;
    QTest::newRow("busy, stored 2") << QVariant(3) << QVariant(2) << true << 2;
    QTest::newRow("busy, stored 0") << missing << QVariant(0) << true << 4;
}

void TestTextSlots::concurrencySettings()
{
    QFETCH(QVariant, concurrency);
    QFETCH(QVariant, whileBusy);
    QFETCH(bool, working);
    QFETCH(int, expected);
    StoreFixture f;
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    if (concurrency.isValid())
        settings["text.concurrency"] = concurrency.toInt();
    if (whileBusy.isValid())
        settings["text.concurrencyWhileBusy"] = whileBusy.toInt();
    f.env.seedSettings(settings);
    f.store->setWorking(working);
    QCOMPARE(f.textSlots().textConcurrency(), expected);
}

void TestTextSlots::admissionGoesByPriorityThenArrival()
{
    StoreFixture f;
    f.env.seedSettings({{"text.concurrency", 1}});
    occupy(f, 1);
    const auto a = ask(f, 50);
    const auto b = ask(f, 50);
    const auto c = ask(f, 100);
    const auto d = ask(f, 70);
    const QList<TextWaiter> order = f.textSlots().orderedTextWaiters();
    QCOMPARE(order.size(), 4);
    QCOMPARE((QList<qint64>{order[0].priority, order[1].priority, order[2].priority, order[3].priority}),
             (QList<qint64>{100, 70, 50, 50}));

    const std::vector<std::shared_ptr<Probe>> expected = {c, d, a, b};
    for (size_t i = 0; i < expected.size(); ++i) {
        f.textSlots().releaseTextSlot(100, std::nullopt, 1.0);
        StoreFixture::settle();
        for (size_t j = 0; j < expected.size(); ++j)
            QCOMPARE(expected[j]->outcome, j <= i ? granted : waiting);
        QCOMPARE(f.textSlots().textActive(), 1);
    }
    QCOMPARE(f.textSlots().textWaiting(), 0);
}

void TestTextSlots::fullPriorityIsNeverKeyed()
{
    StoreFixture f;
    const auto first = ask(f, 100, QStringLiteral("App|"));
    const auto second = ask(f, 100, QStringLiteral("App|"));
    QCOMPARE(first->outcome, granted);
    QCOMPARE(second->outcome, granted);
    QVERIFY(f.textSlots().throttledRunning().isEmpty());
    f.textSlots().releaseTextSlot(100, QStringLiteral("App|"), 30.0);
    QVERIFY(f.textSlots().throttledUntil().isEmpty());
}

void TestTextSlots::keyIsHeldBackWhileRunningThenPaused()
{
    StoreFixture f;
    const QString key = QStringLiteral("App|Zusammenfassung");
    const QUuid lineA = f.log().logRequest(QStringLiteral("App"), QStringLiteral("Text generieren"), QString(), 0);
    const QUuid lineB = f.log().logRequest(QStringLiteral("App"), QStringLiteral("Text generieren"), QString(), 0);
    const auto a = ask(f, 40, key, std::nullopt, lineA);
    QCOMPARE(a->outcome, granted);
    f.log().markRequestStarted(lineA);
    QCOMPARE(f.textSlots().throttledRunning().value(key), 1);

    const auto b = ask(f, 40, key, std::nullopt, lineB);
    QCOMPARE(b->outcome, waiting);
    QCOMPARE(f.log().log()[1].throttled, true);
    QVERIFY(!f.log().log()[0].throttled);
    QVERIFY(!f.textSlots().hasThrottleWake());  // held back by a running request, not by a pause

    // Another key is not held back.
    QCOMPARE(ask(f, 40, QStringLiteral("Other|"))->outcome, granted);

    f.textSlots().releaseTextSlot(40, key, 6.0);  // 6 s of work at 40 % gives a pause of 9 s
    StoreFixture::settle();
    QCOMPARE(f.textSlots().throttledRunning().value(key), 0);
    QCOMPARE(f.textSlots().throttledUntil().value(key), f.clock->now().addSecs(9));
    QCOMPARE(b->outcome, waiting);
    QVERIFY(f.textSlots().hasThrottleWake());
    QCOMPARE(f.textSlots().retryAfterSeconds(key), 9);

    f.clock->advance(8.9);
    StoreFixture::settle();
    QCOMPARE(b->outcome, waiting);
    f.clock->advance(0.1);
    StoreFixture::settle();
    QCOMPARE(b->outcome, granted);
    QCOMPARE(f.textSlots().throttledRunning().value(key), 1);
    QVERIFY(!f.textSlots().hasThrottleWake());
    QCOMPARE(f.log().log()[1].throttled, true);
    f.log().markRequestStarted(lineB);
    QVERIFY(!f.log().log()[1].throttled);
    QCOMPARE(f.log().log()[1].startedAt, f.clock->now());
}

void TestTextSlots::pauseFormula_data()
{
    QTest::addColumn<int>("priority");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("pause");  // -1: none
    QTest::newRow("50, 10 s") << 50 << 10.0 << 10.0;
    QTest::newRow("25, 10 s") << 25 << 10.0 << 30.0;
    QTest::newRow("10, 10 s") << 10 << 10.0 << 90.0;
    QTest::newRow("40, 6 s") << 40 << 6.0 << 9.0;
    QTest::newRow("1, 10 s: capped") << 1 << 10.0 << 600.0;
    QTest::newRow("0 counts as 1") << 0 << 10.0 << 600.0;
    QTest::newRow("99, 0.5 s") << 99 << 0.5 << (100.0 / 99.0 - 1.0) * 0.5;
    QTest::newRow("100: no pause") << 100 << 10.0 << -1.0;
}

void TestTextSlots::pauseFormula()
{
    QFETCH(int, priority);
    QFETCH(double, duration);
    QFETCH(double, pause);
    StoreFixture f;
    const QString key = QStringLiteral("k");
    f.textSlots().releaseTextSlot(priority, key, duration);
    if (pause < 0) {
        QVERIFY(f.textSlots().throttledUntil().isEmpty());
        return;
    }
    const double actual = double(f.clock->now().msecsTo(f.textSlots().throttledUntil().value(key))) / 1000.0;
    QVERIFY2(std::abs(actual - pause) < 0.001, qPrintable(QString::number(actual)));
    // Without a duration no pause starts.
    f.textSlots().releaseTextSlot(priority, QStringLiteral("other"), std::nullopt);
    QVERIFY(!f.textSlots().throttledUntil().contains(QStringLiteral("other")));
}

void TestTextSlots::retryAfter_data()
{
    QTest::addColumn<double>("pauseLeft");  // seconds from now; NaN: no pause for the key
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<int>("expected");
    QTest::newRow("no key") << 30.0 << false << 2;
    QTest::newRow("key never paused") << qQNaN() << true << 2;
    QTest::newRow("0.3 s left") << 0.3 << true << 2;
    QTest::newRow("over") << -5.0 << true << 2;
    QTest::newRow("7.2 s left") << 7.2 << true << 8;
    QTest::newRow("exactly 9 s") << 9.0 << true << 9;
}

void TestTextSlots::retryAfter()
{
    QFETCH(double, pauseLeft);
    QFETCH(bool, withKey);
    QFETCH(int, expected);
    StoreFixture f;
    const QString key = QStringLiteral("App|");
    if (!qIsNaN(pauseLeft)) {
        // A pause of 10 s from priority 50, then the clock moved on.
        f.textSlots().releaseTextSlot(50, key, 10.0);
        f.clock->advance(10.0 - pauseLeft);
    }
    QCOMPARE(f.textSlots().retryAfterSeconds(withKey ? std::optional<QString>(key) : std::nullopt), expected);
}

void TestTextSlots::waitsEndByTimeOutOrCancel()
{
    StoreFixture f;
    f.env.seedSettings({{"text.concurrency", 1}});

    // A free slot: admitted by the call's own pass even with a maximum wait of 0.
    QCOMPARE(ask(f, 100, std::nullopt, 0.0)->outcome, granted);

    const auto zero = ask(f, 100, std::nullopt, 0.0);
    QCOMPARE(zero->outcome, waiting);
    f.clock->advance(0);
    StoreFixture::settle();
    QCOMPARE(zero->outcome, std::optional<TextSlot>(TextSlot::timedOut));

    const auto timed = ask(f, 100, std::nullopt, 5.0);
    const QUuid ticket = QUuid::createUuid();
    const auto ticketed = ask(f, 100, std::nullopt, std::nullopt, std::nullopt, ticket);
    const auto patient = ask(f, 100);
    QCOMPARE(f.textSlots().textWaiting(), 3);
    f.clock->advance(4.9);
    StoreFixture::settle();
    QCOMPARE(timed->outcome, waiting);
    f.clock->advance(0.1);
    StoreFixture::settle();
    QCOMPARE(timed->outcome, std::optional<TextSlot>(TextSlot::timedOut));
    QCOMPARE(f.textSlots().textWaiting(), 2);

    QVERIFY(!f.textSlots().cancelTextWaiter(QUuid::createUuid()));
    QCOMPARE(f.textSlots().textWaiting(), 2);
    QVERIFY(f.textSlots().cancelTextWaiter(ticket));
    StoreFixture::settle();
    QCOMPARE(ticketed->outcome, std::optional<TextSlot>(TextSlot::cancelled));
    QCOMPARE(f.textSlots().textWaiting(), 1);
    QCOMPARE(f.textSlots().textActive(), 1);  // ended waits hold no slot

    f.textSlots().releaseTextSlot(100, std::nullopt, 2.0);
    StoreFixture::settle();
    QCOMPARE(patient->outcome, granted);

    // A wait that gets its slot leaves no time-out timer behind.
    const int before = f.clock->pendingTimers();
    const auto bounded = ask(f, 100, std::nullopt, 60.0);
    QCOMPARE(bounded->outcome, waiting);
    QCOMPARE(f.clock->pendingTimers(), before + 1);
    f.textSlots().releaseTextSlot(100, std::nullopt, 2.0);
    StoreFixture::settle();
    QCOMPARE(bounded->outcome, granted);
    QCOMPARE(f.clock->pendingTimers(), before);
    f.clock->advance(1000);  // the old time-out timers find nobody
    QCOMPARE(f.textSlots().textActive(), 1);
}

// Waits time out each at its own time, whatever ends before them and in
// whichever order their time-outs were set.
void TestTextSlots::timeOutsEndEachWaitAtItsOwnTime()
{
    StoreFixture f;
    f.env.seedSettings({{"text.concurrency", 1}});
    occupy(f, 1);
    const auto timedOut = std::optional<TextSlot>(TextSlot::timedOut);
    const auto later = ask(f, 100, std::nullopt, 10.0);
    const QUuid ticket = QUuid::createUuid();
    const auto first = ask(f, 100, std::nullopt, 4.0, std::nullopt, ticket);  // the earliest, set after a later one
    const auto middle = ask(f, 100, std::nullopt, 6.0);
    f.clock->advance(3.9);
    StoreFixture::settle();
    QVERIFY(f.textSlots().cancelTextWaiter(ticket));  // the earliest ends before its time
    f.clock->advance(0.2);
    StoreFixture::settle();
    QCOMPARE(first->outcome, std::optional<TextSlot>(TextSlot::cancelled));
    QCOMPARE(middle->outcome, waiting);
    f.clock->advance(1.8);
    StoreFixture::settle();
    QCOMPARE(middle->outcome, waiting);
    f.clock->advance(0.1);  // 6 s
    StoreFixture::settle();
    QCOMPARE(middle->outcome, timedOut);
    QCOMPARE(later->outcome, waiting);
    const auto brief = ask(f, 100, std::nullopt, 1.0);  // due before the one still waiting
    f.clock->advance(0.9);
    StoreFixture::settle();
    QCOMPARE(brief->outcome, waiting);
    f.clock->advance(0.1);
    StoreFixture::settle();
    QCOMPARE(brief->outcome, timedOut);
    QCOMPARE(later->outcome, waiting);
    f.clock->advance(2.9);  // 9.9 s
    StoreFixture::settle();
    QCOMPARE(later->outcome, waiting);
    f.clock->advance(0.1);
    StoreFixture::settle();
    QCOMPARE(later->outcome, timedOut);
    QCOMPARE(f.textSlots().textWaiting(), 0);
    QCOMPARE(f.textSlots().textActive(), 1);
    QCOMPARE(f.clock->pendingTimers(), 0);
}

void TestTextSlots::releasesNeverGoBelowZero()
{
    StoreFixture f;
    f.textSlots().releaseTextSlot(50, QStringLiteral("k"), std::nullopt);
    QCOMPARE(f.textSlots().textActive(), 0);
    QCOMPARE(f.textSlots().throttledRunning().value(QStringLiteral("k")), 0);
    occupy(f, 1);
    f.textSlots().releaseWindowTextSlot();
    f.textSlots().releaseWindowTextSlot();
    QCOMPARE(f.textSlots().textActive(), 0);
}

void TestTextSlots::passWithoutPausedWaiterStartsNoWake()
{
    StoreFixture f;
    f.textSlots().releaseTextSlot(50, QStringLiteral("k"), 10.0);
    const auto paused = ask(f, 50, QStringLiteral("k"), std::nullopt, std::nullopt, QUuid::createUuid());
    QCOMPARE(paused->outcome, waiting);
    QVERIFY(f.textSlots().hasThrottleWake());
    QCOMPARE(f.clock->pendingTimers(), 1);
    f.textSlots().cancelTextWaiter(f.textSlots().orderedTextWaiters().first().ticket.value());
    f.textSlots().grantTextSlots();
    QVERIFY(!f.textSlots().hasThrottleWake());
    QCOMPARE(f.clock->pendingTimers(), 0);
}

void TestTextSlots::busyLimitHoldsNewRequestsBack()
{
    StoreFixture f;
    occupy(f, 6);
    f.store->setWorking(true);  // limit 4 while a local job runs
    const auto next = ask(f, 100);
    QCOMPARE(next->outcome, waiting);
    QCOMPARE(f.textSlots().textActive(), 6);
    for (int i = 0; i < 2; ++i)
        f.textSlots().releaseTextSlot(100, std::nullopt, 1.0);
    StoreFixture::settle();
    QCOMPARE(next->outcome, waiting);  // 4 in use: still at the limit
    f.textSlots().releaseTextSlot(100, std::nullopt, 1.0);
    StoreFixture::settle();
    QCOMPARE(next->outcome, granted);
    // The job's end runs a pass with the normal limit again.
    const auto more = ask(f, 100);
    QCOMPARE(more->outcome, waiting);
    f.store->setWorking(false);
    f.textSlots().grantTextSlots();
    StoreFixture::settle();
    QCOMPARE(more->outcome, granted);
}

void TestTextSlots::leaseGivesTheSlotBackOnce()
{
    StoreFixture f;
    const QString key = QStringLiteral("App|");
    QCOMPARE(ask(f, 50, key)->outcome, granted);
    {
        TextSlotLease lease(&f.textSlots(), 50, key);
        f.clock->advance(4);
        TextSlotLease moved = std::move(lease);
        QVERIFY(!lease.isHeld() && moved.isHeld());
        // Leaving the scope (an error, a client gone) gives the slot back.
    }
    QCOMPARE(f.textSlots().textActive(), 0);
    QCOMPARE(f.textSlots().throttledRunning().value(key), 0);
    QCOMPARE(f.textSlots().throttledUntil().value(key), f.clock->now().addSecs(4));  // 4 s worked at 50 %

    QCOMPARE(ask(f, 100)->outcome, granted);
    QCOMPARE(ask(f, 100)->outcome, granted);
    TextSlotLease lease(&f.textSlots(), 100, key);
    lease.release();
    lease.release();
    QCOMPARE(f.textSlots().textActive(), 1);
}

void TestTextSlots::systemClockWaits()
{
    QObject context;
    const auto clock = StoreClock::system();
    int fired = 0;
    clock->after(0.02, &context, [&fired] { ++fired; });
    const auto cancelled = clock->after(0.02, &context, [&fired] { fired += 100; });
    cancelled->cancel();
    // Longer than one QTimer holds (about 24.8 days): still waiting, not cut short.
    const auto month = clock->after(40.0 * 86400.0, &context, [&fired] { fired += 1000; });
    // A later wait that ends after every earlier one had its turn.
    bool later = false;
    clock->after(0.07, &context, [&later] { later = true; });
    QTRY_VERIFY(later);
    QCOMPARE(fired, 1);
    QVERIFY(month->isPending() && !cancelled->isPending());
    month->cancel();
}

// Eight requests of one client (a loop, or a batch of tickets) leave the last
// slot to a client that holds none: another client's request runs at once.
void TestTextSlots::oneClientLeavesASlotForAnother_data()
{
    QTest::addColumn<bool>("tickets");
    QTest::newRow("requests") << false;
    QTest::newRow("tickets") << true;
}

void TestTextSlots::oneClientLeavesASlotForAnother()
{
    QFETCH(bool, tickets);
    TestEnv env;
    ClientWaits w;
    w.askMany(QStringLiteral("Stapel"), 8, tickets);
    for (int i = 1; i <= 7; ++i)
        QCOMPARE(w.outcome(QStringLiteral("Stapel%1").arg(i)), granted);
    QCOMPARE(w.outcome(QStringLiteral("Stapel8")), waiting);
    QCOMPARE(w.textSlots.textActive(), 7);
    QCOMPARE(w.textSlots.heldBy(QStringLiteral("Stapel")), 7);

    w.ask(QStringLiteral("chat"), QStringLiteral("Schreibtisch"));
    QCOMPARE(w.outcome(QStringLiteral("chat")), granted);
    QCOMPARE(w.textSlots.textActive(), 8);
    // The window's own request is no client's: it is not held to a share.
    w.release(QStringLiteral("Schreibtisch"));
    w.ask(QStringLiteral("fenster"), QString());
    QCOMPARE(w.outcome(QStringLiteral("fenster")), granted);
}

// A freed slot goes to the waiting client below its share ahead of earlier
// waiters of a client that holds more, and the last slot stays free while
// every waiting client holds a share with room for one more client; a higher
// priority still comes first.
void TestTextSlots::freedSlotsGoToTheClientHoldingFewest()
{
    TestEnv env;
    ClientWaits w;
    w.askMany(QStringLiteral("A"), 5, true);
    w.ask(QStringLiteral("B1"), QStringLiteral("B"), 100, true);
    w.ask(QStringLiteral("A6"), QStringLiteral("A"), 100, true);
    w.ask(QStringLiteral("A7"), QStringLiteral("A"), 100, true);
    w.ask(QStringLiteral("B2"), QStringLiteral("B"), 100, true);
    w.ask(QStringLiteral("A8"), QStringLiteral("A"), 100, true);
    w.ask(QStringLiteral("B3"), QStringLiteral("B"), 100, true);
    QCOMPARE(w.outcome(QStringLiteral("A6")), granted);
    QCOMPARE(w.outcome(QStringLiteral("A7")), waiting);  // the last slot: A holds 6, its share is 3
    QCOMPARE(w.outcome(QStringLiteral("B2")), granted);  // B holds 1
    QCOMPARE(w.textSlots.textActive(), 8);

    w.release(QStringLiteral("A"));
    QCOMPARE(w.outcome(QStringLiteral("B3")), granted);
    QCOMPARE(w.outcome(QStringLiteral("A7")), waiting);

    w.release(QStringLiteral("A"));  // A holds 4, B 3: the last slot stays free
    QCOMPARE(w.textSlots.textActive(), 7);
    QCOMPARE(w.outcome(QStringLiteral("A7")), waiting);

    w.ask(QStringLiteral("A-eilig"), QStringLiteral("A"), 100 + 1, true);
    w.ask(QStringLiteral("B4"), QStringLiteral("B"), 100, true);
    w.release(QStringLiteral("B"));  // A holds 4, B 2: the higher priority first, then B
    QCOMPARE(w.outcome(QStringLiteral("A-eilig")), granted);
    QCOMPARE(w.outcome(QStringLiteral("B4")), granted);
    QCOMPARE(w.outcome(QStringLiteral("A7")), waiting);
    QCOMPARE(w.textSlots.heldBy(QStringLiteral("A")), 5);
    QCOMPARE(w.textSlots.heldBy(QStringLiteral("B")), 3);
}

// The window's own waits and those of several clients form one order:
// priority, then the fewest slots held (the window holds none), then arrival.
void TestTextSlots::windowAndClientsShareOneOrder()
{
    TestEnv env;
    env.seedSettings({{"text.concurrency", 4}});
    ClientWaits w;
    for (const QString name : {QStringLiteral("W1"), QStringLiteral("W2"), QStringLiteral("W3"), QStringLiteral("W4")})
        w.ask(name, QString());
    QCOMPARE(w.textSlots.textActive(), 4);
    w.ask(QStringLiteral("A1"), QStringLiteral("A"));
    w.ask(QStringLiteral("W5"), QString());
    w.ask(QStringLiteral("B1"), QStringLiteral("B"));
    w.ask(QStringLiteral("A2"), QStringLiteral("A"));
    w.ask(QStringLiteral("W6"), QString());
    w.ask(QStringLiteral("B-eilig"), QStringLiteral("B"), 100 + 1);
    QCOMPARE(w.textSlots.textWaiting(), 6);

    const QStringList expected{QStringLiteral("B-eilig"), QStringLiteral("A1"), QStringLiteral("W5"),
                               QStringLiteral("W6"), QStringLiteral("B1")};
    for (const QString &next : expected) {
        w.textSlots.releaseWindowTextSlot();
        StoreFixture::settle();
        QCOMPARE(w.outcome(next), granted);
        QCOMPARE(w.textSlots.textActive(), 4);
    }
    QCOMPARE(w.outcome(QStringLiteral("A2")), waiting);
    QCOMPARE(w.textSlots.textWaiting(), 1);
}

// While another client waits, a client's requests beyond its share of the
// slots end their wait at once (the loop that holds the slots unwinds); its
// tickets keep waiting their turn. Nobody else waiting: nothing ends.
void TestTextSlots::waitsBeyondAShareEndWhileOthersWait()
{
    TestEnv env;
    env.seedSettings({{"text.concurrency", 4}});
    ClientWaits w;
    w.askMany(QStringLiteral("Kreis"), 5);  // 3 run, 2 wait
    w.ask(QStringLiteral("Kreis-Ticket"), QStringLiteral("Kreis"), 100, true);
    QCOMPARE(w.outcome(QStringLiteral("Kreis3")), granted);
    QCOMPARE(w.outcome(QStringLiteral("Kreis4")), waiting);
    QCOMPARE(w.textSlots.textWaiting(), 3);

    w.ask(QStringLiteral("B1"), QStringLiteral("B"));  // the last slot
    QCOMPARE(w.outcome(QStringLiteral("B1")), granted);
    QCOMPARE(w.outcome(QStringLiteral("Kreis4")), waiting);

    w.ask(QStringLiteral("B2"), QStringLiteral("B"));  // B waits: Kreis (3 of 4, share 2) gives way
    QCOMPARE(w.outcome(QStringLiteral("Kreis4")), std::optional<TextSlot>(TextSlot::shared));
    QCOMPARE(w.outcome(QStringLiteral("Kreis5")), std::optional<TextSlot>(TextSlot::shared));
    QCOMPARE(w.outcome(QStringLiteral("Kreis-Ticket")), waiting);
    QCOMPARE(w.outcome(QStringLiteral("B2")), waiting);
    QCOMPARE(w.textSlots.textWaiting(), 2);

    w.release(QStringLiteral("Kreis"));
    QCOMPARE(w.outcome(QStringLiteral("B2")), granted);
    QCOMPARE(w.outcome(QStringLiteral("Kreis-Ticket")), waiting);
}

void TestTextSlots::clientWaitsAreBounded_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<bool>("ticket");
    QTest::addColumn<double>("maxWait");  // negative: none asked
    QTest::addColumn<double>("endsAfter");  // negative: never
    QTest::newRow("request, no maximum") << QStringLiteral("App") << false << -1.0 << 300.0;
    QTest::newRow("request asks for more") << QStringLiteral("App") << false << 1000.0 << 300.0;
    QTest::newRow("request asks for less") << QStringLiteral("App") << false << 20.0 << 20.0;
    QTest::newRow("ticket, no maximum") << QStringLiteral("App") << true << -1.0 << 3600.0;
    QTest::newRow("window") << QString() << false << -1.0 << -1.0;
}

void TestTextSlots::clientWaitsAreBounded()
{
    QFETCH(QString, client);
    QFETCH(bool, ticket);
    QFETCH(double, maxWait);
    QFETCH(double, endsAfter);
    TestEnv env;
    env.seedSettings({{"text.concurrency", 1}});
    ClientWaits w;
    w.ask(QStringLiteral("running"), QString());
    w.ask(QStringLiteral("waiter"), client, 100, ticket, maxWait < 0 ? std::nullopt : std::optional<double>(maxWait));
    const double before = endsAfter < 0 ? 7200.0 : endsAfter - 0.5;
    w.clock->advance(before);
    StoreFixture::settle();
    QCOMPARE(w.outcome(QStringLiteral("waiter")), waiting);
    if (endsAfter < 0)
        return;
    w.clock->advance(0.5);
    StoreFixture::settle();
    QCOMPARE(w.outcome(QStringLiteral("waiter")), std::optional<TextSlot>(TextSlot::timedOut));
}

// A request that finds a slot free takes it at once only where the admission
// pass would give it that slot: nobody waits before it, the slot is not the
// last one (kept by priority and shares), and its key neither runs nor pauses.
void TestTextSlots::newcomerWithAFreeSlot_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("client");  // the newcomer's; empty: the window's own request
    QTest::addColumn<qint64>("priority");  // the newcomer's, with the key "N|" below full priority
    QTest::addColumn<bool>("admitted");
    QTest::addColumn<int>("active");
    QTest::addColumn<int>("waits");
    QTest::addColumn<int>("held");  // slots the newcomer's client holds
    QTest::addColumn<int>("keyRuns");  // requests of the key "N|" running
    QTest::addColumn<bool>("wake");  // a pause's wake is pending
    QTest::newRow("nobody") << "nothing" << "N" << qint64(100) << true << 1 << 0 << 1 << 0 << false;
    QTest::newRow("nobody, below full priority") << "nothing" << "N" << qint64(50) << true << 1 << 0 << 1 << 1 << false;
    QTest::newRow("an earlier wait, the limit risen without a pass")
        << "busy lane ended" << "N" << qint64(50) << false << 3 << 1 << 0 << 0 << false;
    QTest::newRow("a slot freed and given in the same turn")
        << "freed and given" << "N" << qint64(100) << false << 4 << 1 << 0 << 0 << false;
    QTest::newRow("the window at the last slot") << "window holds 3" << "" << qint64(100) << true << 4 << 0 << 0 << 0 << false;
    QTest::newRow("below full priority at the last slot")
        << "window holds 3" << "N" << qint64(50) << false << 3 << 1 << 0 << 0 << false;
    QTest::newRow("a client beyond its share at the last slot")
        << "client N holds 3" << "N" << qint64(100) << false << 3 << 1 << 3 << 0 << false;
    QTest::newRow("another client while a higher priority waits for the last slot")
        << "client A holds 3, urgent waits" << "N" << qint64(100) << true << 4 << 1 << 1 << 0 << false;
    QTest::newRow("its key paused") << "key paused" << "N" << qint64(50) << false << 0 << 1 << 0 << 0 << true;
    QTest::newRow("its key running") << "key running" << "N" << qint64(50) << false << 1 << 1 << 1 << 1 << false;
    QTest::newRow("a pause nobody waits for any more")
        << "paused wait cancelled" << "N" << qint64(100) << true << 1 << 0 << 1 << 0 << false;
}

void TestTextSlots::newcomerWithAFreeSlot()
{
    QFETCH(QString, before);
    QFETCH(QString, client);
    QFETCH(qint64, priority);
    QFETCH(bool, admitted);
    QFETCH(int, active);
    QFETCH(int, waits);
    QFETCH(int, held);
    QFETCH(int, keyRuns);
    QFETCH(bool, wake);
    TestEnv env;
    env.seedSettings({{"text.concurrency", 4}, {"text.concurrencyWhileBusy", 2}});
    ClientWaits w;
    bool busy = false;
    w.textSlots.setLaneBusy([&busy] { return busy; });
    const QString key = QStringLiteral("N|");
    const auto window = [&w](int count) {
        for (int i = 1; i <= count; ++i)
            w.ask(QStringLiteral("W") + QString::number(i), QString());
    };
    bool settle = true;
    QString earlier;  // a wait before the newcomer's that the newcomer's pass grants first
    if (before == QLatin1String("busy lane ended")) {
        busy = true;
        window(2);
        w.ask(QStringLiteral("E"), QStringLiteral("E"));
        busy = false;  // four slots again, no pass yet
        earlier = QStringLiteral("E");
    } else if (before == QLatin1String("freed and given")) {
        window(4);
        w.ask(QStringLiteral("E"), QStringLiteral("E"));
        w.textSlots.releaseWindowTextSlot();  // granted to E, which runs on the next turn
        settle = false;
        earlier = QStringLiteral("E");
    } else if (before == QLatin1String("window holds 3")) {
        window(3);
    } else if (before == QLatin1String("client N holds 3")) {
        w.askMany(QStringLiteral("N"), 3);
    } else if (before == QLatin1String("client A holds 3, urgent waits")) {
        w.askMany(QStringLiteral("A"), 3);
        w.ask(QStringLiteral("A-eilig"), QStringLiteral("A"), 100 + 1);
        QCOMPARE(w.outcome(QStringLiteral("A-eilig")), waiting);
    } else if (before == QLatin1String("key paused") || before == QLatin1String("paused wait cancelled")) {
        w.textSlots.releaseTextSlot(50, key, 10.0, QStringLiteral("N"));
        if (before == QLatin1String("paused wait cancelled")) {
            w.ask(QStringLiteral("paused"), QStringLiteral("N"), 50, true, std::nullopt, key);
            QVERIFY(w.textSlots.hasThrottleWake());
            QVERIFY(w.textSlots.cancelTextWaiter(w.textSlots.orderedTextWaiters().first().ticket.value()));
        }
    } else if (before == QLatin1String("key running")) {
        w.ask(QStringLiteral("running"), QStringLiteral("N"), 50, false, std::nullopt, key);
    }
    w.ask(QStringLiteral("newcomer"), client, priority, false, std::nullopt, key, settle);
    StoreFixture::settle();
    QCOMPARE(w.outcome(QStringLiteral("newcomer")), admitted ? granted : waiting);
    if (!earlier.isEmpty())
        QCOMPARE(w.outcome(earlier), granted);
    if (w.outcomes.count(QStringLiteral("A-eilig")))
        QCOMPARE(w.outcome(QStringLiteral("A-eilig")), waiting);
    QCOMPARE(w.textSlots.textActive(), active);
    QCOMPARE(w.textSlots.textWaiting(), waits);
    QCOMPARE(w.textSlots.heldBy(client.isEmpty() ? std::nullopt : std::optional<QString>(client)), held);
    QCOMPARE(w.textSlots.throttledRunning().value(key, 0), qint64(keyRuns));
    QCOMPARE(w.textSlots.hasThrottleWake(), wake);
}

// An id that came back stands for a relayed one when it is the same, or when
// it was cut on the way (by a Tessro, which ends it in "…", or by an engine
// that keeps its first characters) and a relayed id begins with what it kept,
// provided it kept enough to tell: a short beginning, cut or not, stands for
// nothing.
void TestTextSlots::relayedIdsAreKnownAlsoWhenCut_data()
{
    QTest::addColumn<QString>("cameBack");
    QTest::addColumn<QString>("relayed");  // empty: none
    const QString ellipsis(QChar(0x2026));
    QTest::newRow("the same id") << QStringLiteral("auftrag-42") << QStringLiteral("auftrag-42");
    QTest::newRow("the same short id") << QStringLiteral("a-1") << QStringLiteral("a-1");
    QTest::newRow("cut, the kept beginning") << QStringLiteral("auftrag-2024-4") + ellipsis
                                              << QStringLiteral("auftrag-2024-42");
    QTest::newRow("cut, between two relayed ids") << QStringLiteral("bbbbbbbbbbbb") + ellipsis
                                                  << QStringLiteral("bbbbbbbbbbbbb");
    QTest::newRow("cut, nothing begins so") << QStringLiteral("auftrag-2024-5") + ellipsis << QString();
    QTest::newRow("cut, too little kept") << QStringLiteral("auftrag-4") + ellipsis << QString();
    QTest::newRow("cut, nothing kept") << ellipsis << QString();
    QTest::newRow("cut by an engine, the first characters")
        << QStringLiteral("auftrag-2024") << QStringLiteral("auftrag-2024-42");
    QTest::newRow("cut by an engine, one character too few") << QStringLiteral("auftrag-202") << QString();
    QTest::newRow("uncut beginning, too short") << QStringLiteral("auftrag-4") << QString();
    QTest::newRow("longer than a relayed id") << QStringLiteral("auftrag-2024-421") << QString();
    QTest::newRow("released id") << QStringLiteral("fertig-2024-0001") << QString();
    QTest::newRow("released id, its beginning") << QStringLiteral("fertig-2024-") << QString();
}

void TestTextSlots::relayedIdsAreKnownAlsoWhenCut()
{
    QFETCH(QString, cameBack);
    QFETCH(QString, relayed);
    StoreFixture f;
    const std::shared_ptr<void> first = f.textSlots().noteRelaying(QStringLiteral("a-1"));
    const std::shared_ptr<void> second = f.textSlots().noteRelaying(QStringLiteral("auftrag-2024-42"));
    const std::shared_ptr<void> third = f.textSlots().noteRelaying(QStringLiteral("bbbbbbbbbbbbb"));
    const std::shared_ptr<void> fourth = f.textSlots().noteRelaying(QStringLiteral("auftrag-42"));
    f.textSlots().noteRelaying(QStringLiteral("fertig-2024-0001")).reset();
    QCOMPARE(f.textSlots().relayedFor(cameBack).value_or(QString()), relayed);
}

TESSRO_TEST_GUILESS_MAIN(TestTextSlots)
} // namespace tst_textslots
#include "tst_textslots.moc"
