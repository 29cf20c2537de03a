// Date texts from field templates, the file browser's name order and the
// case-insensitive search, with Europe/Berlin and a German locale pinned.
#include "GermanLocale.h"

#include "core/platform/LocaleTexts.h"

#include <QCoreApplication>
#include <QTest>
#include "TestPrograms.h"

namespace tst_localetexts {

class TestLocaleTexts : public QObject {
    Q_OBJECT

    static QDateTime berlin(int y, int m, int d, int h, int min, int s = 0)
    {
        // Qt::LocalTime makes the value mean wall-clock time in the pinned zone, so the hours
        // given are the ones expected in the texts.
        return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::LocalTime);
    }

private slots:
    void orderDates_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("text");
        // Now is 2026-03-01 12:00 (see orderDates). Any moment on that day shows only hours and
        // minutes, other days show day and month, and no year appears even for 2024.
        QTest::newRow("today at midnight") << berlin(2026, 3, 1, 0, 0) << "00:00";
        QTest::newRow("today") << berlin(2026, 3, 1, 14, 35) << "14:35";
        QTest::newRow("yesterday at 23:59") << berlin(2026, 2, 28, 23, 59) << "28.02., 23:59";
        QTest::newRow("another year") << berlin(2024, 12, 5, 9, 7) << "05.12., 09:07";
        // 23:30 UTC on 28 February is 00:30 on 1 March in Berlin, which is UTC+1 in winter, so the
        // date is converted before the day is compared and counts as today.
        QTest::newRow("given in UTC") << QDateTime(QDate(2026, 2, 28), QTime(23, 30), Qt::UTC) << "00:30";
    }
    void orderDates()
    {
        QFETCH(QDateTime, date);
        QFETCH(QString, text);
        // The reference moment is fixed here, so the rows do not depend on the day the test runs.
        QCOMPARE(LocaleTexts::orderDateText(date, berlin(2026, 3, 1, 12, 0)), text);
    }

    void skeletons()
    {
        const QDateTime date = berlin(2026, 3, 3, 14, 35, 7);
        // The skeleton "jm" asks for hour and minute in the locale's own clock: 24-hour here, and
        // 12-hour with a narrow no-break space (U+202F) before PM in the US row below.
        QCOMPARE(LocaleTexts::formatSkeleton(date, QStringLiteral("jm")), QStringLiteral("14:35"));
        // "d" gives the day without padding and "MM" the month with two digits, hence 3.03.
        QCOMPARE(LocaleTexts::formatSkeleton(date, QStringLiteral("dMMjms")), QStringLiteral("3.03., 14:35:07"));
        QCOMPARE(LocaleTexts::dayMonthText(QDate(2026, 3, 3)), QStringLiteral("3. März"));
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        QCOMPARE(LocaleTexts::formatSkeleton(date, QStringLiteral("jm"), us), QStringLiteral("2:35\u202fPM"));
        // An invalid QDateTime gives a null string rather than some placeholder text.
        QCOMPARE(LocaleTexts::formatSkeleton(QDateTime(), QStringLiteral("jm")), QString());
    }

    void names_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        // The order must be exactly -1, 0 or 1, because it is checked with QCOMPARE, and names()
        // also checks that swapping the arguments negates it.
        QTest::newRow("digits by value") << "Bild 9" << "Bild 10" << -1;
        QTest::newRow("case ignored") << "apfel" << "Birne" << -1;
        // Ä sorts with the letter A, so it comes before B rather than after Z.
        QTest::newRow("umlaut among its letter") << "Äpfel" << "Birne" << -1;
        QTest::newRow("identical") << "Bild" << "Bild" << 0;
    }
    void names()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(LocaleTexts::compareNames(a, b), order);
        QCOMPARE(LocaleTexts::compareNames(b, a), -order);
        // Texts that differ only in case still have a fixed order.
        QVERIFY(LocaleTexts::compareNames(QStringLiteral("bild"), QStringLiteral("Bild")) != 0);
    }

    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("found");
        QTest::newRow("lower finds capitalised") << "Rote Katze" << "katze" << true;
        QTest::newRow("upper finds lower") << "rote katze" << "KATZE" << true;
        QTest::newRow("umlauts by case") << "ÄPFEL" << "äpfel" << true;
        // An "a" followed by U+0308, the combining diaeresis, must match the precomposed "ä".
        QTest::newRow("decomposed equals composed") << "Ka\u0308se" << "Käse" << true;
        // Only case is ignored, so ä and a stay different letters.
        QTest::newRow("accents count") << "Käse" << "kase" << false;
        // ß against SS needs a full case fold, where one letter becomes two, so the match can
        // differ in length from the search text.
        QTest::newRow("sharp s folds") << "Straße" << "STRASSE" << true;
        QTest::newRow("not there") << "Hund" << "katze" << false;
    }
    void search()
    {
        QFETCH(QString, text);
        QFETCH(QString, search);
        QFETCH(bool, found);
        QCOMPARE(LocaleTexts::containsIgnoringCase(text, search), found);
    }
};

TESSRO_GERMAN_TEST_MAIN(TestLocaleTexts, QCoreApplication)
} // namespace tst_localetexts
#include "tst_localetexts.moc"
