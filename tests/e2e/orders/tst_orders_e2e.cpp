// Orders end to end: the application object with its store, HTTP server,
// window and the Bild page as shipped; a client's request on the image route to a slow
// remote image service makes a running order, which the side list deletes;
// and the real binary opening a job file with a loop.
#include "Screenshots.h"
#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"

#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/platform/UserDefaults.h"
#include "core/service/JobFileWrites.h"
#include "core/service/JobStore.h"
#include "ui/app/ContentView.h"
#include "ui/app/MainWindow.h"
#include "ui/app/TessroApp.h"
#include "core/service/ServiceHost.h"
#include "CompleteSetup.h"
#include "ui/pages/image/ImageOccasion.h"
#include "ui/pages/image/ImageOrderView.h"
#include "ui/pages/orders/OrdersPanel.h"
#include "ui/widgets/Stage.h"
#include "ui/widgets/VersionStateView.h"
#include "ui/widgets/SymbolButton.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>
#include "TestFiles.h"
#include "TestPrograms.h"
#include "UiScriptRun.h"

namespace tst_orders_e2e {

using json = nlohmann::ordered_json;

namespace {

// Bearer key of the client seeded under the name Skript. The image request sends it, and the side
// list line is expected to end with "von Skript", so the order is credited to that client.
const QByteArray clientKey = "tsr_ordersE2EKey00001";
// The alert text expected word for word when the order is deleted while a version is still being
// generated.
const QString refusal = QStringLiteral("Eine Version dieses Auftrags wird gerade erzeugt. Der Auftrag lässt sich erst danach löschen.");

// Builds a 16 by 12 PNG of one colour in memory. Its base64 form is the image the fake remote
// service answers with, so the job can finish and leave a file on disk.
QByteArray png()
{
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Looks up a message box button by its visible text and returns null when none matches. The
// callers click the result straight away, so these texts must match the labels the UI sets.
QAbstractButton *buttonNamed(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons())
        if (button->text() == text)
            return button;
    return nullptr;
}

// The settings of a user who finished the first run and works on the Bild page.
void seedUser(const TestEnv &env, quint16 port)
{
    // Port, window at launch, start page and finished onboarding are seeded together, so the app
    // opens straight onto the Bild page with its server on the given port.
    env.seedSettings({{"server.port", port}, {"ui.openWindowAtLaunch", true}, {"ui.page", "image"},
                      {"onboarding.done", true}});
    // Stores the role list as Settings reports it at this point, before the remaining setup is
    // laid out.
    Settings::saveRoles(Settings::roles());
    // Nothing left to set up, so no setup page takes the window's place.
    CompleteSetup::lay();
}

} // namespace

// Two tests drive a TessroApp inside this process, and one starts the tessro binary through
// TessroProcess. Each test makes its own TestEnv, so settings, client lists and job files do not
// carry over from one test to the next.
class TestOrdersE2E : public QObject {
    Q_OBJECT

private slots:
    // The order has to be running when the first deletion is tried, and finished when the second
    // one is. The delayed fake answer provides both states in turn, and the reply to the client's
    // request marks the switch.
    void deletingFromTheSideList()
    {
        TestEnv env;
        FakeEngineServer service;
        QVERIFY(service.listen());
        FakeEngineServer::Answer slow = FakeEngineServer::Answer::json(
            {{"data", json::array({{{"b64_json", png().toBase64().toStdString()}}})}});
        // The 4000 ms delay keeps the job in the running state while the panel, the page and the
        // refused deletion are checked. Without it the order could finish before the first click,
        // and deletion would succeed.
        slow.delayMs = 4000;
        service.setAnswer("POST", "/v1/images/generations", slow);
        // The app's own server listens on this port, and the client request below is sent to it.
        const quint16 port = freePort();
        seedUser(env, port);
        const json clients = json::array({{{"id", "7A1C2A3B-0000-4000-8000-0000000000BB"}, {"name", "Skript"},
                                           {"key", clientKey.toStdString()}}});
        // The client list is stored as JSON text under server.clients. Its key is the one the
        // request's Authorization header carries.
        UserDefaults::set(QStringLiteral("server.clients"), QByteArray::fromStdString(clients.dump()));
        Engine cloud;
        cloud.id = QStringLiteral("wolke");
        cloud.name = QStringLiteral("Wolke");
        cloud.kind = EngineKind::cloud;
        cloud.baseURL = service.baseUrl();
        cloud.key = QStringLiteral("sk-test");
        // Offers the cloud engine for the image occasion, so the image-generate role below may
        // point at it.
        cloud.manualOccasions = QList<Occasion>{Occasion::image};
        Settings::saveEngines(Settings::engines() + QList<Engine>{cloud});
        QList<Role> roles = Settings::roles();
        // Only the image-generate role is redirected to the cloud engine with model gpt-image-1.
        // Every other role is saved back unchanged.
        for (Role &role : roles)
            if (role.name == QStringLiteral("image-generate")) {
                role.engine = QStringLiteral("wolke");
                role.model = QStringLiteral("gpt-image-1");
            }
        Settings::saveRoles(roles);

        AppCore::Options options;
        options.endLeftovers = false;
        options.listenLocalOnly = true;
        TessroApp app(options);
        app.launch();
        QVERIFY(app.mainWindow());
        QVERIFY(QTest::qWaitForWindowExposed(app.mainWindow()));
        JobStore *store = app.store();
        // The server starts asynchronously after launch. The test waits up to 30 s for the host to
        // report running before it sends any request.
        QTRY_VERIFY_WITH_TIMEOUT(app.core()->host()->serverState().kind == ServiceHost::ServerState::Case::running, 30000);

        // A client asks the image route; the slow remote service makes the order run.
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/v1/images/generations").arg(port)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("Authorization", "Bearer " + clientKey);
        // The transfer timeout of 60 s is well above the fake service's 4 s delay, so Qt does not
        // abort the request while the order runs.
        request.setTransferTimeout(60000);
        // The reply is kept until the end: its finished state marks when the job is done, and its
        // status must be 200.
        std::unique_ptr<QNetworkReply> reply(network.post(
            request, QByteArray::fromStdString(json{{"prompt", "Ein Leuchtturm im Sturm"}, {"size", "256x256"}}.dump())));
        // Exactly one job appears from the single request, and its id is the order every later
        // check refers to.
        QTRY_COMPARE_WITH_TIMEOUT(store->jobs().size(), qsizetype(1), 10000);
        const QUuid order = store->jobs().first().id;
        QTRY_COMPARE_WITH_TIMEOUT(store->findJob(order)->state.kind, Job::State::Case::running, 10000);
        const QString jobsFile = JobStore::jobsFilePath();
        // Snapshot of the job file on disk. The refused deletion must leave it byte for byte the
        // same.
        const QByteArray before = readFile(jobsFile);

        auto *panel = app.mainWindow()->findChild<OrdersPanel *>();
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(panel->rowWidget(order), 30000);
        // The second shown line combines prompt, order number 0001, running version 1 and the
        // client's name, separated as the panel renders them.
        QCOMPARE(panel->shownLines().at(1),
                 QStringLiteral("Ein Leuchtturm im Sturm | Auftrag 0001 · Version 1 läuft … · von Skript"));
        app.mainWindow()->resize(1400, 900);
        auto *page = qobject_cast<ImageOccasion *>(app.mainWindow()->content()->pageWidget(Page::image));
        QVERIFY(page);
        // The page builds its order view and stage on its own timing, so the test waits until the
        // stage is visible before it reads the view's order and state text.
        QTRY_VERIFY_WITH_TIMEOUT(page->orderView() && page->orderView()->stage() && page->orderView()->stage()->isVisible(), 30000);
        QCOMPARE(page->orderView()->orderID(), order);
        QCOMPARE(page->orderView()->stateView()->textLabel()->text(), QStringLiteral("Version 1 wird erzeugt …"));
        // A screenshot is taken only when asked for. Waiting for idle first lets pending work
        // settle before the window is grabbed into the test binary's folder.
        if (Screenshots::wanted()) {
            QVERIFY(waitForIdle());
            QVERIFY(app.mainWindow()->grab().save(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("orders-window.png")));
        }
        QVERIFY(panel->rowDeleteButton());
        // First deletion, made while version 1 is still being generated. The confirmation box must
        // appear before any refusal.
        QTest::mouseClick(panel->rowDeleteButton(), Qt::LeftButton);
        QVERIFY(panel->confirmation());
        // Confirming is what reaches the store. The store refuses the request, and the content
        // view shows its error alert with the refusal text.
        buttonNamed(panel->confirmation(), QStringLiteral("Auftrag und alle Versionen löschen"))->click();
        QMessageBox *alert = app.mainWindow()->content()->errorAlert();
        QTRY_VERIFY_WITH_TIMEOUT(alert && alert->isVisible(), 30000);
        QCOMPARE(alert->text(), refusal);
        // The refusal must touch neither the file on disk nor the in-memory job.
        QCOMPARE(readFile(jobsFile), before);
        QVERIFY(store->findJob(order));
        buttonNamed(alert, QStringLiteral("OK"))->click();
        // Dismissing the alert has to clear the store's error message, or a later error would find
        // the old one still set.
        QTRY_VERIFY_WITH_TIMEOUT(!store->errorMessage(), 30000);

        // Once the job has finished, the order goes with its files.
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 30000);
        // A 200 means the image service's delayed answer came through, so the job now holds a
        // finished state and a file URL.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(store->findJob(order)->state.kind, Job::State::Case::finished);
        const Job finished = *store->findJob(order);
        // The image file lies in a version folder, which lies in an order folder. Both folders are
        // derived here because both must be gone after deletion.
        const QString file = finished.fileURL->toLocalFile();
        const QString versionFolder = QFileInfo(file).absolutePath();
        const QString orderFolder = QFileInfo(versionFolder).absolutePath();
        QVERIFY(QFileInfo::exists(file));
        // Second deletion, now of a finished order. No refusal alert is expected this time.
        QTRY_VERIFY_WITH_TIMEOUT(panel->rowDeleteButton(), 30000);
        QTest::mouseClick(panel->rowDeleteButton(), Qt::LeftButton);
        buttonNamed(panel->confirmation(), QStringLiteral("Auftrag und alle Versionen löschen"))->click();
        // The store drops the job as soon as deletion is confirmed, while the files on disk wait
        // for the job file write.
        QVERIFY(!store->findJob(order));
        // The files go once the job file without the order is written.
        waitForJobWrites(*store);
        // Both the version folder and its parent order folder must have been removed.
        QVERIFY(!QFileInfo::exists(versionFolder));
        QVERIFY(!QFileInfo::exists(orderFolder));
        // With its only order deleted, the job file holds an empty JSON array.
        const json saved = json::parse(readFile(jobsFile).toStdString());
        QVERIFY(saved.is_array() && saved.empty());
        // Once the list is empty, the panel shows its placeholder line.
        QTRY_COMPARE_WITH_TIMEOUT(panel->shownLines(), QStringList{QStringLiteral("Noch keine Aufträge.")}, 30000);
    }

    // A job file whose regenerated versions name each other opens on the
    // Bild page: the window is built and the server keeps answering.
    void loopOpensInTheBinary()
    {
        TestEnv env;
        const quint16 port = freePort();
        seedUser(env, port);
        // Two uppercase UUIDs without braces. Each job names the other in basedOn, and both belong
        // to family a, so the versions refer to each other in a loop.
        const std::string a = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        const std::string b = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        // Builds one finished image job. The version number also serves as the job number, and
        // receivedAt grows with the version, so version 2 is the later one.
        auto job = [&](const std::string &id, const std::string &basedOn, int version) {
            return json{{"id", id},           {"number", version},  {"prompt", "a loop"},  {"width", 8},
                        {"height", 8},        {"steps", 4},         {"guidance", 1},       {"client", "Tessro"},
                        {"family", a},        {"version", version}, {"basedOn", basedOn},  {"regenerated", true},
                        {"receivedAt", 762532530.0 + version},      {"kind", "image"},     {"orderNumber", 1},
                        {"state", {{"finished", json::object()}}}};
        };
        // The data folder may not exist yet. The binary is expected to read jobs.json from it when
        // it starts.
        QDir().mkpath(env.dataFolder());
        QFile file(env.dataFolder() + QStringLiteral("/jobs.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Both looping jobs are written as one pretty-printed array before the binary starts.
        file.write(QByteArray::fromStdString(json::array({job(a, b, 1), job(b, a, 2)}).dump(2)));
        file.close();

        // The window's script runs once the window is built; the server answers before and after.
        QTemporaryFile script;
        QVERIFY(script.open());
        // One step: find the text Bild in the window. The binary prints "ui-script: end" when the
        // script has run.
        script.write("find Bild\n");
        script.flush();
        qputenv("TESSRO_UI_SCRIPT", script.fileName().toUtf8());
        TessroProcess tessro(env);
        const bool started = tessro.start(port);
        // The variable is cleared before QVERIFY2, because a failed start returns from the test
        // and would otherwise leave it set for later tests in this process.
        qunsetenv("TESSRO_UI_SCRIPT");
        QVERIFY2(started, tessro.output().constData());
        // The server must answer before the window script has finished and again after it, so
        // handling the loop does not block it.
        QCOMPARE(httpRequest(port, "GET", "/health", {}, {}, 3000).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(tessro.output().contains("ui-script: end"), 30000);
        QCOMPARE(httpRequest(port, "GET", "/health", {}, {}, 3000).status, 200);
        // The binary must still be running after its window was built on the looping jobs.
        QCOMPARE(tessro.process().state(), QProcess::Running);
        QVERIFY(tessro.terminate());
        const json kept = json::parse(readFile(env.dataFolder() + QStringLiteral("/jobs.json")).toStdString());
        // After termination, both jobs remain in the file, so opening the loop dropped neither of
        // them.
        QCOMPARE(kept.size(), size_t(2));
    }

    // A client's prompt of a megabyte on one line: the Bild page shows its
    // start with a note and the server keeps answering; the job file keeps
    // the whole prompt.
    void megabytePromptShowsCutAndTheServerAnswers()
    {
        TestEnv env;
        const quint16 port = freePort();
        seedUser(env, port);
        const json clients = json::array({{{"id", "7A1C2A3B-0000-4000-8000-0000000000BC"}, {"name", "Skript"},
                                           {"key", clientKey.toStdString()}}});
        UserDefaults::set(QStringLiteral("server.clients"), QByteArray::fromStdString(clients.dump()));
        // Images come from a service here (it does not answer: the order stays, failed).
        const json engines = json::array({{{"id", "wolke"}, {"name", "Wolke"}, {"kind", "cloud"},
                                           {"baseURL", QStringLiteral("http://127.0.0.1:%1/v1").arg(freePort()).toStdString()},
                                           {"manualOccasions", json::array({"image"})}}});
        const json roles = json::array({{{"id", "7A1C2A3B-0000-4000-8000-0000000000BD"}, {"name", "image-generate"},
                                         {"occasion", "image"}, {"engine", "wolke"}, {"model", "bild"}}});
        UserDefaults::set(QStringLiteral("engines"), QByteArray::fromStdString(engines.dump()));
        UserDefaults::set(QStringLiteral("roles"), QByteArray::fromStdString(roles.dump()));
        UserDefaults::set(QStringLiteral("roles.migrated.2"), true);
        UserDefaults::set(QStringLiteral("roles.migrated.3"), true);
        // One megabyte of a single character with no line break. The notes below give its length
        // as 1.048.576, written with German digit grouping.
        const std::string prompt(1024 * 1024, 'x');

        // The first note is the one shown on the page. After the click on the model prompt, a
        // second note adds that the text is too long to edit. Both say that copying takes the
        // whole text.
        const QStringList steps{
            QStringLiteral("find Gekürzt: 1.048.576 Zeichen, „Kopieren“ nimmt den ganzen Text."),
            QStringLiteral("click Prompt an das Bildmodell (Englisch)"),
            QStringLiteral("find Gekürzt: 1.048.576 Zeichen, zu lang zum Bearbeiten; „Kopieren“ nimmt den ganzen Text."),
        };
        UiScriptRun::run(env, port, steps, 60000, [&] {
            const HttpExchange answer = httpRequest(
                port, "POST", "/v1/images/generations",
                QByteArray::fromStdString(json{{"prompt", prompt}, {"size", "256x256"}}.dump()),
                {{"Authorization", "Bearer " + clientKey}, {"Content-Type", "application/json"},
                 {"Prefer", "respond-async"}},
                30000);
            QCOMPARE(answer.status, 202);
            // Asked while the page takes the new order in.
            QCOMPARE(httpRequest(port, "GET", "/health", {}, {}, 10000).status, 200);
        });
        // A failing QCOMPARE inside the lambda returns only from the lambda, so the test checks
        // its own failure state here before it reads the job file.
        if (QTest::currentTestFailed())
            return;
        const json kept = json::parse(readFile(env.dataFolder() + QStringLiteral("/jobs.json")).toStdString());
        QCOMPARE(kept.size(), size_t(1));
        // The stored prompt must be the full megabyte, not the shortened text the page shows.
        QCOMPARE(kept.at(0).at("prompt").get<std::string>(), prompt);
    }
};

TESSRO_TEST_MAIN(TestOrdersE2E)
} // namespace tst_orders_e2e
#include "tst_orders_e2e.moc"
