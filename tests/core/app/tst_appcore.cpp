// The application's core hands the store and the engines it made to the rooms
// that work with them (engine control, and through it the factory reset and
// the prompt writer; the Text page's tester), and none of them keeps them once
// the core has gone; what it made is wired when it is made.
#include "core/api/text/TextTester.h"
#include "core/app/AppCore.h"
#include "core/engines/control/EngineControl.h"
#include "core/engines/text/PromptWriter.h"
#include "core/service/ServiceHost.h"
#include "core/setup/SetupManager.h"

#include "FakeEngineServer.h"
#include "QuietStore.h"
#include "RecordingEngines.h"
#include "TestEnv.h"

#include <QPointer>
#include <QTest>
#include <qcoro/qcorotask.h>
#include "TestPrograms.h"

namespace tst_appcore {

namespace {

Engine engineOf(EngineKind kind, const QString &base = {})
{
    Engine engine;
    engine.id = QStringLiteral("e");
    engine.name = QStringLiteral("E");
    engine.kind = kind;
    engine.baseURL = base;
    return engine;
}

} // namespace

class TestAppCore : public QObject {
    Q_OBJECT

private slots:
    void roomsWorkWithTheCoresStore()
    {
        TestEnv env;
        FakeEngineServer server;
        QVERIFY(server.listen());
        server.setAnswer("POST", "/v1/chat/completions",
                         FakeEngineServer::Answer::json(
                             {{"choices", nlohmann::ordered_json::array({{{"message", {{"content", "fertig"}}}}})}}));
        auto state = std::make_shared<RecordingEngines::State>();
        state->imageRunning = true;
        AppCore::Options options = quietCore();
        options.engines = std::make_shared<RecordingEngines>(state);
        auto core = std::make_unique<AppCore>(std::move(options));
        QVERIFY(!core->workers());

        const QPointer<EngineControl> control = core->engineControl();
        QVERIFY(control->isRunning(engineOf(EngineKind::flux)));
        control->stopLocalEngines();
        QCOMPARE(state->calls, (QStringList{"stopAudio", "stopImage", "stopMusic", "stopText"}));

        // A request to the built-in text engine starts it through engine control first.
        const PromptWriter::TextEngineStart start = control->textEngineStart();
        const PromptWriter writer{server.baseUrl() + QStringLiteral("/v1/"), QStringLiteral("m"),
                                  engineOf(EngineKind::tessroText, server.baseUrl()), start};
        QCOMPARE(QCoro::waitFor(writer.complete(QStringLiteral("x"), QStringLiteral("s"), 0.2)), QStringLiteral("fertig"));
        QCOMPARE(state->calls.last(), QStringLiteral("ensureText"));

        // The Text page's tester tells the store what it refuses.
        core->textTester()->addAttachments({env.root() + QStringLiteral("/fehlt.png")});
        QTRY_COMPARE(core->store()->errorMessage().value_or(QString()),
                     QStringLiteral("„fehlt.png“ wird nicht angehängt (keine Datei oder größer als 64 MiB)."));

        // Engine control goes with the core; a start handed out before then does nothing.
        core.reset();
        QVERIFY(!control);
        const qsizetype calls = state->calls.size();
        QCoro::waitFor(start());
        QCOMPARE(state->calls.size(), calls);
    }

    // What the core made is wired when it is made: the host answers through
    // the dispatcher, and engine control installs the setup's Python item
    // through the setup manager the core made after it.
    void piecesAreWiredAsTheCoreMakesThem()
    {
        TestEnv env;
        AppCore::Options options = quietCore();
        options.engines = std::make_shared<RecordingEngines>(std::make_shared<RecordingEngines::State>());
        AppCore core(std::move(options));

        HttpRequest request;
        request.path = QStringLiteral("/health");
        QCOMPARE(QCoro::waitFor(ServiceHost::handleServerRequest(core.host(), request)).status, 200);
        request.path = QStringLiteral("/v1/models");
        QCOMPARE(QCoro::waitFor(ServiceHost::handleServerRequest(core.host(), request)).status, 401);

        // Installed as where it runs; uv cannot be had (nothing answers its download).
        EngineControl &control = *core.engineControl();
        control.setPlatformRuleForTesting([](EngineKind) { return true; });
        control.setRefresher([](EngineControl *, Engine) -> QCoro::Task<void> { co_return; });
        core.setupManager()->setRunsHere([](EngineKind) { return true; });
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", "/usr/bin:/bin");
        qputenv("TESSRO_UV_DOWNLOAD_URL", "http://127.0.0.1:" + QByteArray::number(freePort()) + "/uv.tar.gz");
        QCoro::waitFor(control.install(*Engine::find(QStringLiteral("mlx-audio"))));
        qputenv("PATH", path);
        qunsetenv("TESSRO_UV_DOWNLOAD_URL");
        QVERIFY2(control.errors().value(QStringLiteral("mlx-audio")).startsWith(QStringLiteral("uv ließ sich nicht laden: ")),
                 qPrintable(control.errors().value(QStringLiteral("mlx-audio"))));
        QCOMPARE(core.setupManager()->status().value(SetupManager::Item::python).kind,
                 SetupManager::Status::Case::failed);
    }
};

TESSRO_TEST_GUILESS_MAIN(TestAppCore)
} // namespace tst_appcore
#include "tst_appcore.moc"
