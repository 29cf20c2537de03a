// The real binary with fresh settings, driven through its window by the test
// switch TESSRO_UI_SCRIPT: the welcome view comes first; "Selbst einrichten"
// leads to the page Einrichtungsassistent, where typing a name stores it and
// restarts the server once per new name; "Einrichten und laden" and a retry
// write their lines to the setup log, the done step stores fitting occasions,
// and "Fertig" leaves the window on the Text page. Every download goes to a
// local server that has nothing, so the installs fail at once.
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

} // namespace

class TestSetupE2E : public QObject {
    Q_OBJECT

private slots:
    void wizardFromFirstLaunchToFinished()
    {
        TestEnv env;
        FakeEngineServer nothing;  // every route answers 404
        QVERIFY(nothing.listen());
        for (const char *name : downloadSwitches)
            qputenv(name, nothing.baseUrl().toUtf8());
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});

        const QStringList steps{
            // First launch: the welcome view, found by its buttons' names.
            "find Einrichtung starten",
            "find Sicherung laden …",
            "click Selbst einrichten",
            // Then the setup page, without onboarding: no skip link.
            "find Dieser Mac",
            "missing Abbrechen – selbst einrichten",
            "type Name=Büro",
            "click Weiter",
            "click Weiter",
            "click Weiter",
            "click Weiter",
            "click Einrichten und laden",
            "click Erneut versuchen",
            "click Fertig",
        };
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
        QTRY_VERIFY_WITH_TIMEOUT(finished(), 180000);
        const QString out = QString::fromUtf8(tessro.output());
        QVERIFY2(out.contains(QStringLiteral("ui-script: end")), qPrintable(out.right(3000)));
        for (const QString &step : steps)
            QVERIFY2(out.contains(QStringLiteral("ui-script: ") + step), qPrintable(step));

        // The name: stored, announced by /health, one restart per new name (B, Bü, Bür, Büro).
        const json stored = settings(env);
        QCOMPARE(QString::fromStdString(stored.value("instance.name", std::string())), QStringLiteral("Büro"));
        const HttpExchange health = httpRequest(port, "GET", "/health");
        QCOMPARE(health.status, 200);
        QCOMPARE(QString::fromStdString(json::parse(health.body.toStdString(), nullptr, false).value("name", std::string())),
                 QStringLiteral("Büro"));
        const QStringList starts = lines(env.dataFolder() + QStringLiteral("/Logs/network.log"))
                                       .filter(QStringLiteral("Dienst: bereit auf Port %1").arg(port));
        QCOMPARE(starts.size(), 1 + 4);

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

        // The done step stored occasions; "Fertig" finished on the Text page.
        QVERIFY(stored.contains("roles"));
        QCOMPARE(stored.value("onboarding.done", false), true);
        QCOMPARE(stored.value("ui.page", std::string()), std::string("text"));

        QVERIFY(tessro.terminate());
        qunsetenv("TESSRO_UI_SCRIPT");
        for (const char *name : downloadSwitches)
            qunsetenv(name);
    }
};

QTEST_GUILESS_MAIN(TestSetupE2E)
#include "tst_setup_e2e.moc"
