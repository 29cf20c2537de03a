// Pairing with other computers: the model's texts and rules, its attempts
// against a fake Tessro (every failure, waiting, success, pairing again,
// leaving the view mid-way), renames, the offscreen view and the wizard's
// step, and a pairing with a second real tessro whose alert is answered by
// its test switch.
#include "ControlPieces.h"
#include "FakeEngineServer.h"
#include "Screenshots.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "core/service/JobStoreClock.h"
#include "ui/setup/PeersStep.h"
#include "ui/widgets/PeerPairingModel.h"
#include "ui/widgets/PeerPairingView.h"
#include "ui/widgets/SymbolLabel.h"
#include "ui/widgets/ViewClock.h"
#include "ui/widgets/ViewStyle.h"
#include "ui/widgets/WizardBlocks.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QDialog>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>
#include "TestPrograms.h"

namespace tst_peerpairing {

using json = nlohmann::ordered_json;
using Trailing = PeerPairingModel::Trailing;


namespace {

// Expected line for every attempt where the health probe does not answer as a Tessro, and also
// when the connection drops during /pair.
const QString unreachableText =
    QStringLiteral("Dort antwortet kein Tessro. Adresse prüfen – und ob beide Rechner sich im Netz sehen.");
// Expected line for a 403 from /pair, whether it comes from the fake server or from a real tessro
// set to refuse.
const QString deniedText = QStringLiteral(
    "Auf dem anderen Rechner wurde die Kopplung abgelehnt (oder niemand hat innerhalb von zwei Minuten geantwortet).");
const QString invalidText = QStringLiteral("Das ist keine Adresse – etwa 192.168.1.20 oder studio.local.");

// Builds a stored engine whose kind defaults to tessro, which is the kind that counts as a paired
// computer.
Engine peer(const QString &id, const QString &name, const QString &base, EngineKind kind = EngineKind::tessro)
{
    Engine e;
    e.id = id;
    e.name = name;
    e.kind = kind;
    e.baseURL = base;
    return e;
}

// Builds a discovery result; the default version "1.4" matches the version the fake server gives
// in its /pair answer.
PeerBrowser::Peer found(const QString &name, const QString &base, const QString &version = QStringLiteral("1.4"))
{
    return {name, base, version};
}

// A Tessro named "Atelier" that answers the probe and pairs; with `hold`
// its pairing answer waits for releaseHeld(), as while its user decides.
void answerAsTessro(FakeEngineServer &server, bool hold = false)
{
    // A health answer with status ok and a name is what the model's probe needs before it sends
    // POST /pair.
    server.setAnswer("GET", "/health", FakeEngineServer::Answer::json({{"status", "ok"}, {"name", "Atelier"}}));
    // The key tsr_fresh is what the tests later expect to find stored with the new or updated
    // engine.
    FakeEngineServer::Answer pair = FakeEngineServer::Answer::json({{"name", "Atelier"}, {"key", "tsr_fresh"}, {"version", "1.4"}});
    // A held answer waits for releaseHeld, so tests can inspect the waiting state while the
    // request is open.
    pair.held = hold;
    server.setAnswer("POST", "/pair", pair);
    server.setModels(json::array({{{"id", "m-1"}}}));
}


} // namespace

// init stores an empty engine list and installs a refresher that only records engine ids. Tests
// can then see which engines the check after pairing touched, without any network. cleanup removes
// any manual view clock a test installed.
class TestPeerPairing : public QObject {
    Q_OBJECT
    std::unique_ptr<ControlPieces> m_service;  // engine control with its store, made afresh for each test
    // Points into m_service; cleanup clears it before m_service is reset.
    EngineControl *m_control = nullptr;
private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_service = std::make_unique<ControlPieces>();
        m_control = &m_service->control;
        // Every test starts with no stored engines unless it saves its own.
        Settings::saveEngines({});
        m_refreshes.clear();
        // The refresher finishes at once after noting the engine id. Tests that care about
        // ordering replace it.
        m_control->setRefresher([this](EngineControl *, Engine engine) -> QCoro::Task<void> {
            m_refreshes << engine.id;
            co_return;
        });
    }
    void cleanup()
    {
        // Removes the manual clock that foundAndPaired installs, so later tests run on the normal
        // clock.
        ViewClock::install(nullptr);
        m_control = nullptr;
        m_service.reset();
        m_env.reset();
    }

    // ---- The model ----

    void statusTexts_data()
    {
        // The flags are passed in this order: searched, searching, unavailable. The unavailable
        // flag changes the text only after a search.
        QTest::addColumn<bool>("searched");
        QTest::addColumn<bool>("searching");
        QTest::addColumn<bool>("unavailable");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("button");
        QTest::newRow("never searched") << false << false << false
                                        << "Klick auf „Im Netz suchen“, um andere Rechner mit Tessro zu finden."
                                        << "Im Netz suchen";
        QTest::newRow("searching") << true << true << false << "Suche läuft …" << "Erneut suchen";
        QTest::newRow("nothing found")
            << true << false << false
            << "Kein anderes Tessro gefunden. Es muss laufen und im selben Netz sein – über ein VPN klappt die Suche meist "
               "nicht, dann die Adresse unten eingeben."
            << "Erneut suchen";
        QTest::newRow("no discovery service")
            << true << false << true
            << "Die Suche im Netz läuft auf diesem Rechner nicht: Der Avahi-Dienst antwortet nicht. Starte ihn "
               "(„sudo systemctl enable --now avahi-daemon“) und such erneut – oder gib die Adresse unten ein."
            << "Erneut suchen";
    }
    void statusTexts()
    {
        QFETCH(bool, searched);
        QFETCH(bool, searching);
        QFETCH(bool, unavailable);
        QFETCH(QString, status);
        QFETCH(QString, button);
        // The status comes from all three flags. The button title depends on searched alone, so it
        // already reads "Erneut suchen" while the first search is still running.
        QCOMPARE(PeerPairingModel::foundStatus(searched, searching, unavailable), status);
        QCOMPARE(PeerPairingModel::searchTitle(searched), button);
    }

    void rowTexts()
    {
        // The subtitle drops an http scheme but keeps https, as the two expected strings show, and
        // appends the reported version.
        QCOMPARE(PeerPairingModel::peerSubtitle(found("Atelier", "http://192.168.1.20:1235", "?")),
                 QStringLiteral("192.168.1.20:1235 · Tessro ?"));
        QCOMPARE(PeerPairingModel::peerSubtitle(found("Atelier", "https://atelier.local:1235")),
                 QStringLiteral("https://atelier.local:1235 · Tessro 1.4"));
        QCOMPARE(PeerPairingModel::waitingText("http://192.168.1.20:1235"),
                 QStringLiteral("Warte auf Bestätigung auf dem anderen Rechner (192.168.1.20:1235) …"));
        QCOMPARE(PeerPairingModel::pairedAddress(peer("a", "A", " http://192.168.1.20:1235// ")),
                 QStringLiteral("192.168.1.20:1235"));
        QCOMPARE(PeerPairingModel::addressPlaceholder(), QStringLiteral("etwa 192.168.1.20 oder studio.local"));
        QCOMPARE(PeerPairingModel::invalidAddressText(), invalidText);
    }

    // A found computer counts as paired only when a stored peer engine has
    // exactly its base, after trimming blanks and trailing slashes.
    void foundComputerIsRecognised_data()
    {
        // The match is an exact string comparison after trimming. A host name instead of the
        // address, another port or https all give the pair button, and so does an engine of
        // another kind.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<EngineKind>("kind");
        QTest::addColumn<Trailing>("trailing");
        QTest::newRow("same base") << "http://192.168.1.20:1235" << EngineKind::tessro << Trailing::paired;
        QTest::newRow("trailing slash") << "http://192.168.1.20:1235/" << EngineKind::tessro << Trailing::paired;
        QTest::newRow("blanks and tab") << " \thttp://192.168.1.20:1235 " << EngineKind::tessro << Trailing::paired;
        QTest::newRow("host name") << "http://atelier.local:1235" << EngineKind::tessro << Trailing::pairButton;
        QTest::newRow("other port") << "http://192.168.1.20:1236" << EngineKind::tessro << Trailing::pairButton;
        QTest::newRow("https") << "https://192.168.1.20:1235" << EngineKind::tessro << Trailing::pairButton;
        QTest::newRow("not a peer engine") << "http://192.168.1.20:1235" << EngineKind::lmStudio << Trailing::pairButton;
    }
    void foundComputerIsRecognised()
    {
        QFETCH(QString, stored);
        QFETCH(EngineKind, kind);
        QFETCH(Trailing, trailing);
        // The engine is stored before the model is built, so the model sees it from the start.
        Settings::saveEngines({peer("atelier", "Atelier", stored, kind)});
        PeerPairingModel model(m_control, [] {});
        QCOMPARE(model.trailing(found("Atelier", "http://192.168.1.20:1235")), trailing);
        // paired() lists tessro-kind engines only; the LM Studio row leaves it empty.
        QCOMPARE(model.paired().size(), kind == EngineKind::tessro ? 1 : 0);
    }

    void typedAddressThatIsNone_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("buttonEnabled");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks and tab") << "  \t " << false;
        QTest::newRow("scheme only") << "http://" << true;
        QTest::newRow("other scheme") << "ftp://studio.local" << true;
    }
    void typedAddressThatIsNone()
    {
        QFETCH(QString, typed);
        QFETCH(bool, buttonEnabled);
        int changes = 0;
        PeerPairingModel model(m_control, [&] { ++changes; });
        model.setAddress(typed);
        QCOMPARE(model.canPairTyped(), buttonEnabled);
        // QCoro::waitFor runs the event loop until the attempt's coroutine completes.
        QCoro::waitFor(model.pairTypedAddress());
        QCOMPARE(model.message(), std::optional(invalidText));
        QVERIFY(model.failed());
        QCOMPARE(model.working(), std::nullopt);
        QCOMPARE(model.address(), typed);
        // onChange fires only when a pairing is stored, so a refused address never calls it.
        QCOMPARE(changes, 0);
    }

    // Every failure: red line with its text, nothing stored, the address kept.
    void failedAttempts_data()
    {
        using Answer = FakeEngineServer::Answer;
        QTest::addColumn<Answer>("health");
        QTest::addColumn<Answer>("pair");
        QTest::addColumn<QString>("message");
        // "asked" records whether the model got past the health probe far enough to send the
        // pairing request.
        QTest::addColumn<bool>("asked");  // whether POST /pair was sent
        const Answer ok = Answer::json({{"status", "ok"}, {"name", "Atelier"}});
        // A 404, a 503 or a body that is not a JSON object on /health all read as no Tessro there,
        // and no POST /pair follows.
        QTest::newRow("no Tessro there") << Answer::json({{"error", {{"message", "nope"}}}}, 404) << Answer() << unreachableText << false;
        QTest::newRow("health not 200") << Answer::json({{"status", "ok"}}, 503) << Answer() << unreachableText << false;
        QTest::newRow("health no object") << Answer::jsonText("[1, 2]") << Answer() << unreachableText << false;
        // The lambda builds an answer that drops the connection on /pair. Health succeeded, so the
        // request was sent, yet the line is the unreachable one.
        QTest::newRow("connection dropped") << ok << [] {
            Answer a;
            a.dropConnection = true;
            return a;
        }() << unreachableText << true;
        // 403 becomes the refusal line, 429 the busy line and 404 the older-Tessro line. A 400
        // with error.message shows that message verbatim, and a bare 502 gives its number.
        QTest::newRow("refused") << ok << Answer::json({{"error", {{"message", "x"}}}}, 403) << deniedText << true;
        QTest::newRow("busy") << ok << Answer::json({}, 429)
                              << "Auf dem anderen Rechner wartet schon eine Kopplung. Gleich noch einmal versuchen." << true;
        QTest::newRow("older Tessro") << ok << Answer::json({}, 404)
                                      << "Der andere Rechner hat ein älteres Tessro ohne Kopplung. Dort aktualisieren – oder "
                                         "Adresse und Schlüssel unter „Engines“ von Hand eintragen."
                                      << true;
        QTest::newRow("error text") << ok << Answer::json({{"error", {{"message", "\"name\" fehlt."}}}}, 400)
                                    << "\"name\" fehlt." << true;
        QTest::newRow("bare status") << ok << Answer::text(502, "Bad Gateway") << "Der andere Rechner meldet Fehler 502." << true;
    }
    void failedAttempts()
    {
        QFETCH(FakeEngineServer::Answer, health);
        QFETCH(FakeEngineServer::Answer, pair);
        QFETCH(QString, message);
        QFETCH(bool, asked);
        FakeEngineServer other;
        QVERIFY(other.listen());
        other.setAnswer("GET", "/health", health);
        other.setAnswer("POST", "/pair", pair);
        // A stored engine of another kind lets the test check that a failure leaves the stored
        // list exactly as it was.
        const QList<Engine> before = {peer("lm", "LM Studio", "http://localhost:1234", EngineKind::lmStudio)};
        Settings::saveEngines(before);
        int changes = 0;
        PeerPairingModel model(m_control, [&] { ++changes; });
        // Typed without a scheme and with a trailing slash; the button still accepts it.
        const QString typed = QStringLiteral("127.0.0.1:%1/").arg(other.port());
        model.setAddress(typed);
        QVERIFY(model.canPairTyped());
        QCoro::waitFor(model.pairTypedAddress());
        QCOMPARE(model.message(), std::optional(message));
        QVERIFY(model.failed());
        QCOMPARE(model.working(), std::nullopt);
        // The field keeps exactly what was typed, slash included, so the user can correct it.
        QCOMPARE(model.address(), typed);
        QCOMPARE(!other.requestsTo("/pair").isEmpty(), asked);
        QCOMPARE(Settings::engines(), before);
        QVERIFY(model.paired().isEmpty());
        QCOMPARE(changes, 0);
        // The engine check never runs after a failed attempt.
        QVERIFY(m_refreshes.isEmpty());
    }

    // While the other computer's user decides: the waiting line, every
    // "Koppeln" off, a spinner on that computer's row. Then the success line,
    // the list read again, the field cleared, `onChange` once and before the
    // engine check, which runs while the waiting line still shows.
    void successfulPairing()
    {
        FakeEngineServer other;
        QVERIFY(other.listen());
        answerAsTessro(other, true);
        Settings::saveEngines({peer("lm", "LM Studio", "http://localhost:1234", EngineKind::lmStudio)});
        // The model's normalized form adds the http scheme and drops blanks and the trailing
        // slash; working() reports this form.
        const QString normalized = QStringLiteral("http://127.0.0.1:%1").arg(other.port());

        QStringList order;
        // The model is declared first so the onChange lambda can reach it. The lambda checks that
        // working() is still set when onChange runs, so onChange comes before the waiting state
        // ends.
        std::unique_ptr<PeerPairingModel> model;
        model = std::make_unique<PeerPairingModel>(m_control, [&] {
            order << QStringLiteral("onChange");
            QCOMPARE(model->working(), std::optional(normalized));
        });
        // This refresher appends to the same list as onChange, so the test can see which of the
        // two ran first.
        m_control->setRefresher([&](EngineControl *, Engine engine) -> QCoro::Task<void> {
            order << QStringLiteral("refresh ") + engine.id;
            co_return;
        });
        // The first found computer has the address being paired, so its row gets the spinner; the
        // second keeps its pair button.
        model->browser()->update({found("Atelier", normalized), found("Keller", "http://192.168.1.30:1235")});
        model->setAddress(QStringLiteral(" 127.0.0.1:%1 ").arg(other.port()));
        // The attempt is started but not awaited yet, so the test can inspect the state while the
        // answer is held.
        auto attempt = model->pairTypedAddress();
        // Polls the event loop until the attempt reaches the waiting state.
        QTRY_COMPARE(model->working(), std::optional(normalized));
        QCOMPARE(PeerPairingModel::waitingText(*model->working()),
                 QStringLiteral("Warte auf Bestätigung auf dem anderen Rechner (127.0.0.1:%1) …").arg(other.port()));
        // While one attempt waits, neither the typed address nor any found computer can start
        // another.
        QVERIFY(!model->canPairTyped());
        QVERIFY(!model->canPairFound());
        QCOMPARE(model->trailing(model->browser()->peers()[0]), Trailing::spinner);
        QCOMPARE(model->trailing(model->browser()->peers()[1]), Trailing::pairButton);
        QCOMPARE(model->message(), std::nullopt);
        // Neither onChange nor the engine check has run before the other side answers.
        QVERIFY(order.isEmpty());

        // Waits until the held request reaches the fake, then lets it answer.
        QTRY_COMPARE(other.requestsTo("/pair").size(), 1);  // held there
        other.releaseHeld();
        QCoro::waitFor(std::move(attempt));
        QCOMPARE(model->message(), std::optional(QStringLiteral("Gekoppelt mit „Atelier“.")));
        QVERIFY(!model->failed());
        QCOMPARE(model->working(), std::nullopt);
        QCOMPARE(model->address(), QString());
        // onChange runs first, then the check of the new engine, whose id is "atelier".
        QCOMPARE(order, (QStringList{"onChange", "refresh atelier"}));
        QCOMPARE(model->paired().size(), 1);
        QCOMPARE(model->paired()[0].id, QStringLiteral("atelier"));
        QCOMPARE(model->trailing(model->browser()->peers()[0]), Trailing::paired);
        // The new engine is appended after the existing LM Studio entry, with the normalized base
        // and the key from the answer.
        const QList<Engine> stored = Settings::engines();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[1].kind, EngineKind::tessro);
        QCOMPARE(stored[1].baseURL, normalized);
        QCOMPARE(stored[1].key, std::optional<QString>("tsr_fresh"));
    }

    // Pairing again with a computer whose name was changed here: only its
    // key changes, the name stays and the success line says it.
    void pairingAgainKeepsTheName()
    {
        FakeEngineServer other;
        QVERIFY(other.listen());
        answerAsTessro(other);
        // The known entry is stored with a trailing slash. Pairing with the base without it still
        // matches this entry, so the entry is updated and no second one is added.
        Engine known = peer("atelier", "Atelier oben", other.baseUrl() + QStringLiteral("/"));
        known.key = QStringLiteral("tsr_old");
        Settings::saveEngines({known});
        int changes = 0;
        PeerPairingModel model(m_control, [&] { ++changes; });
        QCoro::waitFor(model.pair(other.baseUrl()));
        QCOMPARE(model.message(), std::optional(QStringLiteral("Gekoppelt mit „Atelier oben“.")));
        QCOMPARE(model.paired().size(), 1);
        QCOMPARE(model.paired()[0].name, QStringLiteral("Atelier oben"));
        const QList<Engine> stored = Settings::engines();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].name, QStringLiteral("Atelier oben"));
        // Only the key changes, from tsr_old to tsr_fresh.
        QCOMPARE(stored[0].key, std::optional<QString>("tsr_fresh"));
        QCOMPARE(changes, 1);
        QCOMPARE(m_refreshes, QStringList{"atelier"});
    }

    // A pairing outlives its view: the engine is stored, `onChange` and the
    // engine check still run, and nothing touches the view that is gone.
    void pairingOutlivesTheView()
    {
        FakeEngineServer other;
        QVERIFY(other.listen());
        answerAsTessro(other, true);
        int changes = 0;
        // The view is made on the heap so it can be deleted while the attempt is still waiting.
        auto *view = new PeerPairingView(m_control, [&] { ++changes; });
        // The QPointer shows that deleting the view also destroys its model.
        QPointer<PeerPairingModel> model(view->model());
        // The returned task is not kept; the test relies on the attempt continuing on its own
        // after the view is deleted.
        view->model()->pair(other.baseUrl());
        QTRY_VERIFY(view->model()->working().has_value());
        delete view;
        QVERIFY(!model);
        QTRY_COMPARE(other.requestsTo("/pair").size(), 1);  // held there
        other.releaseHeld();
        // Polls, because the stored result and the check arrive after the view is already gone.
        QTRY_COMPARE(m_refreshes, QStringList{"atelier"});
        QCOMPARE(changes, 1);
        // value(0) yields a default engine on an empty list, so a missing entry fails the
        // comparison instead of crashing.
        QCOMPARE(Settings::engines().value(0).key, std::optional<QString>("tsr_fresh"));
    }

    // Every edit is stored and reported; an engine removed elsewhere keeps
    // its new name only in the row.
    void renames()
    {
        Settings::saveEngines({peer("lm", "LM Studio", "http://localhost:1234", EngineKind::lmStudio),
                               peer("atelier", "Atelier", "http://192.168.1.20:1235"),
                               peer("keller", "Keller", "http://192.168.1.30:1235")});
        int changes = 0;
        PeerPairingModel model(m_control, [&] { ++changes; });
        QCOMPARE(model.name(QStringLiteral("atelier")), QStringLiteral("Atelier"));
        QCOMPARE(model.name(QStringLiteral("lm")), QString());  // not a paired computer

        // The name is stored exactly as typed, blanks included, and each rename calls onChange
        // once.
        model.rename(QStringLiteral("atelier"), QStringLiteral(" Atelier oben "));
        QCOMPARE(Settings::engines()[1].name, QStringLiteral(" Atelier oben "));
        QCOMPARE(model.name(QStringLiteral("atelier")), QStringLiteral(" Atelier oben "));
        QCOMPARE(changes, 1);
        // An empty name is stored too.
        model.rename(QStringLiteral("atelier"), QString());
        QCOMPARE(Settings::engines()[1].name, QString());
        QCOMPARE(changes, 2);

        // "lm" is not a paired computer: nothing is stored and onChange is not called.
        model.rename(QStringLiteral("lm"), QStringLiteral("Studio"));  // no row: nothing
        QCOMPARE(Settings::engines()[0].name, QStringLiteral("LM Studio"));
        QCOMPARE(changes, 2);

        // Another part of the program removes keller from the stored list. The rename then keeps
        // the new name in the row only, leaves the settings as they are and does not call
        // onChange.
        QList<Engine> elsewhere = Settings::engines();
        elsewhere.removeLast();
        Settings::saveEngines(elsewhere);
        model.rename(QStringLiteral("keller"), QStringLiteral("Kellerraum"));
        QCOMPARE(model.name(QStringLiteral("keller")), QStringLiteral("Kellerraum"));
        QCOMPARE(Settings::engines(), elsewhere);
        QCOMPARE(changes, 2);
    }

    // ---- The view ----

    void freshView()
    {
        PeerPairingView view(m_control, [] {});
        view.resize(560, 600);
        view.show();
        QCOMPARE(view.foundStatusLabel()->text(), QStringLiteral("Klick auf „Im Netz suchen“, um andere Rechner mit Tessro zu finden."));
        QVERIFY(view.foundStatusLabel()->isVisible());
        QCOMPARE(view.searchButton()->text(), QStringLiteral("Im Netz suchen"));
        QVERIFY(view.searchButton()->isEnabled());
        QVERIFY(!view.spinner()->isVisible());
        QCOMPARE(view.addressField()->text(), QString());
        QCOMPARE(view.addressField()->accessibleName(), QStringLiteral("Adresse"));
        QCOMPARE(view.addressField()->placeholderText(), QStringLiteral("etwa 192.168.1.20 oder studio.local"));
        QVERIFY(!view.pairButton()->isEnabled());
        QVERIFY(!view.waitingLabel()->isVisible());
        QVERIFY(!view.resultLabel()->isVisible());
        QVERIFY(!view.pairedSection()->isVisible());
        QVERIFY(view.foundRows().isEmpty());
    }

    // Typing drives the button; Return pairs whatever the button says.
    void addressField()
    {
        PeerPairingView view(m_control, [] {});
        view.show();
        // Blanks reach the model unchanged but leave the button disabled. Return still attempts a
        // pairing and shows the invalid line.
        QTest::keyClicks(view.addressField(), QStringLiteral("   "));
        QCOMPARE(view.model()->address(), QStringLiteral("   "));
        QVERIFY(!view.pairButton()->isEnabled());
        QTest::keyClick(view.addressField(), Qt::Key_Return);
        QTRY_VERIFY(view.resultLabel()->isVisible());
        QCOMPARE(view.resultLabel()->text(), invalidText);
        QCOMPARE(view.resultLabel()->accessibleName(), invalidText);
        QCOMPARE(view.resultLabel()->symbol(), QStringLiteral("exclamation-triangle"));
        QCOMPARE(view.resultLabel()->color(), ViewStyle::color(&view, ViewStyle::Tint::red));
        // The keys are appended after the blanks, giving "   studio.local", which enables the
        // button.
        QTest::keyClicks(view.addressField(), QStringLiteral("studio.local"));
        QVERIFY(view.pairButton()->isEnabled());
    }

    // In the pairing sheet, a dialog with a default button, Return in the
    // address field pairs the typed address and never closes the sheet.
    void returnStaysInTheAddressField()
    {
        // The sheet's default button would accept the dialog on Return. The test checks that
        // Return in the address field pairs instead of closing the sheet.
        QDialog sheet;
        auto *view = new PeerPairingView(m_control, [] {}, &sheet);
        auto *done = new QPushButton(QStringLiteral("Fertig"), &sheet);
        done->setDefault(true);
        connect(done, &QPushButton::clicked, &sheet, &QDialog::accept);
        auto *column = new QVBoxLayout(&sheet);
        column->addWidget(view);
        column->addWidget(done);
        sheet.show();
        QTest::keyClicks(view->addressField(), QStringLiteral("http://"));
        QTest::keyClick(view->addressField(), Qt::Key_Return);
        QTRY_VERIFY(view->resultLabel()->isVisible());
        QCOMPARE(view->resultLabel()->text(), invalidText);
        QVERIFY(sheet.isVisible());
        // Rejected shows that accept was never called by the Return key.
        QCOMPARE(sheet.result(), int(QDialog::Rejected));
        // The keypad Enter key must not close the sheet either.
        QTest::keyClick(view->addressField(), Qt::Key_Enter);
        QVERIFY(sheet.isVisible());
    }

    // Found computers as rows of the box; the paired ones with a name field
    // that stores every edit; a search ends by itself after ten seconds.
    void foundAndPaired()
    {
        // The manual clock lets the test move the ten-second search timeout by hand; cleanup
        // uninstalls it.
        auto clock = std::make_shared<ManualClock>();
        ViewClock::install(clock);
        // atelier is stored with a trailing slash and is still recognised as paired.
        Settings::saveEngines({peer("atelier", "Atelier", "http://192.168.1.20:1235/"),
                               peer("keller", "Keller", "http://192.168.1.30:1235")});
        int changes = 0;
        PeerPairingView view(m_control, [&] { ++changes; });
        view.resize(560, 700);
        view.show();
        // The list arrives out of name order. The found Keller has a different address from the
        // stored one, so it shows a pair button.
        view.model()->browser()->update({found("Keller", "http://192.168.1.31:1235", "?"), found("Atelier", "http://192.168.1.20:1235")});
        QVERIFY(!view.foundStatusLabel()->isVisible());
        const QList<QWidget *> rows = view.foundRows();
        QCOMPARE(rows.size(), 2);
        // Rows are sorted by name, so Atelier comes first even though it was given second.
        auto *atelier = qobject_cast<Wizard::Row *>(rows[0]);
        auto *keller = qobject_cast<Wizard::Row *>(rows[1]);
        QVERIFY(atelier && keller);
        QCOMPARE(atelier->titleLabel()->text(), QStringLiteral("Atelier"));  // sorted by name
        QCOMPARE(atelier->subtitleLabel()->text(), QStringLiteral("192.168.1.20:1235 · Tessro 1.4"));
        QVERIFY(!atelier->last());
        QVERIFY(keller->last());
        auto *done = qobject_cast<Wizard::Done *>(atelier->trailing());
        QVERIFY(done);
        QCOMPARE(done->textLabel()->text(), QStringLiteral("gekoppelt"));
        auto *pair = qobject_cast<QPushButton *>(keller->trailing());
        QVERIFY(pair);
        QCOMPARE(pair->text(), QStringLiteral("Koppeln"));
        QVERIFY(pair->isEnabled());

        QVERIFY(view.pairedSection()->isVisible());
        const QList<QLineEdit *> names = view.nameFields();
        // One name field for each paired engine, in stored order.
        QCOMPARE(names.size(), 2);
        QCOMPARE(names[0]->text(), QStringLiteral("Atelier"));
        QCOMPARE(names[0]->accessibleName(), QStringLiteral("Name"));
        QCOMPARE(names[0]->placeholderText(), QStringLiteral("Name"));
        QStringList addresses;
        // Labels ending in ":1235" are the paired addresses, shown without scheme or slash.
        for (QLabel *label : view.pairedSection()->findChildren<QLabel *>())
            if (label->text().endsWith(QStringLiteral(":1235")))
                addresses << label->text();
        QCOMPARE(addresses, (QStringList{"192.168.1.20:1235", "192.168.1.30:1235"}));
        // After selecting all, each of the three typed keys is a separate edit that is stored and
        // reported, so changes becomes 3.
        names[1]->selectAll();
        QTest::keyClicks(names[1], QStringLiteral("Kel"));
        QCOMPARE(Settings::engines()[1].name, QStringLiteral("Kel"));
        QCOMPARE(changes, 3);
        // The same field objects remain after the renames, so the fields are not rebuilt.
        QCOMPARE(view.nameFields(), names);  // a rename keeps the fields

        view.searchButton()->click();
        QCOMPARE(view.searchButton()->text(), QStringLiteral("Erneut suchen"));
        // One timer is pending after the search starts; it is still pending at 9.9 s and has fired
        // at 10.0 s.
        QCOMPARE(clock->pendingTimers(), 1);
        clock->advance(9.9);
        QCOMPARE(clock->pendingTimers(), 1);
        clock->advance(0.1);
        QCOMPARE(clock->pendingTimers(), 0);
        QVERIFY(!view.model()->searching());
        QVERIFY(view.searchButton()->isEnabled());
        // Ending the search keeps the computers already found.
        QCOMPARE(view.foundRows().size(), 2);  // what was found stays listed
    }

    void peersStepScreenshots()
    {
        Settings::saveEngines({peer("atelier", "Atelier", "http://192.168.1.20:1235"),
                               peer("keller", "Keller", "http://keller.local:1235")});
        PeersStep step(m_control);
        step.resize(640, 760);
        step.show();
        const QList<Wizard::StepHeader *> headers = step.findChildren<Wizard::StepHeader *>();
        QCOMPARE(headers.size(), 1);
        QCOMPARE(headers[0]->titleLabel()->text(), QStringLiteral("Andere Rechner"));
        QCOMPARE(headers[0]->textLabel()->text(),
                 QStringLiteral("Läuft Tessro auch auf anderen Rechnern, kann dieser Rechner deren Engines mitbenutzen – etwa "
                                "Bilder auf dem einen, Text auf dem anderen. Optional: ohne Kopplung einfach weiter."));
        step.pairing()->model()->browser()->update(
            {found("Atelier", "http://192.168.1.20:1235"), found("Studio im Flur", "http://192.168.1.41:1235", "1.3")});
        // The typed address is set so it appears in the screenshots.
        step.pairing()->model()->setAddress(QStringLiteral("192.168.1.41"));
        // The header's text takes exactly the lines it needs at its width: all of it, and no gap under it.
        QLabel *text = headers[0]->textLabel();
        // Polls because the label's height settles only after the layout runs.
        QTRY_COMPARE(text->height(), text->heightForWidth(text->width()));
        Screenshots::shootBoth(&step, QStringLiteral("peers-step"));
    }

    // ---- With a second real tessro ----

    void pairsWithRealTessro_data()
    {
        // The value reaches the second tessro through TESSRO_PAIRING_APPROVAL and decides how it
        // answers the pairing.
        QTest::addColumn<QByteArray>("approval");
        QTest::newRow("allowed") << QByteArray("allow");
        QTest::newRow("refused") << QByteArray("deny");
    }
    void pairsWithRealTessro()
    {
        QFETCH(QByteArray, approval);
        // An empty refresher restores the real engine check, which must reach B's model list with
        // the new key.
        m_control->setRefresher({});  // the real check: the new key must open B's model list
        // The fixture's environment is released first, so envB and then envA are the ones in
        // effect.
        m_env.reset();
        TestEnv envB;
        // The same free port is written into B's settings and passed to start.
        const quint16 portB = freePort();
        envB.seedSettings({{"instance.name", "Atelier"},
                           {"server.port", portB},
                           {"roles.migrated.2", true},
                           {"roles.migrated.3", true},
                           {"ui.openWindowAtLaunch", false}});
        // The variable is set only around starting B and removed right after, so it does not stay
        // in this process for later tests.
        qputenv("TESSRO_PAIRING_APPROVAL", approval);
        TessroProcess tessroB(envB);
        const bool started = tessroB.start(portB);
        qunsetenv("TESSRO_PAIRING_APPROVAL");
        // If B fails to start, its output is shown as the failure message.
        QVERIFY2(started, tessroB.output().constData());

        TestEnv envA;  // this process now reads its own settings
        envA.seedSettings({{"instance.name", "Schreibtisch"}});
        // A's fresh settings begin with no engines.
        Settings::saveEngines({});
        int changes = 0;
        PeerPairingView view(m_control, [&] { ++changes; });
        view.show();
        const QString typed = QStringLiteral("127.0.0.1:%1").arg(portB);
        QTest::keyClicks(view.addressField(), typed);
        view.pairButton()->click();
        // Up to 20 s, since a real process answers. The wait ends once the result line shows and
        // no attempt is working.
        QTRY_VERIFY_WITH_TIMEOUT(view.resultLabel()->isVisible() && !view.model()->working(), 20000);

        // On refusal nothing is stored on either side: A has no engines and B's client list is
        // empty.
        if (approval == "deny") {
            QCOMPARE(view.resultLabel()->text(), deniedText);
            QCOMPARE(view.resultLabel()->color(), ViewStyle::color(&view, ViewStyle::Tint::red));
            QCOMPARE(view.addressField()->text(), typed);
            QVERIFY(!view.pairedSection()->isVisible());
            QVERIFY(Settings::engines().isEmpty());
            QCOMPARE(envB.storedList("server.clients"), json::array());
            QCOMPARE(changes, 0);
            return;
        }
        QCOMPARE(view.resultLabel()->text(), QStringLiteral("Gekoppelt mit „Atelier“."));
        QCOMPARE(view.resultLabel()->symbol(), QStringLiteral("check-circle-fill"));
        QCOMPARE(view.addressField()->text(), QString());
        QCOMPARE(changes, 1);
        const QList<Engine> stored = Settings::engines();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].kind, EngineKind::tessro);
        QCOMPARE(stored[0].name, QStringLiteral("Atelier"));
        QCOMPARE(stored[0].baseURL, QStringLiteral("http://127.0.0.1:%1").arg(portB));
        // An absent key becomes an empty string and fails the tsr_ prefix check.
        const QString key = stored[0].key.value_or(QString());
        QVERIFY(key.startsWith(QStringLiteral("tsr_")));
        // B records A as a client named "Tessro " followed by A's instance name, with the same key
        // A stored, so both sides agree on the key.
        const json clients = envB.storedList("server.clients");
        QCOMPARE(clients.size(), size_t(1));
        QCOMPARE(QString::fromStdString(clients[0]["name"].get<std::string>()), QStringLiteral("Tessro Schreibtisch"));
        QCOMPARE(QString::fromStdString(clients[0]["key"].get<std::string>()), key);
        // The engine check after pairing reached B with the new key.
        QCOMPARE(m_control->reachable().value(stored[0].id), true);
        QVERIFY(view.pairedSection()->isVisible());
        QCOMPARE(view.nameFields().size(), 1);
        QCOMPARE(view.nameFields()[0]->text(), QStringLiteral("Atelier"));
    }

private:
    // The environment made in init; pairsWithRealTessro releases it early to set up its own two.
    std::unique_ptr<TestEnv> m_env;
    // Ids recorded by init's refresher; init clears them before each test.
    QStringList m_refreshes;
};

TESSRO_TEST_MAIN(TestPeerPairing)
} // namespace tst_peerpairing
#include "tst_peerpairing.moc"
