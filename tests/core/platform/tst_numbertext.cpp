// Numbers written with a point whatever the user's locale.
#include "CommaLocale.h"
#include "core/platform/NumberText.h"

#include <QtTest>
#include <cmath>
#include "TestPrograms.h"

namespace tst_numbertext {

class TestNumberText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void numbersWithAPoint()
    {
        // While CommaLocale lives, the expected texts still use a point, so the output does not
        // follow the locale.
        CommaLocale german;
        QCOMPARE(NumberText::fixed(0.7, 1), QStringLiteral("0.7"));
        // 1.125 and 37.5 are exact binary ties, and 1.12 and 38 both round them to the even digit.
        QCOMPARE(NumberText::fixed(1.125, 2), QStringLiteral("1.12"));
        QCOMPARE(NumberText::fixed(37.5, 0), QStringLiteral("38"));
        QCOMPARE(NumberText::general(0.25), QStringLiteral("0.25"));
        QCOMPARE(NumberText::general(1234567), QStringLiteral("1.23457e+06"));
        QCOMPARE(NumberText::fixed(std::nan(""), 1), QStringLiteral("nan"));
    }
};

TESSRO_TEST_GUILESS_MAIN(TestNumberText)
} // namespace tst_numbertext
#include "tst_numbertext.moc"
