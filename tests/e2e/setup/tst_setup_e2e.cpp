// The real binary driven through its window by the test switch
// TESSRO_UI_SCRIPT. With fresh settings the welcome view comes first; the
// guided setup's "Einrichten und laden" and a retry write their lines to the
// setup log, the done step stores fitting occasions, and "Fertig" marks
// onboarding done and leaves the window on the Text page. Started again with
// items still missing, Tessro opens the page Einrichtungsassistent, where
// typing a name stores it and restarts the server once per new name. Every
// download goes to a local server that has nothing, so the installs fail at once.
#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>

using json = nlohmann::ordered_json;

namespace {

QStringList lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

json settings(const TestEnv &env)
{
    QFile file(env.settingsFile());
    if (!file.open(QIODevice::ReadOnly))
        return json::object();
    const json stored = json::parse(file.readAll().toStdString(), nullptr, false);
    return stored.is_object() ? stored : json::object();
}

const char *const downloadSwitches[] = {"TESSRO_UV_DOWNLOAD_URL",     "TESSRO_FLUX_DOWNLOAD_URL",
                                        "TESSRO_MODEL_HUB",           "TESSRO_GITHUB_API",
                                        "TESSRO_RECOMMENDATIONS_URL", "TESSRO_LMSTUDIO_DOWNLOAD_URL",
                                        "TESSRO_OLLAMA_DOWNLOAD_URL"};

// Runs the binary with the steps as its script until the script ends; the
// test fails when a step cannot be done.
void runScript(const TestEnv &env, quint16 port, const QStringList &steps)
{
    QTemporaryFile script;
    QVERIFY(script.open());
    script.write(steps.join(u'\n').toUtf8());
    script.flush();
    qputenv("TESSRO_UI_SCRIPT", script.fileName().toUtf8());
    TessroProcess tessro(env);
    QVERIFY2(tessro.start(port), tessro.output().constData());
    auto finished = [&] {
        const QByteArray out = tessro.output();
        return out.contains("ui-script: end") || out.contains("ui-script: failed");
    };
    QTRY_VERIFY_WITH_TIMEOUT(finished(), 150000);
    const QString out = QString::fromUtf8(tessro.output());
    QVERIFY2(out.contains(QStringLiteral("ui-script: end")), qPrintable(out.right(3000)));
    for (const QString &step : steps)
        QVERIFY2(out.contains(QStringLiteral("ui-script: ") + step), qPrintable(step));
    QVERIFY(tessro.terminate());
    qunsetenv("TESSRO_UI_SCRIPT");
}

QStringList serverStarts(const TestEnv &env, quint16 port)
{
    return lines(env.dataFolder() + QStringLiteral("/Logs/network.log"))
        .filter(QStringLiteral("Dienst: bereit auf Port %1").arg(port));
}

} // namespace

class TestSetupE2E : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_nothing.listen());  // every route answers 404
        for (const char *name : downloadSwitches)
            qputenv(name, m_nothing.baseUrl().toUtf8());
    }
    void cleanupTestCase()
    {
        for (const char *name : downloadSwitches)
            qunsetenv(name);
    }

    void firstLaunchThenTheSetupPage()
    {
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});

        // First launch: the welcome view, found by its buttons' names, then the guided setup.
        runScript(env, port,
                  {"find Einrichtung starten", "find Sicherung laden …", "find Selbst einrichten",
                   "click Einrichtung starten", "find Abbrechen – selbst einrichten", "click Weiter", "click Weiter",
                   "click Weiter", "click Weiter", "click Einrichten und laden", "click Erneut versuchen",
                   "click Fertig"});
        if (QTest::currentTestFailed())
            return;
        json stored = settings(env);
        QCOMPARE(stored.value("onboarding.done", false), true);
        QCOMPARE(stored.value("ui.page", std::string()), std::string("text"));
        QVERIFY(stored.contains("roles"));  // none existed: the done step stored the fitting ones
        QVERIFY(!stored.contains("instance.name"));

        // The setup log: the summary line, then the retry.
        const QStringList setupLog = lines(env.dataFolder() + QStringLiteral("/Logs/setup.log"));
        // Engines ["A", "B"], the text model or "–", the model ids, no extras.
        const QString item = QStringLiteral("\"[^\"\\n]*\"");
        const QRegularExpression summary(QStringLiteral("Einrichten und laden: Engines \\[(%1(, %1)*)?\\], Textmodell [^,]+, "
                                                        "Modelle \\[(%1(, %1)*)?\\], weitere \\[\\]$")
                                             .arg(item));
        qsizetype summaryAt = -1, retryAt = -1;
        for (qsizetype i = 0; i < setupLog.size(); ++i) {
            if (summaryAt < 0 && summary.match(setupLog[i]).hasMatch())
                summaryAt = i;
            if (retryAt < 0 && setupLog[i].contains(QStringLiteral(" Erneut versucht: ")))
                retryAt = i;
        }
        QVERIFY2(summaryAt >= 0, qPrintable(setupLog.join(u'\n')));
        QVERIFY2(retryAt > summaryAt, qPrintable(setupLog.join(u'\n')));
        QCOMPARE(serverStarts(env, port).size(), 1);

        // Started again with items missing: the page Einrichtungsassistent, without onboarding.
        runScript(env, port,
                  {"find Dieser Mac", "missing Abbrechen – selbst einrichten", "missing Einrichtung starten",
                   "type Name=Büro"});
        if (QTest::currentTestFailed())
            return;
        stored = settings(env);
        QCOMPARE(QString::fromStdString(stored.value("instance.name", std::string())), QStringLiteral("Büro"));
        // One start per launch, one restart per new name: B, Bü, Bür, Büro.
        QCOMPARE(serverStarts(env, port).size(), 2 + 4);
        TessroProcess again(env);
        QVERIFY2(again.start(port), again.output().constData());
        const HttpExchange health = httpRequest(port, "GET", "/health");
        QCOMPARE(health.status, 200);
        QCOMPARE(QString::fromStdString(json::parse(health.body.toStdString(), nullptr, false).value("name", std::string())),
                 QStringLiteral("Büro"));
        QVERIFY(again.terminate());
    }

    void returnInTheAddressFieldOnlyPairsTheTypedAddress()
    {
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});
        // To the step for other computers; Return in its address field with no
        // address shows the line about it and leaves the wizard where it is.
        const QString invalid = QStringLiteral("Das ist keine Adresse – etwa 192.168.1.20 oder studio.local.");
        runScript(env, port,
                  {"click Einrichtung starten", "click Weiter", "click Weiter", "click Weiter", "type Adresse=http://",
                   "key Adresse=Return", "find " + invalid, "missing Einrichten und laden", "find Adresse"});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!settings(env).contains("onboarding.done"));
    }

private:
    FakeEngineServer m_nothing;
};

QTEST_GUILESS_MAIN(TestSetupE2E)
#include "tst_setup_e2e.moc"
