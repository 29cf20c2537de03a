// The mark of this process on the requests it sends on: the ids a request
// came through, well-formed ones only and the newest at most, then its own.
#include "core/platform/InstanceMark.h"

#include <QtTest>
#include "TestPrograms.h"

namespace tst_instancemark {

namespace {
QByteArray other(int n) { return QByteArray::number(0xa000000000000000ULL + quint64(n), 16); }
}  // namespace

class TestInstanceMark : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void onwardChain_data()
    {
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QByteArray>("passed");  // what comes before this process's own id
        QTest::newRow("from a client") << QString() << QByteArray();
        QTest::newRow("through two") << QString::fromLatin1(other(1) + "," + other(2))
                                     << other(1) + ", " + other(2) + ", ";
        QTest::newRow("upper case and spaces") << QString::fromLatin1("  " + other(3).toUpper() + " ")
                                               << other(3) + ", ";
        QTest::newRow("malformed ids dropped") << QString::fromLatin1("x, 123, " + other(4) + "0, " + other(5) + ", <script>")
                                               << other(5) + ", ";
        QByteArray many;
        QByteArray kept;
        for (int i = 0; i < 20; ++i) {
            many += other(i) + ",";
            if (i >= 20 - (InstanceMark::maxPassed - 1))
                kept += other(i) + ", ";
        }
        QTest::newRow("a long chain keeps its newest") << QString::fromLatin1(many) << kept;
    }
    void onwardChain()
    {
        QFETCH(QString, incoming);
        QFETCH(QByteArray, passed);
        QCOMPARE(InstanceMark::onward(incoming), passed + InstanceMark::id());
        QVERIFY(!InstanceMark::cameBack(incoming));
        QVERIFY(InstanceMark::cameBack(QString::fromLatin1(InstanceMark::onward(incoming))));
    }

    void ownIdIsMadeOnce()
    {
        const QByteArray id = InstanceMark::id();
        QCOMPARE(id.size(), 16);
        QCOMPARE(InstanceMark::id(), id);
        QVERIFY(InstanceMark::cameBack(QString::fromLatin1(id.toUpper())));
        QVERIFY(!InstanceMark::cameBack(QString::fromLatin1(id.left(15))));
        // Seen again on its way back, it is not passed twice.
        QCOMPARE(InstanceMark::onward(QString::fromLatin1(other(1) + ", " + id)), other(1) + ", " + id);
    }

    // An id this Tessro sent on is known by its mark, also behind the marks
    // of Tessros in between; a client's plain id, or one that only looks
    // marked, never is.
    void ownMarkedIDs_data()
    {
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QString>("own");  // "-": none
        const QString mark = QString::fromLatin1(InstanceMark::id());
        const QString between = QString::fromLatin1(other(1));
        QTest::newRow("as sent on") << QString::fromUtf8(InstanceMark::markedRequestID(QStringLiteral("order-42")))
                                    << "order-42";
        QTest::newRow("behind another Tessro's mark") << between + u'~' + mark + QStringLiteral("~a~b") << "a~b";
        QTest::newRow("the client's plain id") << "order-42" << "-";
        QTest::newRow("another Tessro's mark only") << between + QStringLiteral("~order-42") << "-";
        QTest::newRow("the mark in capitals") << mark.toUpper() + QStringLiteral("~order-42") << "-";
        QTest::newRow("the mark after the id") << QStringLiteral("order-42~") + mark + QStringLiteral("~x") << "-";
        QTest::newRow("the mark alone") << mark + u'~' << "";
        QString fifteen;
        for (int i = 0; i < InstanceMark::maxPassed - 1; ++i)
            fifteen += QString::fromLatin1(other(i)) + u'~';
        QTest::newRow("behind the most marks passed on") << fifteen + mark + QStringLiteral("~x") << "x";
        QTest::newRow("behind more marks than are passed on")
            << fifteen + QString::fromLatin1(other(20)) + u'~' + mark + QStringLiteral("~x") << "-";
    }
    void ownMarkedIDs()
    {
        QFETCH(QString, incoming);
        QFETCH(QString, own);
        QCOMPARE(InstanceMark::ownMarkedID(incoming).value_or(QStringLiteral("-")), own);
    }
};

TESSRO_TEST_GUILESS_MAIN(TestInstanceMark)
} // namespace tst_instancemark
#include "tst_instancemark.moc"
