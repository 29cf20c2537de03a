/*
 * Drives the update view, its badge and the update window against a fake update server, in German
 * and English, and checks titles, visible buttons and labels for each state an update can be in.
 * Every test builds its UpdateManager through makeManager, whose hooks fix the clock, the system
 * version and the path checks and never finish a wait, so only server answers and the test's own
 * calls move the state. The states test reads its target state from a data row and reaches it by
 * checking, installing from a stalling download server and cancelling, in that order. The badge
 * and oneWindow tests need UpdateWindow::follow before the window is asked for.
 */
#include "Screenshots.h"
#include "FakeEngineServer.h"
#include "TestEnv.h"
#include "core/kit/KitLanguage.h"
#include "core/kit/UpdateManager.h"
#include "ui/kit/UpdateBadge.h"
#include "ui/kit/UpdateView.h"
#include "ui/kit/UpdateWindow.h"
#include "update-host/TestSigner.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QProgressBar>
#include <qcoro/qcorosignal.h>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBrowser>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_updateview {

using json = nlohmann::ordered_json;

// The update window on screen or hidden, or null when there is none.
static QDialog *updateWindow()
{
    // Every top-level widget is searched by object name, so a hidden window is found too; the cast
    // gives null if that widget is not a QDialog.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->objectName() == QLatin1String("updateWindow"))
            return qobject_cast<QDialog *>(top);
    return nullptr;
}

// Used as the manager's wait hook: the qint64 argument is ignored and the returned task never
// completes, so any wait the manager starts through this hook stays pending for the whole test.
static QCoro::Task<> neverEnds(qint64)
{
    QObject never;
    // The object lives in the coroutine frame and nothing can reach it to rename it, so this await
    // never resumes.
    co_await qCoro(&never, &QObject::objectNameChanged);
}

class TestUpdateView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test function and every data row, so each starts with German first and
    // English second as the app's languages.
    void init();
    void states_data();
    void states();
    void badge();
    void oneWindow();

private:
    std::unique_ptr<UpdateManager> makeManager(FakeEngineServer &server, const TestSigner &signer);
    static QString visibleButtons(UpdateView &view);
    static void shoot(QWidget &widget, const QString &name);
};

void TestUpdateView::init()
{
    KitLanguage::setAppLanguages({"de", "en"});
}

std::unique_ptr<UpdateManager> TestUpdateView::makeManager(FakeEngineServer &server, const TestSigner &signer)
{
    // The made-up AppDir path never exists; version 1.4 and build 212 are what the states test
    // expects as the installed text "1.4 (212)".
    AppDir app;
    app.path = "/nowhere/Tessro.AppDir";
    app.id = "de.tessro.app";
    app.version = "1.4";
    app.build = "212";
    app.languages = {"de", "en"};
    UpdateManager::Hooks hooks;
    hooks.wait = neverEnds;
    hooks.systemVersion = [] { return QStringLiteral("2.36"); };
    // Every path answers writable and not read-only, whatever is on disk, so the made-up path
    // passes both checks.
    hooks.writable = [](const QString &) { return true; };
    hooks.readOnly = [](const QString &) { return false; };
    // Opening links and quitting do nothing, so no test leaves the process or opens a browser.
    hooks.openUrl = [](const QUrl &) {};
    hooks.quit = [] {};
    // A fixed point in time makes any time shown by the view the same on every run.
    hooks.now = [] { return QDateTime(QDate(2025, 3, 1), QTime(12, 30), Qt::UTC); };
    // The product points at the fake server and trusts the test signer's public key, so manifests
    // signed by that same signer are the ones the tests serve.
    return std::make_unique<UpdateManager>(
        ProductConfiguration(VelmApp::tessro, "tessro", QUrl(server.baseUrl()), signer.publicKey()), app, hooks);
}

QString TestUpdateView::visibleButtons(UpdateView &view)
{
    QStringList names;
    // Only these five names are looked up, in this order, so the result follows this list, not the
    // layout; a disabled button gets " (aus)", e.g. "Später | Jetzt aktualisieren (aus)" while a
    // second check runs.
    for (const char *name : {"cancel", "later", "update", "checkAgain", "close"}) {
        auto *b = view.findChild<QPushButton *>(name);
        if (b && b->isVisibleTo(&view))
            names << b->text() + (b->isEnabled() ? "" : " (aus)");
    }
    return names.join(" | ");
}

void TestUpdateView::shoot(QWidget &widget, const QString &name)
{
    // The folder is made on every call, but a picture is written only when Screenshots::wanted()
    // is true, and a failed save fails the test.
    const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(folder);
    if (Screenshots::wanted())
        QVERIFY(widget.grab().save(folder + "/" + name + ".png"));
}

void TestUpdateView::states_data()
{
    // Each row names the language, the state to reach, the expected title and the buttons as
    // visibleButtons joins them; "availableChecking" is an offer being checked again and
    // "cancelled" a download cancelled halfway.
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("buttons");
    QTest::newRow("de idle") << "de" << "idle" << "Tessro" << "Erneut prüfen | Schließen";
    QTest::newRow("de checking") << "de" << "checking" << "Suche nach Updates …" << "Erneut prüfen (aus) | Schließen";
    QTest::newRow("de upToDate") << "de" << "upToDate" << "Tessro ist aktuell" << "Erneut prüfen | Schließen";
    QTest::newRow("de available") << "de" << "available" << "Tessro 2.0 (200) ist da" << "Später | Jetzt aktualisieren";
    QTest::newRow("de available checking") << "de" << "availableChecking" << "Tessro 2.0 (200) ist da"
                                           << "Später | Jetzt aktualisieren (aus)";
    QTest::newRow("de downloading") << "de" << "downloading" << "Tessro 2.0 (200) ist da" << "Abbrechen";
    QTest::newRow("de cancelled") << "de" << "cancelled" << "Tessro 2.0 (200) ist da" << "Später | Jetzt aktualisieren";
    QTest::newRow("de failed check") << "de" << "failed" << "Tessro" << "Erneut prüfen | Schließen";
    QTest::newRow("en idle") << "en" << "idle" << "Tessro" << "Check again | Close";
    QTest::newRow("en upToDate") << "en" << "upToDate" << "Tessro is up to date" << "Check again | Close";
    QTest::newRow("en available") << "en" << "available" << "Tessro 2.0 (200) is available" << "Later | Update now";
    QTest::newRow("en downloading") << "en" << "downloading" << "Tessro 2.0 (200) is available" << "Cancel";
    QTest::newRow("en failed check") << "en" << "failed" << "Tessro" << "Check again | Close";
}

void TestUpdateView::states()
{
    QFETCH(QString, language);
    QFETCH(QString, state);
    QFETCH(QString, title);
    QFETCH(QString, buttons);
    // "de" maps to de_DE, any other language to en_GB; the locale decides which texts the view
    // shows.
    QLocale::setDefault(QLocale(language == "de" ? "de_DE" : "en_GB"));
    TestEnv env;
    TestSigner signer;
    FakeEngineServer server;
    QVERIFY(server.listen());
    // A package that sends 40 % of itself, then stalls.
    QTcpServer stalling;
    QVERIFY(stalling.listen(QHostAddress::LocalHost));
    // Each accepted connection answers once a read contains the blank line that ends the request
    // headers: it promises 1000 bytes, sends 400 and then keeps the socket open, so progress stays
    // at 400 / 1000 = 0.4.
    connect(&stalling, &QTcpServer::newConnection, this, [&stalling] {
        QTcpSocket *socket = stalling.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            if (socket->readAll().contains("\r\n\r\n"))
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + QByteArray(400, 'x'));
        });
    });
    // Version 2.0, build 200 and size 1000 match the Content-Length the stalling server promises.
    json manifest = TestSigner::manifest("2.0", "200", QString("http://127.0.0.1:%1/p.tar.gz").arg(stalling.serverPort()),
                                         1000, QString(64, '0'));
    manifest["notes"] = "• Schneller beim Start\n• Neue Stimmen\n• Viele kleine Verbesserungen";
    // Only these states get an update on offer; the rest get a 404, and "failed" is answered with
    // a 500 before offer is looked at.
    const bool offer = state.startsWith("available") || state == "downloading" || state == "cancelled";
    int delay = 0;
    // The handler captures state, offer and delay by reference, so raising delay later slows only
    // the answers that follow.
    server.setHandler("GET", "/api/update/TESSRO", [&](const FakeEngineServer::Request &) {
        if (state == "failed")
            return FakeEngineServer::Answer::text(500, "kaputt");
        FakeEngineServer::Answer a = offer ? FakeEngineServer::Answer::json(
                                                 json{{"available", true}, {"manifest", signer.signJson(manifest).toStdString()}})
                                           : FakeEngineServer::Answer::text(404, "");
        a.delayMs = delay;
        return a;
    });
    auto manager = makeManager(server, signer);
    UpdateView view(manager.get());
    view.show();

    // Both checking states start a check answered after 5 s and do not await it, so the view is
    // inspected while the manager still reports checking; availableChecking first completes one
    // check so an offer is already there.
    if (state == "checking" || state == "availableChecking") {
        if (state == "availableChecking")
            QCoro::waitFor(manager->check(true));
        delay = 5000;
        manager->check(true);
        QCOMPARE(manager->state().kind, UpdateManager::State::checking);
    } else if (state != "idle") {
        // Every other state except idle awaits one full check; idle runs no check at all.
        QCoro::waitFor(manager->check(true));
    }
    if (state == "downloading" || state == "cancelled") {
        // The download goes to the stalling server; QTRY waits until the reported fraction reaches
        // 0.4, which the progress bar must show as 400.
        manager->installUpdate();
        QTRY_COMPARE(manager->state(), UpdateManager::State::downloadingAt(0.4));
        QCOMPARE(view.findChild<QProgressBar *>("progress")->value(), 400);
        QVERIFY(view.findChild<QProgressBar *>("progress")->isVisibleTo(&view));
        QCOMPARE(view.findChild<QLabel *>("progressLabel")->text(),
                 language == "de" ? QStringLiteral("Wird geladen …") : QStringLiteral("Downloading …"));
    }
    if (state == "cancelled") {
        // Cancelling through the view's own button is expected to end in the failed state with a
        // failure text; only German rows reach this branch.
        view.findChild<QPushButton *>("cancel")->click();
        QTRY_COMPARE(manager->state().kind, UpdateManager::State::failed);
        QVERIFY(view.findChild<QLabel *>("failure")->isVisibleTo(&view));
        QVERIFY(view.findChild<QLabel *>("failure")->text().startsWith("Update fehlgeschlagen: "));
    }
    if (state == "failed") {
        // The 500 answer from the update handler is expected to come back as this text in either
        // language.
        QCOMPARE(view.findChild<QLabel *>("failure")->text(),
                 language == "de"
                     ? QStringLiteral("Prüfen nicht möglich: updates.invalid antwortet nicht wie erwartet (HTTP 500).")
                     : QStringLiteral("Could not check: updates.invalid returned an unexpected answer (HTTP 500)."));
        QVERIFY(view.findChild<QLabel *>("failure")->isVisibleTo(&view));
    }

    QCOMPARE(view.findChild<QLabel *>("title")->text(), title);
    QCOMPARE(visibleButtons(view), buttons);
    QCOMPARE(view.findChild<QLabel *>("installed")->text(),
             (language == "de" ? "Installiert: " : "Installed: ") + QStringLiteral("1.4 (212)"));
    // Release notes are visible exactly in the states that have an offer.
    QCOMPARE(view.findChild<QTextBrowser *>("notes")->isVisibleTo(&view), offer);
    QCOMPARE(view.findChild<QCheckBox *>("automatic")->text(),
             language == "de" ? QStringLiteral("Automatisch nach Updates suchen")
                              : QStringLiteral("Check for updates automatically"));
    // The last-check label is visible exactly when the manager holds a last check time.
    QCOMPARE(view.findChild<QLabel *>("lastCheck")->isVisibleTo(&view), manager->lastCheck().has_value());
    QCOMPARE(view.width(), 440);
    shoot(view, QString("update-%1-%2").arg(language, state));
    // The downloading row leaves its stalled download running, so it is cancelled here before the
    // manager and the servers go away.
    if (state == "downloading")
        manager->cancelDownload();
}

void TestUpdateView::badge()
{
    QLocale::setDefault(QLocale("de_DE"));
    TestEnv env;
    TestSigner signer;
    FakeEngineServer server;
    QVERIFY(server.listen());
    server.setAnswer("GET", "/api/update/TESSRO",
                     FakeEngineServer::Answer::json(json{
                         {"available", true},
                         {"manifest", signer.signJson(TestSigner::manifest("2.0", "200", "https://x.invalid/a.tgz", 1,
                                                                           QString(64, '0')))
                                          .toStdString()}}));
    auto manager = makeManager(server, signer);
    QWidget host;
    auto *layout = new QHBoxLayout(&host);
    auto *badge = new UpdateBadge(manager.get(), &host);
    layout->addWidget(badge);
    host.show();
    // Before any check there is no offer, so the badge stays hidden.
    QVERIFY(!badge->isVisibleTo(&host));
    QCoro::waitFor(manager->check(true));
    QVERIFY(badge->isVisibleTo(&host));
    QCOMPARE(badge->text(), QStringLiteral("Update verfügbar"));
    QCOMPARE(badge->toolTip(), QStringLiteral("Tessro 2.0 (200) ist da"));
    shoot(*badge, "update-badge-de");
    // After the default locale changes, refresh() is called and the texts must come back in
    // English.
    QLocale::setDefault(QLocale("en_US"));
    badge->refresh();
    QCOMPARE(badge->text(), QStringLiteral("Update available"));
    QCOMPARE(badge->toolTip(), QStringLiteral("Tessro 2.0 (200) is available"));
    // Pressing it shows the window and checks again.
    UpdateWindow::follow(*manager);
    badge->click();
    QVERIFY(updateWindow());
    QVERIFY(updateWindow()->isVisible());
    // The state is read right after the click, before the event loop runs, so the new check must
    // already have begun; QTRY then waits for it to end with the same offer.
    QCOMPARE(manager->state().kind, UpdateManager::State::checking);
    QTRY_COMPARE(manager->state().kind, UpdateManager::State::available);
    updateWindow()->hide();
}

void TestUpdateView::oneWindow()
{
    QLocale::setDefault(QLocale("de_DE"));
    TestEnv env;
    TestSigner signer;
    FakeEngineServer server;
    QVERIFY(server.listen());
    auto manager = makeManager(server, signer);
    UpdateWindow::follow(*manager);
    // Counting top-level widgets first allows exactly one new one after showing, hiding and
    // showing again.
    const int before = int(QApplication::topLevelWidgets().size());
    manager->showWindow();
    QDialog *first = updateWindow();
    QVERIFY(first && first->isVisible());
    QCOMPARE(first->windowTitle(), QStringLiteral("Tessro – Software-Update"));
    // Return presses "Schließen": the window hides and stays.
    QTest::keyClick(first, Qt::Key_Return);
    QVERIFY(!first->isVisible());
    manager->showWindow();
    // The second request must bring back the same hidden dialog, not a new one.
    QCOMPARE(updateWindow(), first);
    QVERIFY(first->isVisible());
    QCOMPARE(int(QApplication::topLevelWidgets().size()), before + 1);
    shoot(*first, "update-window-de");
    // Destroying the manager must make the window go away; QTRY gives the event loop time for that
    // removal.
    manager.reset();
    QTRY_VERIFY(!updateWindow());
}

TESSRO_TEST_MAIN(TestUpdateView)
} // namespace tst_updateview
#include "tst_updateview.moc"
