// The window's one form of numbers and dates: German whatever the system's
// locale, and the texts of the panels that are built from it.
#include "ui/pages/admin/LogPageModel.h"
#include "ui/pages/apidocs/ApiGroupRow.h"
#include "ui/widgets/WindowFormat.h"
#include "core/gateway/ApiCallText.h"
#include "core/monitor/MonitorTexts.h"
#include "core/service/LogEntry.h"

#include <QtTest>
#include "TestPrograms.h"

namespace tst_windowformat {

class TestWindowFormat : public QObject {
    Q_OBJECT

private slots:
    // An English system must not turn the window's numbers and dates English.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale::system()); }

    void numbers_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("one place") << 4.14 << 1 << "4,1";
        QTest::newRow("no group marks") << 12345.67 << 1 << "12345,7";
        QTest::newRow("whole") << 59.6 << 0 << "60";
        QTest::newRow("minus nothing") << -0.04 << 1 << "0,0";
        QTest::newRow("not finite") << qQNaN() << 1 << "–";
    }
    void numbers()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(WindowFormat::decimal(value, decimals), text);
    }

    void dates()
    {
        const QDateTime at(QDate(2026, 12, 10), QTime(16, 3, 7));
        QCOMPARE(WindowFormat::timeOfDay(at), QStringLiteral("16:03:07"));
        QCOMPARE(WindowFormat::dayMonth(at.date()), QStringLiteral("10. Dezember"));
        QCOMPARE(WindowFormat::orderDate(at, at.addSecs(60)), QStringLiteral("16:03"));
        QCOMPARE(WindowFormat::skeleton(at, QStringLiteral("ddMMjm")), QStringLiteral("10.12., 16:03"));
    }

    // The panels' figures come in the same form as the order pages', but for
    // the figures of the traffic panel's client rows and the monitor's
    // gigabytes, which keep the point.
    void panelFigures()
    {
        QCOMPARE(WindowFormat::seconds(4.1), QStringLiteral("4,1 s"));
        QCOMPARE(ApiCallText::perMinute(4), QStringLiteral("0.4"));
        QCOMPARE(MonitorTexts::gigabytes(1.9 * 1073741824.0), QStringLiteral("1.9 GB"));
        ApiGroup group;
        group.computeTotal = 8.2;
        group.computeCount = 2;
        QCOMPARE(ApiGroupRow::meanText(group), QStringLiteral("4.1 s"));
        LogEntry entry;
        entry.duration = 4.1;
        QCOMPARE(LogPageModel::durationText(entry), QStringLiteral("4,1 s"));
    }
};

TESSRO_TEST_MAIN(TestWindowFormat)
} // namespace tst_windowformat
#include "tst_windowformat.moc"
