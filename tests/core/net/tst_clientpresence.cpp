/*
 * Checks ClientPresence's departure callbacks. whenGone registers a callback and returns a shared
 * holder that keeps the subscription alive. markGone runs the callbacks still held, once each and
 * in the order they were registered. After markGone, whenGone runs its callback at once and
 * returns an empty holder. The tests also show that dropping a holder before markGone silences its
 * callback, and that a holder may be released after the presence is destroyed.
 */
#include "core/net/ClientPresence.h"

#include <QtTest>
#include "TestPrograms.h"

namespace tst_clientpresence {

class TestClientPresence : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void callbacksRunOnceInOrder();
    void droppedHolderEndsItsSubscription();
    void callbackDroppingALaterHolderStillLetsItRun();
    void holderMayOutliveThePresence();
};

void TestClientPresence::callbacksRunOnceInOrder()
{
    auto presence = std::make_shared<ClientPresence>();
    QStringList ran;
    const auto first = presence->whenGone([&] { ran << "first"; });
    const auto second = presence->whenGone([&] { ran << "second"; });
    QVERIFY(!presence->isGone());
    presence->markGone();
    // A second markGone runs nothing, so each name appears only once below.
    presence->markGone();
    QVERIFY(presence->isGone());
    QCOMPARE(ran, QStringList({"first", "second"}));
    // Once gone, a new subscription runs at once and holds nothing.
    const auto late = presence->whenGone([&] { ran << "late"; });
    QVERIFY(!late);
    QCOMPARE(ran, QStringList({"first", "second", "late"}));
}

void TestClientPresence::droppedHolderEndsItsSubscription()
{
    auto presence = std::make_shared<ClientPresence>();
    QStringList ran;
    auto first = presence->whenGone([&] { ran << "first"; });
    auto middle = presence->whenGone([&] { ran << "middle"; });
    auto last = presence->whenGone([&] { ran << "last"; });
    // Holders are dropped out of order (middle before first), so removal must work at any
    // position. The subscription taken afterwards still runs.
    middle.reset();
    first.reset();
    const auto after = presence->whenGone([&] { ran << "after"; });
    presence->markGone();
    QCOMPARE(ran, QStringList({"last", "after"}));
}

void TestClientPresence::callbackDroppingALaterHolderStillLetsItRun()
{
    // Everything subscribed when the client goes is told, even when an
    // earlier callback lets go of a later one's holder.
    auto presence = std::make_shared<ClientPresence>();
    QStringList ran;
    std::shared_ptr<void> second;
    const auto first = presence->whenGone([&] {
        ran << "first";
        // Runs while markGone is calling callbacks, yet "second" must still be told.
        second.reset();
    });
    second = presence->whenGone([&] { ran << "second"; });
    presence->markGone();
    QCOMPARE(ran, QStringList({"first", "second"}));
}

void TestClientPresence::holderMayOutliveThePresence()
{
    bool ran = false;
    std::shared_ptr<void> holder;
    {
        auto presence = std::make_shared<ClientPresence>();
        holder = presence->whenGone([&] { ran = true; });
    }
    // Releasing the holder after the presence is gone must neither fail nor run the callback.
    holder.reset();
    QVERIFY(!ran);
}

TESSRO_TEST_GUILESS_MAIN(TestClientPresence)
} // namespace tst_clientpresence
#include "tst_clientpresence.moc"
