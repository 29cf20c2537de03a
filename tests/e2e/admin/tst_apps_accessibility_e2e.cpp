// The page "Anwendungen" of the real binary, read and used from outside the
// process the way a screen reader does: Tessro runs on a virtual display of
// its own and publishes its window over AT-SPI; the test walks that tree. The
// table's cells are widgets (the name field, the key with its copy button, the
// share choice): each of them, with its text and its action, is in the tree.
#include "AccessibleDesktop.h"
#include "CompleteSetup.h"
#include "TessroProcess.h"
#include "TestEnv.h"

#include <QTest>
#include "TestPrograms.h"

namespace tst_apps_accessibility_e2e {

using json = nlohmann::ordered_json;

namespace {

const QString key = QStringLiteral("tsr_Zugang0123456789abcdefghijklmnopqrstuv");

}  // namespace

class TestAppsAccessibility : public QObject {
    Q_OBJECT

private slots:
    void tableCellsAreReachable()
    {
        TestEnv env;
        AccessibleDesktop desktop(env);
        QVERIFY2(desktop.problem().isEmpty(), qPrintable(desktop.problem()));
        const quint16 port = freePort();
        const json clients = json::array(
            {{{"id", "6F1C2A3B-0000-4000-8000-00000000000A"}, {"name", "Notizen"}, {"key", key.toStdString()}}});
        env.seedSettings({{"server.port", port},
                          {"ui.page", "apps"},
                          {"onboarding.done", true},
                          {"roles", TestEnv::jsonListValue(json::array())},
                          {"server.clients", TestEnv::jsonListValue(clients)}});
        CompleteSetup::lay();
        TessroProcess tessro(env);
        tessro.setEnvironment(desktop.environment(env.environment()));
        QVERIFY2(tessro.start(port), tessro.output().constData());

        std::optional<AccessibleNode> app;
        QTRY_VERIFY_WITH_TIMEOUT((app = desktop.application(tessro.process().processId())).has_value(), 20000);
        // The table, found by its name and role (the sidebar names the page too).
        std::optional<AccessibleNode> table;
        auto findTable = [&] { return desktop.find(*app, QStringLiteral("Anwendungen"), QStringLiteral("table")); };
        QTRY_VERIFY_WITH_TIMEOUT((table = findTable()).has_value(), 20000);

        // Every text of the row, with the column names.
        const QString hidden = QStringLiteral("Schlüssel: ") + key.left(8) + QStringLiteral("…");
        const QStringList names = desktop.names(*table);
        for (const QString &shown : {QStringLiteral("Anwendung"), QStringLiteral("Zuletzt"), QStringLiteral("Anfragen"),
                                     QStringLiteral("Anwendung: Notizen"), hidden, QStringLiteral("Schlüssel kopieren"),
                                     QStringLiteral("Zuletzt: –"), QStringLiteral("Anfragen: 0"),
                                     QStringLiteral("Rechenzeit höchstens"), QStringLiteral("100 %")})
            QVERIFY2(names.contains(shown), qPrintable(shown + QStringLiteral(" fehlt in: ") + names.join(u'|')));

        // The controls act from outside: the copy button can be pressed, and
        // pressing the key shows it whole.
        const std::optional<AccessibleNode> copy = desktop.find(*table, QStringLiteral("Schlüssel kopieren"));
        QVERIFY(copy);
        QCOMPARE(desktop.roleName(*copy), QStringLiteral("push button"));
        QVERIFY(desktop.act(*copy, QStringLiteral("Press")));
        const std::optional<AccessibleNode> shownKey = desktop.find(*table, hidden);
        QVERIFY(shownKey);
        QVERIFY(desktop.act(*shownKey, QStringLiteral("Press")));
        QTRY_COMPARE_WITH_TIMEOUT(desktop.name(*shownKey), QStringLiteral("Schlüssel: ") + key, 30000);
        // The name field holds the name as its text.
        const std::optional<AccessibleNode> name = desktop.find(*table, QStringLiteral("Anwendung: Notizen"));
        QVERIFY(name);
        QCOMPARE(desktop.text(*name), QStringLiteral("Notizen"));
        // The share choice is a combo box that reads its current choice.
        const std::optional<AccessibleNode> share = desktop.find(*table, QStringLiteral("100 %"), QStringLiteral("combo box"));
        QVERIFY(share);
        QVERIFY(tessro.terminate());
    }
};

TESSRO_TEST_GUILESS_MAIN(TestAppsAccessibility)
} // namespace tst_apps_accessibility_e2e
#include "tst_apps_accessibility_e2e.moc"
