// The real binary with its window on the "Auslastung" page and the monitor
// panel: every 10 s it asks LM Studio's `lms`, each Ollama engine and the audio
// service which models they hold, one refresh after the other, and it keeps
// running until it is told to quit; an `lms` run still waiting then ends with it.
#include "FakeEngineServer.h"
#include "CompleteSetup.h"
#include "TessroProcess.h"
#include "TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <csignal>
#include "TestPrograms.h"

namespace tst_monitor_e2e {

using json = nlohmann::ordered_json;

class TestMonitorE2E : public QObject {
    Q_OBJECT

private slots:
    void pollsEveryTenSecondsWithThePageShown()
    {
        TestEnv env;
        const quint16 port = freePort();
        QElapsedTimer clock;
        clock.start();

        // A recording `lms` where LM Studio puts it: one line per run, with the run's arguments.
        const QString calls = env.root() + QStringLiteral("/lms-calls");
        const QString lms = env.root() + QStringLiteral("/home/.lmstudio/bin/lms");
        QVERIFY(QDir().mkpath(QFileInfo(lms).path()));
        QFile script(lms);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$*\" >> '" + calls.toUtf8()
                     + "'\nprintf '%s' '[{\"displayName\":\"Qwen 3\",\"sizeBytes\":5000000000}]'\n");
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        auto lmsRuns = [&] {
            QFile f(calls);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                               : QStringList();
        };

        // Two Ollama engines and the audio service, each noting when it was asked.
        QList<qint64> ollamaA, ollamaB, audioAt;
        FakeEngineServer first, second, audio;
        QVERIFY(first.listen() && second.listen() && audio.listen());
        const json models = {{"models", json::array({{{"name", "llama3.2:3b"}, {"size", 2500000000}}})}};
        first.setAnswer("GET", "/api/ps", FakeEngineServer::Answer::json(models));
        second.setAnswer("GET", "/api/ps", FakeEngineServer::Answer::json(models, 500));
        audio.setAnswer("GET", "/health",
                        FakeEngineServer::Answer::json({{"status", "ok"}, {"active_mb", 900}, {"loaded", {{"tts", "unbekannt"}}}}));
        // Only the monitor's questions count: engine control's watch asks the Ollama engines for their models too.
        auto note = [&clock](QList<qint64> &times) {
            return [&clock, &times](const FakeEngineServer::Request &request) {
                if (request.path != "/v1/models")
                    times.append(clock.elapsed());
            };
        };
        connect(&first, &FakeEngineServer::requestReceived, this, note(ollamaA));
        connect(&second, &FakeEngineServer::requestReceived, this, note(ollamaB));
        connect(&audio, &FakeEngineServer::requestReceived, this, note(audioAt));
        qputenv("TESSRO_AUDIO_PORT", QByteArray::number(audio.port()));

        // Not the built-in "ollama" entry, which the launch drops while Ollama is not installed here.
        const json engines = json::array({
            {{"id", "ollama-wohnzimmer"}, {"name", "Ollama"}, {"kind", "ollama"}, {"baseURL", first.baseUrl().toStdString()}},
            {{"id", "ollama-2"}, {"name", "Ollama Keller"}, {"kind", "ollama"}, {"baseURL", (second.baseUrl() + "/").toStdString()}},
        });
        // Occasions are saved, so the window stays on the stored page; the monitor panel is open.
        env.seedSettings({{"server.port", port},
                          {"ui.page", "monitor"},
                          {"ui.panel", "monitor"},
                          {"onboarding.done", true},
                          {"roles", TestEnv::jsonListValue(json::array())},
                          {"engines", TestEnv::jsonListValue(engines)}});
        // Nothing left to set up, so no setup page takes the window's place.
        CompleteSetup::lay();

        TessroProcess tessro(env);
        const qint64 launched = clock.elapsed();
        QVERIFY2(tessro.start(port), tessro.output().constData());

        // The first refresh comes with the first sample, when the window's content shows.
        QTRY_VERIFY_WITH_TIMEOUT(!audioAt.isEmpty(), 15000);
        QCOMPARE(lmsRuns(), QStringList{QStringLiteral("ps --json")});
        QCOMPARE(ollamaA.size(), 1);
        QCOMPARE(ollamaB.size(), 1);
        QCOMPARE(first.requestsTo("/api/ps").size(), 1);
        QCOMPARE(second.requestsTo("/api/ps").size(), 1);  // one trailing slash dropped
        QVERIFY(ollamaA.first() <= ollamaB.first() && ollamaB.first() <= audioAt.first());

        // Ten seconds later the next one, and none in between.
        QTRY_VERIFY_WITH_TIMEOUT(audioAt.size() >= 2, 30000);
        QCOMPARE(lmsRuns().size(), 2);
        QCOMPARE(ollamaA.size(), 2);
        QCOMPARE(ollamaB.size(), 2);
        QVERIFY(audioAt.first() - launched < 15000);
        // The refreshes' pace, from the second to the third: a refresh asks its
        // sources one after the other, and the first (with the binary's start
        // beside it) took a second longer on a busy machine than the next. A
        // loaded machine may run a timer late.
        QTRY_VERIFY_WITH_TIMEOUT(audioAt.size() >= 3, 30000);
        const qint64 gap = audioAt.at(2) - audioAt.at(1);
        QVERIFY2(gap >= 9000 && gap <= 15000, qPrintable(QString::number(gap)));
        const qint64 ollamaGap = ollamaA.at(2) - ollamaA.at(1);
        QVERIFY2(ollamaGap >= 9000 && ollamaGap <= 15000, qPrintable(QString::number(ollamaGap)));
        QCOMPARE(lmsRuns().size(), 3);
        QCOMPARE(ollamaB.size(), 3);

        // Still running, still on the page it was asked to show, and it quits cleanly.
        QCOMPARE(tessro.process().state(), QProcess::Running);
        QFile settings(env.settingsFile());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const json stored = json::parse(settings.readAll().toStdString());
        QCOMPARE(stored.value("ui.page", std::string()), std::string("monitor"));
        QVERIFY(tessro.terminate());
        QCOMPARE(tessro.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(tessro.process().exitCode(), 0);
        qunsetenv("TESSRO_AUDIO_PORT");
    }

    void quitEndsAWaitingLmsRun()
    {
        TestEnv env;
        const quint16 port = freePort();
        const QString pidFile = env.root() + QStringLiteral("/lms-pid");
        const QString lms = env.root() + QStringLiteral("/home/.lmstudio/bin/lms");
        QVERIFY(QDir().mkpath(QFileInfo(lms).path()));
        QFile script(lms);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho $$ > '" + pidFile.toUtf8() + "'\nexec sleep 60\n");
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        env.seedSettings({{"server.port", port}, {"onboarding.done", true}, {"roles", TestEnv::jsonListValue(json::array())}});

        TessroProcess tessro(env);
        QVERIFY2(tessro.start(port), tessro.output().constData());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, 15000);
        QFile pidText(pidFile);
        QVERIFY(pidText.open(QIODevice::ReadOnly));
        const qint64 pid = pidText.readAll().trimmed().toLongLong();
        QVERIFY(pid > 0);
        auto alive = [pid] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                return false;
            const QByteArray line = stat.readAll();
            const qsizetype close = line.lastIndexOf(')');
            return close > 0 && line.mid(close + 2, 1) != "Z";  // a zombie has ended
        };
        QVERIFY(alive());

        QVERIFY(tessro.terminate());
        QCOMPARE(tessro.process().exitCode(), 0);
        const bool ended = QTest::qWaitFor([&] { return !alive(); }, 3000);
        if (!ended)
            ::kill(pid_t(pid), SIGKILL);  // the test leaves nothing behind either
        QVERIFY(ended);
    }
};

TESSRO_TEST_GUILESS_MAIN(TestMonitorE2E)
} // namespace tst_monitor_e2e
#include "tst_monitor_e2e.moc"
