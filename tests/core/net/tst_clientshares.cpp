#include "core/net/ClientShares.h"

#include <QtTest>
#include "TestPrograms.h"

namespace tst_clientshares {

// "A300 B250" as (client, count) pairs.
QList<std::pair<QString, int>> parse(const QString &text)
{
    QList<std::pair<QString, int>> pairs;
    for (const QString &item : text.split(u' ', Qt::SkipEmptyParts))
        pairs.append({item.left(1), item.mid(1).toInt()});
    return pairs;
}

class TestClientShares : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keysArrivingInTurn_data();
    void keysArrivingInTurn();
};

void TestClientShares::keysArrivingInTurn_data()
{
    QTest::addColumn<int>("places");
    QTest::addColumn<QString>("arrivals");  // each client asks for this many places, one client after the other
    QTest::addColumn<QString>("held");      // what each holds at the end

    const int table = ClientShares::placesFor(512, 384);
    QCOMPARE(table, 320);  // a crowd of keys on one address leaves 64 of its 384 to others
    // Alone, a client holds half; the next ones their equal parts with room
    // for one more; a later one takes what its share lacks from the client
    // holding the most above it, whatever the order they came in.
    QTest::newRow("three keys, the largest first") << table << "A300 B250 D200" << "A134 B106 D80";
    QTest::newRow("three keys, the largest last") << table << "D200 B250 A300" << "D134 B106 A80";
    QTest::newRow("a fourth key after three") << table << "A300 B250 D200 E40" << "A100 B100 D80 E40";
    QTest::newRow("four keys, then a fifth") << table << "A300 B250 C200 D150 E40" << "A72 B72 C72 D64 E40";
    QTest::newRow("four keys, the smallest first") << table << "D150 C200 B250 A300" << "D88 C88 B80 A64";
    QTest::newRow("within their shares nobody gives way") << table << "A50 B50 C50 D50" << "A50 B50 C50 D50";
    // A table of three: each holds one, and a fourth finds nobody above its share.
    QTest::newRow("three places") << 3 << "A1 B1 C1 D1" << "A1 B1 C1 D0";
}

// Every place asked for is a body still arriving: a client at its share
// has nothing of its own that may go and is refused; one within its share
// with the places taken gets one from the first client aboveShare names.
void TestClientShares::keysArrivingInTurn()
{
    QFETCH(int, places);
    QFETCH(QString, arrivals);
    QFETCH(QString, held);

    ClientShares shares;
    for (const auto &[client, count] : parse(arrivals)) {
        for (int i = 0; i < count; ++i) {
            switch (shares.ask(client, places)) {
            case ClientShares::Verdict::Take:
                shares.take(client);
                break;
            case ClientShares::Verdict::OwnPlace:
                break;
            case ClientShares::Verdict::OtherPlace: {
                const std::vector<QString> above = shares.aboveShare(client, places);
                if (above.empty())
                    break;
                QVERIFY(shares.holding(above.front()) > shares.shareOf(client, places));
                shares.giveBack(above.front());
                shares.take(client);
                break;
            }
            }
            QVERIFY(shares.total() <= places);
        }
    }
    QStringList got;
    for (const auto &[client, count] : parse(held))
        got << client + QString::number(shares.holding(client));
    QCOMPARE(got.join(u' '), held);
}

TESSRO_TEST_GUILESS_MAIN(TestClientShares)
} // namespace tst_clientshares
#include "tst_clientshares.moc"
