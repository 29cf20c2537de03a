// The Text page end to end: the application object with its store, HTTP
// server, window and Text page. With one text slot taken by a client, a
// client at priority 50 and the page's request wait; when the slot frees,
// the page's request goes to the engine first.
#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"

#include "core/api/text/TextTester.h"
#include "core/config/Settings.h"
#include "core/platform/UserDefaults.h"
#include "core/service/JobStore.h"
#include "core/service/RequestLog.h"
#include "core/service/TextSlots.h"
#include "ui/app/ContentView.h"
#include "ui/app/MainWindow.h"
#include "ui/app/TessroApp.h"
#include "core/service/ServiceHost.h"
#include "ui/pages/text/NewTextView.h"
#include "ui/pages/text/TextOccasion.h"
#include "ui/pages/text/TextOrderView.h"
#include "ui/widgets/RecipeFooter.h"
#include "ui/widgets/RecipeTextBox.h"

#include <QFuture>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QtConcurrent>
#include "TestPrograms.h"

namespace tst_textpage_e2e {

using json = nlohmann::ordered_json;
using Answer = FakeEngineServer::Answer;

namespace {

const QByteArray clientKey = "tsr_textPageE2EKey0001";

QFuture<HttpExchange> chat(quint16 port, const char *content, const char *priority)
{
    const QByteArray body = QByteArray(R"({"model":"text-generate","messages":[{"role":"user","content":")") + content
        + R"("}]})";
    const QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", "Bearer " + clientKey},
                                                       {"X-Tessro-Priority", priority}};
    return QtConcurrent::run(clientThreads(), [=] { return httpRequest(port, "POST", "/v1/chat/completions", body, headers, 30000); });
}

QString lastUserText(const FakeEngineServer::Request &request)
{
    const json messages = request.json()["messages"];
    return QString::fromStdString(messages.back()["content"].get<std::string>());
}

} // namespace

class TestTextPageE2E : public QObject {
    Q_OBJECT

private slots:
    void pageGoesBeforeLowerClients()
    {
        TestEnv env;
        FakeEngineServer engine;
        QVERIFY(engine.listen());
        // The first request is held until the test lets it go; the others answer at once.
        int calls = 0;
        engine.setHandler("POST", "/v1/chat/completions", [&](const FakeEngineServer::Request &) {
            Answer answer = Answer::json({{"choices", {{{"message", {{"role", "assistant"}, {"content", "ok"}}}}}}});
            answer.held = ++calls == 1;
            return answer;
        });
        const quint16 port = freePort();
        const json engines = json::array({{{"id", "lm"}, {"name", "Wolke"}, {"kind", "cloud"}, {"key", "sk-test"}, {"manualOccasions", {"text"}}, {"baseURL", engine.baseUrl().toStdString()}}});
        const json roles = json::array({{{"id", "5D3E7C1A-0000-4000-8000-000000000001"}, {"name", "text-generate"},
                                         {"occasion", "text"}, {"model", "m-e2e"}, {"engine", "lm"}}});
        const json clients = json::array({{{"id", "7A1C2A3B-0000-4000-8000-0000000000CC"}, {"name", "Skript"},
                                           {"key", clientKey.toStdString()}, {"maxPriority", 50}}});
        env.seedSettings({{"server.port", port}, {"ui.openWindowAtLaunch", true}, {"ui.page", "text"},
                          {"onboarding.done", true}, {"text.concurrency", 1}, {"text.concurrencyWhileBusy", 1},
                          {"engines", TestEnv::jsonListValue(engines)}, {"roles", TestEnv::jsonListValue(roles)},
                          {"roles.migrated.2", true}, {"roles.migrated.3", true},
                          {"server.clients", TestEnv::dataValue(QByteArray::fromStdString(clients.dump()))}});

        AppCore::Options options;
        options.endLeftovers = false;
        options.listenLocalOnly = true;
        TessroApp app(options);
        app.launch();
        QVERIFY(app.mainWindow());
        TextSlots &textSlots = *app.textSlots();
        RequestLog &log = *app.requestLog();
        QTRY_VERIFY_WITH_TIMEOUT(app.core()->host()->serverState().kind == ServiceHost::ServerState::Case::running, 10000);
        app.mainWindow()->content()->setPage(Page::text);
        auto *page = qobject_cast<TextOccasion *>(app.mainWindow()->content()->pageWidget(Page::text));
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->composer(), 30000);

        // A client takes the one slot; a second client at priority 50 waits.
        QFuture<HttpExchange> first = chat(port, "erste", "50");
        QTRY_VERIFY_WITH_TIMEOUT(engine.requestsTo("/v1/chat/completions").size() == 1, 10000);
        QFuture<HttpExchange> lower = chat(port, "niedrig", "50");
        QTRY_COMPARE_WITH_TIMEOUT(textSlots.textWaiting(), 1, 10000);

        // The page's request waits too, at priority 100.
        page->composer()->promptBox()->field()->setPlainText(QStringLiteral("von der Seite"));
        QVERIFY(page->composer()->footer()->primaryButton()->isEnabled());
        page->composer()->footer()->primaryButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(textSlots.textWaiting(), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(page->orderView(), 30000);
        QCOMPARE(app.core()->textTester()->status(), QStringLiteral("wartet auf einen freien Platz …"));

        // The slot frees: the page goes first, then the waiting client.
        engine.releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(engine.requestsTo("/v1/chat/completions").size() == 3, 10000);
        QCOMPARE(lastUserText(engine.requestsTo("/v1/chat/completions")[1]), QStringLiteral("von der Seite"));
        QCOMPARE(lastUserText(engine.requestsTo("/v1/chat/completions")[2]), QStringLiteral("niedrig"));
        QTRY_VERIFY_WITH_TIMEOUT(first.isFinished() && lower.isFinished(), 10000);
        QCOMPARE(first.result().status, 200);
        QCOMPARE(lower.result().status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(!app.core()->textTester()->isRunning(), 30000);
        QCOMPARE(app.core()->textTester()->history().first().answer, QStringLiteral("ok"));
        QCOMPARE(textSlots.textActive(), 0);
        const auto tessro = std::find_if(log.log().begin(), log.log().end(),
                                         [](const LogEntry &e) { return e.client == QStringLiteral("Tessro"); });
        QVERIFY(tessro != log.log().end());
        QCOMPARE(tessro->status, 200);
    }
};

TESSRO_TEST_MAIN(TestTextPageE2E)
} // namespace tst_textpage_e2e
#include "tst_textpage_e2e.moc"
