// Natural order without the user's locale, and numbers written with a point.
#include "CommaLocale.h"
#include "core/platform/NaturalOrder.h"
#include "core/platform/NumberText.h"

#include <QtTest>

class TestNaturalOrder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sorts_data()
    {
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("numbers by value") << QStringList{"model-10", "model-2", "model-1"}
                                          << QStringList{"model-1", "model-2", "model-10"};
        QTest::newRow("case ignored") << QStringList{"beta", "Alpha", "alpha2", "Gamma"}
                                      << QStringList{"Alpha", "alpha2", "beta", "Gamma"};
        QTest::newRow("diacritics ignored") << QStringList{"Zebra", "Äpfel", "Birne"}
                                            << QStringList{"Äpfel", "Birne", "Zebra"};
        // 10^20 exceeds the unsigned 64-bit maximum of about 1.8·10^19, so digit runs must be
        // compared without parsing them into a machine integer.
        QTest::newRow("long digit runs") << QStringList{"q99999999999999999999", "q100000000000000000000", "q7"}
                                         << QStringList{"q7", "q99999999999999999999", "q100000000000000000000"};
        // These three are equal once case is ignored but still need a stable order, and uppercase
        // comes first, as in plain code-point order.
        QTest::newRow("equal apart from case keep a fixed order") << QStringList{"abc", "ABC", "Abc"}
                                                                  << QStringList{"ABC", "Abc", "abc"};
        // 010 equals 10 by value, so it falls after 9, and against v10 the tie puts the
        // zero-padded form first.
        QTest::newRow("leading zeros") << QStringList{"v010", "v9", "v10"} << QStringList{"v9", "v010", "v10"};
        // A name that is the prefix of another comes first.
        QTest::newRow("prefix first") << QStringList{"llama-3b", "llama"} << QStringList{"llama", "llama-3b"};
    }

    void sorts()
    {
        QFETCH(QStringList, input);
        QFETCH(QStringList, sorted);
        NaturalOrder::sort(input);
        QCOMPARE(input, sorted);
    }

    // Turkish, with its dotted and dotless i, and Swedish, which puts Ö after Z, would reorder
    // these names under locale collation, so matching the first sort shows that the default locale
    // is not used.
    void sameOrderUnderAnyLocale()
    {
        QStringList plain{"Modell 10", "modell 9", "Ölmodell", "a"};
        NaturalOrder::sort(plain);
        for (const QLocale::Language language : {QLocale::German, QLocale::Turkish, QLocale::Swedish}) {
            QLocale::setDefault(QLocale(language));
            QStringList again{"Modell 10", "modell 9", "Ölmodell", "a"};
            NaturalOrder::sort(again);
            QCOMPARE(again, plain);
        }
        // The default locale is process-wide, so it is put back to C for the tests that follow.
        QLocale::setDefault(QLocale::c());
    }

    void numbersWithAPoint()
    {
        // CommaLocale lives until the end of the function, and every number must still come out
        // with a point.
        CommaLocale german;
        QCOMPARE(NumberText::fixed(0.7, 1), QStringLiteral("0.7"));
        // 1.125 and 37.5 are exact ties in binary, and the expected 1.12 and 38 both round the tie
        // to the even digit.
        QCOMPARE(NumberText::fixed(1.125, 2), QStringLiteral("1.12"));
        QCOMPARE(NumberText::fixed(37.5, 0), QStringLiteral("38"));
        QCOMPARE(NumberText::general(0.25), QStringLiteral("0.25"));
        // general() keeps six significant digits and switches to exponent form, as printf's %g
        // does.
        QCOMPARE(NumberText::general(1234567), QStringLiteral("1.23457e+06"));
        QCOMPARE(NumberText::fixed(std::nan(""), 1), QStringLiteral("nan"));
    }
};

QTEST_GUILESS_MAIN(TestNaturalOrder)
#include "tst_naturalorder.moc"
