// The Engines page's rules without widgets: rows, locations, filters and
// counts, the sort, the page's list work (reconcile, occasions, adding,
// removing), the check lines, the users of a model and the dialog texts; and
// the stored engine list that keeps what it cannot read.
#include "ControlPieces.h"
#include "EngineMaker.h"
#include "TestEnv.h"
#include "core/config/Engine.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineCheck.h"
#include "core/engines/control/EngineControl.h"
#include "core/platform/DataFolder.h"
#include "core/platform/UserDefaults.h"
#include "core/service/JobStoreClock.h"
#include "core/engines/control/EngineFacts.h"
#include "ui/pages/engines/EngineTableRow.h"
#include "ui/pages/engines/EngineTexts.h"
#include "ui/pages/engines/EnginesPageModel.h"
#include "ui/pages/engines/ModelUsers.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <qcoro/qcorotask.h>
#include "TestPrograms.h"

namespace tst_enginerules {

using json = nlohmann::ordered_json;

namespace {

// Facts set by hand: installed unless listed, running only when listed.
struct Facts {
    // Base facts copied into every EngineFacts that make() builds. Tests fill its activity,
    // reachable, models and errors maps directly, while install and run state come from the id
    // sets below.
    EngineFacts facts;
    // Ids named here steer the callbacks make() installs. Missing makes isInstalled false, unknown
    // makes it nullopt, and running makes isRunning true. Any id in none of them reads as
    // installed and not running.
    QSet<QString> missing, unknown, running;
    int localModels = 0;
    // Builds EngineFacts whose callbacks hold copies of the sets taken at this moment. A later
    // change to this Facts therefore reaches the model only when the test hands it a fresh make()
    // through setFactsForTesting again.
    EngineFacts make() const
    {
        EngineFacts f = facts;
        // Copies by value, so the lambdas keep no pointer to this Facts. Tests hand the model a
        // lambda holding its own copy of f, and the original may change or go afterwards.
        const auto m = missing, u = unknown, r = running;
        f.isInstalled = [m, u](const Engine &e) -> std::optional<bool> {
            // Unknown is checked before missing: an id in both sets reads as not known (nullopt),
            // not as missing.
            if (u.contains(e.id))
                return std::nullopt;
            return !m.contains(e.id);
        };
        f.isRunning = [r](const Engine &e) { return r.contains(e.id); };
        const int n = localModels;
        // Every kind gets the same local model count. rows() sets it to 2, which is why the
        // stableAudio and flux rows expect "2 Modelle" without any models entry.
        f.localModelCount = [n](EngineKind) { return n; };
        return f;
    }
};

// Blocks until the coroutine finishes and returns its result, via QCoro::waitFor.
template <typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace


// Tests the Engines page's row, filter, list and text rules against a fresh EngineControl per
// test. Most tests also open their own TestEnv and seed settings before building an
// EnginesPageModel on m_control.
class TestEngineRules : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> m_env;  // where the control's store lives
    // Owns the control that m_control points into, so the pointer is valid only while this is
    // alive.
    std::unique_ptr<ControlPieces> m_service;  // engine control with its store, made afresh for each test
    EngineControl *m_control = nullptr;

private slots:
    void init()
    {
        // The environment is made before the control pieces, so the control's store is created
        // inside this test's environment.
        m_env = std::make_unique<TestEnv>();
        m_service = std::make_unique<ControlPieces>();
        m_control = &m_service->control;
    }
    void cleanup()
    {
        // Torn down in reverse order: the pointer is cleared first, then the pieces die before the
        // environment that holds their store.
        m_control = nullptr;
        m_service.reset();
        m_env.reset();
    }

    void rows_data()
    {
        QTest::addColumn<Engine>("engine");
        // The setup column is a comma-separated token list that rows() turns into Facts.
        // "models:n" gives a list of n entries, and "reach0"/"reach1" store false/true.
        QTest::addColumn<QString>("setup");  // activity, missing, unknown, running, reach0, reach1, models:n, error
        QTest::addColumn<QString>("state");
        QTest::addColumn<EngineTableRow::StateColor>("color");
        QTest::addColumn<QString>("note");
        QTest::addColumn<EngineTableRow::Action>("action");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("models");
        QTest::addColumn<EngineLocation>("location");
        using C = EngineTableRow::StateColor;
        using A = EngineTableRow::Action;
        using L = EngineLocation;
        // The cloud engine keeps its default provider flag and lands in the provider location.
        Engine cloud = engine("c", "Wolke", EngineKind::cloud, "https://api.example.com/v1/");
        // localCloud has provider set to false and a localhost address. The rows below show this
        // moves it to thisMac with the note for another computer's OpenAI-style interface.
        Engine localCloud = cloud;
        localCloud.provider = false;
        localCloud.baseURL = "http://localhost:8080/v1";
        // The same id with a LAN address or a localhost address: only the host decides between
        // otherComputer and thisMac.
        const Engine lmLan = engine("lm", "LM", EngineKind::lmStudio, "http://192.168.1.20:1234");
        const Engine lmLocal = engine("lm", "LM", EngineKind::lmStudio, "http://localhost:1234");
        const Engine peer = engine("p", "Büro", EngineKind::tessro, "http://studio.local:1235");
        const Engine text = engine("tessro-text", "Tessro Text", EngineKind::tessroText, "http://127.0.0.1:1239");
        const Engine sa = engine("stable-audio", "Stable Audio", EngineKind::stableAudio);
        const Engine flux = engine("flux", "FLUX", EngineKind::flux);
        // An activity entry wins over missing and unreachable. The state shows the activity's text
        // in blue and the action is busy.
        QTest::newRow("activity wins") << lmLocal << "activity,missing,reach0" << "lädt …" << C::blue << "AppImage, läuft als eigenes Programm"
                                       << A::busy << "localhost:1234" << "–" << L::thisMac;
        // The built-in text engine does not exist for this system: no install offered.
        // Its note says what gives text here instead.
        QTest::newRow("text engine missing") << text << "missing" << "gibt es für dieses System nicht" << C::gray
                                             << "Text hier: Ollama, LM Studio oder ein Dienst" << A::check << "127.0.0.1:1239"
                                             << "–" << L::thisMac;
        QTest::newRow("FLUX missing") << flux << "missing" << "gibt es für dieses System nicht" << C::gray
                                      << "Bilder hier: Dienst oder anderer Rechner" << A::check << "127.0.0.1:1237" << "2 Modelle"
                                      << L::thisMac;
        // A missing lmStudio engine is orange and offers install, unlike the built-in ollama one
        // further down, which stays gray.
        QTest::newRow("LM Studio missing") << lmLocal << "missing" << "nicht installiert" << C::orange << "AppImage, läuft als eigenes Programm"
                                           << A::install << "localhost:1234" << "–" << L::thisMac;
        // Ollama as a service of the system or in a container: it answers, its program is not on this disk.
        QTest::newRow("answering, not on disk") << lmLocal << "missing,reach1,running,models:1" << "läuft" << C::green
                                                << "AppImage, läuft als eigenes Programm" << A::check << "localhost:1234" << "1 Modell"
                                                << L::thisMac;
        // No install answer and no reachability entry yet, so the state is still "being checked"
        // in gray.
        QTest::newRow("provider") << cloud << "unknown" << "wird geprüft …" << C::gray << "Externer Anbieter" << A::check
                                  << "api.example.com/" << "–" << L::provider;
        // A service Tessro did not start is not offered a stop that could do nothing.
        QTest::newRow("service on this computer") << localCloud << "unknown,reach1,running,models:12" << "läuft" << C::green
                                                  << "Anderer Rechner mit OpenAI-Schnittstelle" << A::check << "localhost:8080"
                                                  << "12 Modelle" << L::thisMac;
        // A LAN engine that does not answer gets only a check action: nothing on this computer can
        // start it.
        QTest::newRow("LAN silent") << lmLan << "unknown,reach0" << "antwortet nicht" << C::orange << "Auf einem anderen Rechner"
                                    << A::check << "192.168.1.20:1234" << "–" << L::otherComputer;
        // The engine is installed (not in missing) and local but unreachable, so it is offered a
        // start. An empty models list shows "0 Modelle", unlike an absent entry, which shows "–".
        QTest::newRow("local silent") << lmLocal << "reach0,models:0" << "nicht erreichbar" << C::orange << "AppImage, läuft als eigenes Programm"
                                      << A::start << "localhost:1234" << "0 Modelle" << L::thisMac;
        // The built-in one, installed and not running: Tessro starts it.
        QTest::newRow("Ollama installed") << engine("ollama", "Ollama", EngineKind::ollama, "http://localhost:11434") << "reach0"
                                          << "installiert" << C::gray << "Programm oder Systemdienst (ollama serve)" << A::start
                                          << "localhost:11434" << "–" << L::thisMac;
        // The built-in Ollama is listed from the first start: not installed, it is offered, not a problem.
        QTest::newRow("Ollama offered") << engine("ollama", "Ollama", EngineKind::ollama, "http://localhost:11434") << "missing,reach0"
                                        << "nicht installiert" << C::gray << "Programm oder Systemdienst (ollama serve)" << A::install
                                        << "localhost:11434" << "–" << L::thisMac;
        // Its install failed: a problem, whose reason is the note; "Installieren" tries again.
        QTest::newRow("Ollama's install failed") << engine("ollama", "Ollama", EngineKind::ollama, "http://localhost:11434")
                                                 << "missing,reach0,error" << "Installation fehlgeschlagen" << C::orange << "kaputt"
                                                 << A::install << "localhost:11434" << "–" << L::thisMac;
        // A recorded error alone, with no reachability entry, already gives the failed-install
        // state with the error text as note.
        QTest::newRow("LM Studio's install failed") << lmLocal << "missing,error" << "Installation fehlgeschlagen" << C::orange
                                                    << "kaputt" << A::install << "localhost:1234" << "–" << L::thisMac;
        // With no reachability entry yet, a LAN engine reads as being checked rather than silent.
        QTest::newRow("LAN unchecked") << lmLan << "unknown" << "wird geprüft …" << C::gray << "Auf einem anderen Rechner"
                                       << A::check << "192.168.1.20:1234" << "–" << L::otherComputer;
        // The tessro kind counts its list as occasions ("Anlass"/"Anlässe") rather than models.
        QTest::newRow("peer one occasion") << peer << "unknown,reach1,running,models:1" << "läuft" << C::green << "Auf einem anderen Rechner"
                                           << A::check << "studio.local:1235" << "1 Anlass" << L::otherComputer;
        QTest::newRow("peer three occasions") << peer << "unknown,reach1,running,models:3" << "läuft" << C::green
                                              << "Auf einem anderen Rechner" << A::check << "studio.local:1235" << "3 Anlässe"
                                              << L::otherComputer;
        // Running wins over an error for the state, while the note still shows the error text.
        // Installed and running gives a stop action.
        QTest::newRow("LM one model") << lmLocal << "reach1,running,models:1,error" << "läuft" << C::green << "kaputt" << A::stop
                                      << "localhost:1234" << "1 Modell" << L::thisMac;
        // With no setup at all, the stableAudio kind is ready in gray, its address reads "je
        // Auftrag", and "running" turns it into computing in green.
        QTest::newRow("stable audio idle") << sa << "" << "bereit" << C::gray << "Kein Dienst, rechnet je Auftrag" << A::check
                                           << "je Auftrag" << "2 Modelle" << L::thisMac;
        QTest::newRow("stable audio computing") << sa << "running" << "rechnet" << C::green << "Kein Dienst, rechnet je Auftrag"
                                                << A::check << "je Auftrag" << "2 Modelle" << L::thisMac;
        // With no setup, the flux kind is not started yet but offers start: it starts on demand.
        QTest::newRow("flux idle") << flux << "" << "startet bei Bedarf" << C::gray << "Startet beim ersten Bildauftrag" << A::start
                                   << "127.0.0.1:1237" << "2 Modelle" << L::thisMac;
        // A URL without a scheme yields no host, so even "localhost" here reads as another
        // computer.
        QTest::newRow("no host") << engine("o", "O", EngineKind::ollama, "localhost:11434") << "unknown" << "wird geprüft …"
                                 << C::gray << "Auf einem anderen Rechner" << A::check << "localhost:11434" << "–" << L::otherComputer;
    }
    void rows()
    {
        QFETCH(Engine, engine);
        QFETCH(QString, setup);
        // Two local models for every kind, seen in rows without a models token.
        Facts f;
        f.localModels = 2;
        // Empty parts are skipped, so an empty setup string leaves the facts at their defaults.
        for (const QString &part : setup.split(u',', Qt::SkipEmptyParts)) {
            // The activity's first field is left empty; only its text reaches the row.
            if (part == u"activity")
                f.facts.activity.insert(engine.id, {std::nullopt, QStringLiteral("lädt …")});
            else if (part == u"missing")
                f.missing << engine.id;
            else if (part == u"unknown")
                f.unknown << engine.id;
            else if (part == u"running")
                f.running << engine.id;
            else if (part.startsWith(u"reach"))
                f.facts.reachable.insert(engine.id, part == u"reach1");
            else if (part.startsWith(u"models:"))
                f.facts.models.insert(engine.id, QStringList(part.mid(7).toInt(), QStringLiteral("m")));
            else if (part == u"error")
                f.facts.errors.insert(engine.id, QStringLiteral("kaputt"));
        }
        const EngineTableRow row = EngineTableRow::make(engine, f.make());
        QTEST(row.stateText, "state");
        QTEST(row.stateColor, "color");
        QTEST(row.note, "note");
        QTEST(row.action, "action");
        QTEST(row.address, "address");
        QTEST(row.models, "models");
        QTEST(row.location, "location");
        // modelCount must agree with the models text: -1 for "–", otherwise its first word, e.g.
        // "12 Modelle" gives 12.
        QCOMPARE(row.modelCount, row.models == u"–" ? -1 : row.models.section(u' ', 0, 0).toInt());
    }

    void filtersCountsAndSort()
    {
        // A second environment for this test alone, on top of m_env.
        TestEnv env;
        // The names test the natural, case-insensitive sort: "Engine 9" before "Engine 10", and
        // "engine 2" before both.
        QList<Engine> engines{engine("a", "Engine 10", EngineKind::lmStudio, "http://localhost:1234"),
                              engine("b", "Engine 9", EngineKind::lmStudio, "http://10.0.0.2:1234"),
                              engine("c", "engine 2", EngineKind::cloud, "https://x.example/v1"),
                              engine("d", "Dienst", EngineKind::ollama, "nonsense")};
        // The model reads its engines from the saved settings, so they must be saved before it is
        // built.
        Settings::saveEngines(engines);
        EnginesPageModel model(m_control);
        Facts f;
        // a is the only engine with a known install (installed). It is local and unreachable, so
        // it is the one problem.
        f.unknown = {"b", "c", "d"};
        // b answers and runs, so it is the running one. c and d have no reachability entry and
        // count as ready.
        f.facts.reachable = {{"a", false}, {"b", true}};
        f.facts.models = {{"a", QStringList(10, "m")}, {"b", QStringList(9, "m")}, {"c", {}}};
        f.running = {"b"};
        // The model gets a lambda holding its own copy of f.
        model.setFactsForTesting([f] { return f.make(); });
        auto names = [](const QList<EngineTableRow> &rows) {
            QStringList out;
            for (const auto &r : rows)
                out << r.name;
            return out;
        };
        // Default: by name, numbers by value.
        QCOMPARE(names(model.rows()), (QStringList{"Dienst", "engine 2", "Engine 9", "Engine 10"}));
        // Segment counts: each segment with the other filter unchanged.
        using F = EngineLocations::Filter;
        // Locations: a on this computer; b (LAN) and d (no host) on other computers; c with the
        // provider.
        QCOMPARE(model.count(F::all), 4);
        QCOMPARE(model.count(F::thisMac), 1);
        QCOMPARE(model.count(F::otherComputer), 2);  // an address without a host counts as another computer
        QCOMPARE(model.count(F::provider), 1);
        QCOMPARE(model.count(EngineStateFilter::running), 1);
        QCOMPARE(model.count(EngineStateFilter::ready), 2);
        QCOMPARE(model.count(EngineStateFilter::problems), 1);
        model.setStateFilter(EngineStateFilter::ready);
        // With the ready filter on, the location counts only count ready rows, so a, being a
        // problem, drops out of thisMac.
        QCOMPARE(model.count(F::all), 2);
        QCOMPARE(model.count(F::thisMac), 0);
        QCOMPARE(names(model.rows()), (QStringList{"Dienst", "engine 2"}));
        model.setStateFilter(EngineStateFilter::all);
        // The header counts run over every engine.
        const auto counts = model.headerCounts();
        QCOMPARE(counts.total, 4);
        QCOMPARE(counts.running, 1);
        QCOMPARE(counts.attention, 1);
        // Only exactly 1 takes the singular.
        QCOMPARE(EnginesPageModel::totalText(0), QStringLiteral("0 Engines"));
        QCOMPARE(EnginesPageModel::totalText(1), QStringLiteral("1 Engine"));
        QCOMPARE(EnginesPageModel::totalText(2), QStringLiteral("2 Engines"));

        // Models sort by number, unknown first; descending reverses.
        model.setSort(EngineTableRow::comparator("models", true));
        // Ascending by model count: d has no entry (unknown, lowest), c has an empty list (0),
        // then b with 9 and a with 10.
        QCOMPARE(names(model.rows()), (QStringList{"Dienst", "engine 2", "Engine 9", "Engine 10"}));
        // Descending reverses the whole order, so unknown comes last.
        model.setSort(EngineTableRow::comparator("models", false));
        QCOMPARE(names(model.rows()), (QStringList{"Engine 10", "Engine 9", "engine 2", "Dienst"}));
        // The sort is kept in the settings; a key that is no column reads as name.
        QCOMPARE(UserDefaults::string("ui.engines.sortKey"), std::optional<QString>("models"));
        // The sort direction is stored next to the key, under ui.engines.sortAscending.
        QCOMPARE(UserDefaults::boolValue("ui.engines.sortAscending"), std::optional<bool>(false));
        // A key that is not a column falls back to sorting by name.
        model.setSort(EngineTableRow::Comparator{"bogus", true});
        QCOMPARE(model.sortKey(), QStringLiteral("name"));
        // Every column key survives a round trip through comparator() and sortKey().
        for (const QString &key : EngineTableRow::columnKeys())
            QCOMPARE(EngineTableRow::sortKey(EngineTableRow::comparator(key, true)), std::optional<QString>(key));
        // Unknown stored filters read as all.
        UserDefaults::set("ui.engines.state", QStringLiteral("Probleme"));
        // An empty stored location is not a valid filter either.
        UserDefaults::set("ui.engines.location", QString());
        QCOMPARE(model.stateFilter(), EngineStateFilter::all);
        QCOMPARE(model.filter(), F::all);
    }

    // A kind that cannot run here never promises to start on the first order;
    // its help says what does its work here instead.
    void detailTextsOfKindsThatCannotBeHere_data()
    {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("help");
        // Each row pairs an engine with its expected running text and help text.
        QTest::newRow("built-in text engine")
            << engine("tessro-text", "Tessro Text", EngineKind::tessroText, "http://127.0.0.1:1239")
            << "nein – gibt es für dieses System nicht"
            << "Für Text gibt es hier noch keine Engine. Text kommt hier von Ollama, LM Studio, einem Dienst oder einem "
               "anderen Rechner: auf der Seite „Engines“ installieren oder mit „Engine hinzufügen“ eintragen.";
        QTest::newRow("audio service") << engine("mlx-audio", "mlx-audio", EngineKind::mlxAudio, "http://127.0.0.1:1236")
                                       << "nein – gibt es für dieses System nicht"
                                       << "Für Sprache gibt es hier noch keine Engine. Sprache kommt hier von einem Dienst oder "
                                          "einem anderen Rechner: auf der Seite „Engines“ mit „Engine hinzufügen“ eintragen.";
        // The aceStep kind can run here, so it promises a start on the first music order. Its help
        // holds %1, filled with the engines data folder below.
        QTest::newRow("ACE-Step runs here") << engine("ace-step", "ACE-Step", EngineKind::aceStep, "http://127.0.0.1:1238")
                                            << "nein – startet beim ersten Musikauftrag"
                                            << "Eigene Python-Umgebung in %1/ACE-Step; der Dienst startet beim ersten Musikauftrag (lädt dann einige "
                                                     "Minuten) und endet nach der Ruhezeit.";
    }
    void detailTextsOfKindsThatCannotBeHere()
    {
        QFETCH(Engine, engine);
        TestEnv env;
        // Both flags are false in every row here.
        QTEST(EngineTexts::runningText(engine, false, false), "running");
        QFETCH(QString, help);
        // The expected help only fills %1 when present, because the engines folder depends on the
        // test environment.
        QCOMPARE(EngineTexts::helpText(engine), help.contains(u"%1") ? help.arg(DataFolder::engines()) : help);
    }

    // An engine that does not exist for this system is neither shown nor
    // counted, nor does the header ask attention for it.
    void readyNeverCountsAnEngineThatCannotBeHere()
    {
        TestEnv env;
        // Two engines of kinds that cannot be here, and one ollama engine that can.
        Settings::saveEngines({engine("tessro-text", "Tessro Text", EngineKind::tessroText, "http://127.0.0.1:1239"),
                               engine("mlx-audio", "mlx-audio", EngineKind::mlxAudio),
                               engine("o", "Ollama", EngineKind::ollama, "http://localhost:11434")});
        EnginesPageModel model(m_control);
        Facts f;
        f.missing = {"tessro-text", "mlx-audio"};
        f.unknown = {"o"};
        // An unreachable address does not turn an engine that cannot be here into a problem.
        f.facts.reachable = {{"tessro-text", false}};  // its address does not answer: nothing to attend to either
        model.setFactsForTesting([f] { return f.make(); });
        // Only the ollama engine is counted at all.
        QCOMPARE(model.count(EngineStateFilter::all), 1);
        QCOMPARE(model.count(EngineStateFilter::ready), 1);
        QCOMPARE(model.headerCounts().total, 1);
        QCOMPARE(model.count(EngineStateFilter::problems), 0);
        model.setStateFilter(EngineStateFilter::ready);
        QCOMPARE(model.rows().size(), 1);
        QCOMPARE(model.rows().first().name, QStringLiteral("Ollama"));
        QCOMPARE(model.headerCounts().attention, 0);
        f.unknown.clear();
        // Once ollama is known to be missing, it can be installed here, and that raises attention.
        f.missing << QStringLiteral("o");  // Ollama can be installed here: that wants attention
        model.setFactsForTesting([f] { return f.make(); });
        QCOMPARE(model.headerCounts().attention, 1);
        f.facts.reachable.insert(QStringLiteral("o"), true);  // it answers all the same: nothing is missing
        f.running << QStringLiteral("o");
        model.setFactsForTesting([f] { return f.make(); });
        // Answering and running together clear the attention, even though the install callback
        // still says missing.
        QCOMPARE(model.headerCounts().attention, 0);
        QCOMPARE(model.headerCounts().running, 1);
        QCOMPARE(model.count(EngineStateFilter::running), 1);
    }

    // The built-in Ollama is offered, not a problem, until its install fails:
    // then it wants attention and counts among the problems, until it answers.
    void aFailedInstallIsAProblem()
    {
        TestEnv env;
        // Only the built-in ollama engine: missing and not answering.
        Settings::saveEngines({engine("ollama", "Ollama", EngineKind::ollama, "http://localhost:11434")});
        EnginesPageModel model(m_control);
        Facts f;
        f.missing = {"ollama"};
        f.facts.reachable = {{"ollama", false}};
        model.setFactsForTesting([f] { return f.make(); });
        // Missing without an error is an offer, not a problem.
        QCOMPARE(model.headerCounts().attention, 0);
        QCOMPARE(model.count(EngineStateFilter::problems), 0);
        // An install error switches the engine into the problem state.
        f.facts.errors.insert(QStringLiteral("ollama"), QStringLiteral("Der Download scheiterte: HTTP 404."));
        model.setFactsForTesting([f] { return f.make(); });
        QCOMPARE(model.headerCounts().attention, 1);
        QCOMPARE(model.count(EngineStateFilter::problems), 1);
        f.facts.reachable.insert(QStringLiteral("ollama"), true);  // installed by hand and running
        f.running << QStringLiteral("ollama");
        // Answering and running clear the problem even with the error still recorded.
        model.setFactsForTesting([f] { return f.make(); });
        QCOMPARE(model.headerCounts().attention, 0);
        QCOMPARE(model.count(EngineStateFilter::problems), 0);
    }

    void listWork()
    {
        TestEnv env;
        // A built-in engine that is not installed and used by nothing is dropped
        // when the page goes back to its list; Ollama, LM Studio and ACE-Step
        // are listed from the first start and come back when missing. One that
        // cannot be here never opens.
        QList<Engine> engines{engine("stable-audio", "Stable Audio", EngineKind::stableAudio),
                              engine("x", "Wolke", EngineKind::cloud, "https://x.example/v1")};
        // Saved without the three built-ins that come back by themselves. Empty roles mean nothing
        // uses stable-audio.
        Settings::saveEngines(engines);
        Settings::saveRoles({});
        EnginesPageModel model(m_control);
        model.setSelection(QStringLiteral("stable-audio"));
        // stable-audio cannot be here, so selecting it opens nothing.
        QVERIFY(!model.openEngine());
        model.setSelection(std::nullopt);  // going back reconciles
        QStringList ids;
        for (const Engine &e : Settings::engines())
            ids << e.id;
        // stable-audio is dropped, and x is followed by the built-ins restored in this order.
        QCOMPARE(ids, (QStringList{"x", "ace-step", "lmstudio", "ollama"}));
        // After reconciling, the model's list and the saved list are the same.
        QCOMPARE(model.engines(), Settings::engines());

        // Occasions: copied only onto engines of the same id.
        Engine fresh = model.engines().first();
        fresh.occasions = QList<Occasion>{Occasion::text, Occasion::image};
        fresh.name = QStringLiteral("anders");
        // "zz" matches no engine and is ignored. Only occasions are copied over; the name "anders"
        // is not.
        const QList<Engine> merged = EnginesPageModel::withOccasions(model.engines(), {fresh, engine("zz", "Z", EngineKind::cloud)});
        QCOMPARE(merged.size(), model.engines().size());
        QCOMPARE(merged.first().occasions, fresh.occasions);
        QCOMPARE(merged.first().name, QStringLiteral("Wolke"));

        // Adding: trimmed, a fresh id, opened, saved.
        Engine draft = EnginesPageModel::draft(EnginesPageModel::Draft::lmStudio);
        QCOMPARE(draft.name, QStringLiteral("LM Studio (studio)"));
        QCOMPARE(draft.baseURL, QStringLiteral("http://studio.local:1234"));
        QVERIFY(!draft.key);
        // The tessro draft carries a key that is present but empty, unlike the lmStudio draft's
        // absent key.
        QCOMPARE(EnginesPageModel::draft(EnginesPageModel::Draft::tessro).key, std::optional<QString>(QString()));
        // The cloud draft is not a provider and starts with an empty name and URL.
        const Engine service = EnginesPageModel::draft(EnginesPageModel::Draft::cloud);
        QCOMPARE(service.provider, std::optional<bool>(false));
        QVERIFY(service.name.isEmpty() && service.baseURL.isEmpty());
        draft.name = QStringLiteral(" \tLM Studio (studio) ");
        draft.baseURL = QStringLiteral("\thttp://studio.local:1234 ");
        // Saving the same draft twice: the second save gets the first id with a "-2" suffix and
        // becomes the selection.
        const QString first = model.saveNew(draft);
        const QString second = model.saveNew(draft);
        // The first id is what makeID gives for the trimmed name with an empty second argument.
        QCOMPARE(first, Engine::makeID("LM Studio (studio)", {}));
        QCOMPARE(second, first + QStringLiteral("-2"));
        QCOMPARE(model.selection(), std::optional<QString>(second));
        // The new engine is appended at the end of the saved list, with name and URL trimmed.
        QCOMPARE(Settings::engines().last().baseURL, QStringLiteral("http://studio.local:1234"));
        QCOMPARE(Settings::engines().last().name, QStringLiteral("LM Studio (studio)"));
        Engine blank = draft;
        blank.name = QStringLiteral("   ");
        // A name of blanks only trims to empty and gets the id "engine".
        QCOMPARE(model.saveNew(blank), QStringLiteral("engine"));

        // Removing: not for built-ins or an engine a role names; the key is mentioned.
        model.setSelection(first);
        QVERIFY(model.canRemove());
        // Without a key, the message does not end with the sentence about losing the key.
        QVERIFY(!model.removeMessage().endsWith(QStringLiteral("verloren.")));
        QList<Role> roles = Roles::shipped();
        // A role naming the engine blocks its removal.
        roles.first().engine = first;
        Settings::saveRoles(roles);
        QVERIFY(!model.canRemove());
        Settings::saveRoles({});
        QList<Engine> keyed = model.engines();
        for (Engine &e : keyed)
            if (e.id == first)
                e.key = QStringLiteral("sk");
        // The key is set through setEngines, so the remove message below can mention it.
        model.setEngines(keyed);
        QCOMPARE(model.removeTitle(), QStringLiteral("„LM Studio (studio)“ entfernen?"));
        QVERIFY(model.removeMessage().endsWith(QStringLiteral("„Engine hinzufügen“. Der eingetragene Schlüssel geht dabei verloren.")));
        // Removes the selected engine from the settings and clears the selection.
        model.removeOpen();
        QVERIFY(!model.selection());
        const QList<Engine> left = Settings::engines();
        QVERIFY(std::none_of(left.begin(), left.end(), [&](const Engine &e) { return e.id == first; }));
        // flux is a built-in, so it cannot be removed.
        model.setSelection(QStringLiteral("flux"));
        QVERIFY(!model.canRemove());
    }

    void checkLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("expectedOK");
        using namespace EngineCheck;
        // Each row stores the produced line's text and ok flag next to the expected ones.
        auto row = [](const char *name, const Line &l, const char *text, bool ok) {
            QTest::newRow(name) << l.text << l.ok << QString::fromUtf8(text) << ok;
        };
        row("local silent", answering(EngineKind::ollama, false, 0, false, true), "antwortet nicht – läuft sie?", false);
        row("remote silent", answering(EngineKind::ollama, std::nullopt, 0, false, false), "antwortet nicht – Adresse prüfen", false);
        row("empty key", answering(EngineKind::tessro, false, 0, true, false), "antwortet nicht – Adresse und Schlüssel prüfen", false);
        row("one occasion", answering(EngineKind::tessro, true, 1, true, false), "antwortet, 1 Anlässe", true);
        const Line twelve = answering(EngineKind::cloud, true, 12, true, false);
        // A passing probe appends its text to the answering line and keeps it ok.
        row("key good", afterProbe(twelve, EngineKind::cloud, 12, std::pair(true, QStringLiteral("Schlüssel gilt (Probe mit m)"))),
            "antwortet, 12 Modelle, Schlüssel gilt (Probe mit m)", true);
        // A failing probe replaces the line with its own text and marks it not ok.
        row("key bad", afterProbe(twelve, EngineKind::cloud, 12, std::pair(false, QStringLiteral("Schlüssel ungültig"))),
            "Schlüssel ungültig", false);
        // Without a probe, the answering line stays as it was.
        row("no probe", afterProbe(answering(EngineKind::cloud, true, 0, true, false), EngineKind::cloud, 0, std::nullopt),
            "antwortet, 0 Modelle", true);
        // Media lines are ok only when every model is complete and the first flag is true. A
        // missing Python environment fails the line even with 3 of 3 complete.
        row("flux half", media(EngineKind::flux, true, {1, 2}), "1 von 2 Modellen vollständig", false);
        row("flux whole", media(EngineKind::flux, true, {2, 2}), "2 von 2 Modellen vollständig", true);
        row("audio without env", media(EngineKind::mlxAudio, false, {3, 3}), "Python-Umgebung fehlt, 3 von 3 Modellen vollständig", false);
        row("music fine", media(EngineKind::aceStep, true, {0, 0}), "Python-Umgebung in Ordnung, 0 von 0 Modellen vollständig", true);
        // A missing version shows as "?".
        row("built-in no version", builtIn(true, std::nullopt, 0), "oMLX ? in Ordnung, 0 Modelle", true);
        row("built-in one", builtIn(true, QStringLiteral("0.7.0"), 1), "oMLX 0.7.0 in Ordnung, 1 Modell", true);
        // Not installed fails the line whatever the model count.
        row("built-in missing", builtIn(false, std::nullopt, 0), "nicht installiert, 0 Modelle", false);
    }
    void checkLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, ok);
        QTEST(line, "expected");
        QTEST(ok, "expectedOK");
    }

    // A check lasts half a second on its clock, also when the refresh is at once.
    void checkTakesHalfASecond()
    {
        TestEnv env;
        // A hand-driven clock shared with the check, so the half second passes only when the test
        // advances it.
        auto clock = std::make_shared<ManualClock>();
        EngineControl &control = *m_control;
        // The refresher answers at once with two names, which the tessro kind reports as "2
        // Anlässe".
        control.setRefresher([](EngineControl *c, Engine e) -> QCoro::Task<void> {
            c->setReachability(e.id, true, {QStringLiteral("a"), QStringLiteral("b")});
            co_return;
        });
        const Engine peer = engine("peer-x", "Büro", EngineKind::tessro, "http://10.1.1.1:1235");
        bool done = false;
        EngineCheck::Line line;
        // The coroutine lambda is named: its captures must outlive the run.
        const auto checking = [&]() -> QCoro::Task<void> {
            // The check reads the engine through this function each time it needs the current one.
            const std::function<Engine()> current = [peer] { return peer; };
            line = co_await EngineCheck::run(current, &control, clock);
            done = true;
        };
        auto task = checking();
        // Lets the check run up to its wait on the clock.
        QCoreApplication::processEvents();
        QVERIFY(!done);
        // 0.4 s is not enough.
        clock->advance(0.4);
        QVERIFY(!done);
        // The total reaches 0.5 s. QTRY_VERIFY keeps spinning the event loop until the check
        // finishes.
        clock->advance(0.1);
        QTRY_VERIFY(done);
        // The line starts with the clock's time text.
        QCOMPARE(line.text, EngineCheck::timeText(clock->now()) + QStringLiteral(": antwortet, 2 Anlässe"));
        QVERIFY(line.ok);
        // Clears the refresher installed above.
        control.setRefresher({});
    }

    void usersAndDialogs()
    {
        TestEnv env;
        // The built-ins plus a second lmStudio engine, "lm2".
        Settings::saveEngines(QList<Engine>(Engine::builtIns()) << engine("lm2", "LM2", EngineKind::lmStudio, "http://localhost:1"));
        QList<Role> roles = Roles::shipped();
        QList<Role> mine;
        // Picks three shipped roles and points each at lm2 with a model chosen by its occasion.
        for (Role r : roles)
            if (r.name == u"text-generate" || r.name == u"text-generate-fast" || r.name == u"image-generate") {
                r.engine = r.occasion == Occasion::image ? QStringLiteral("lm2") : QStringLiteral("lm2");
                r.model = r.occasion == Occasion::image ? QStringLiteral("flux.2-klein-4b") : QStringLiteral("qwen");
                mine << r;
            }
        // A copy whose model differs only in case: ofModel does not count it, but ofEngine does.
        Role cased = mine.first();
        cased.name = QStringLiteral("cased");
        cased.model = QStringLiteral("Qwen");
        mine << cased;
        QCOMPARE(ModelUsers::ofModel(mine, "lm2", "qwen"), (QStringList{"text-generate", "text-generate-fast"}));
        // LM2 does not make images: the image role is its occasion's default engine's.
        QCOMPARE(ModelUsers::ofCatalogModel(mine, EngineKind::flux, "flux.2-klein-4b"), QStringList{"image-generate"});
        QCOMPARE(ModelUsers::ofEngine(mine, "lm2"), (QStringList{"text-generate", "text-generate-fast", "cased"}));

        // With no users, only the trash sentence remains.
        QCOMPARE(EngineTexts::deleteMessage({}), QStringLiteral("Das Modell kommt in den Papierkorb. Der Platz wird frei, sobald er geleert ist."));
        QCOMPARE(EngineTexts::deleteMessage({"text-generate", "text-generate-fast"}),
                 QStringLiteral("Genutzt von text-generate, text-generate-fast – diese Anlässe funktionieren danach nicht mehr, bis "
                                "sie ein anderes Modell bekommen. Das Modell kommt in den Papierkorb."));
        // Every uninstall message ends with this tail; the cloud kind with no users gives the tail
        // alone.
        const QString tail = QStringLiteral("\n\nAlles lässt sich aus dem Papierkorb zurückholen; Platz wird erst beim Leeren frei.");
        QCOMPARE(EngineTexts::uninstallMessage(EngineKind::cloud, {}), tail);
        QCOMPARE(EngineTexts::uninstallMessage(EngineKind::ollama, {"a", "b"}),
                 QStringLiteral("Das Programm kommt in den Papierkorb. „Nur die Engine“ lässt die Modelle in ~/.ollama liegen.\n\nGenutzt "
                                "von a, b – diese Anlässe brauchen danach eine andere Engine.")
                     + tail);
        // The tessroText uninstall text points at the Text folder under the models folder.
        QVERIFY(EngineTexts::uninstallKindText(EngineKind::tessroText).contains(DataFolder::models() + QStringLiteral("/Text liegen.")));
        QCOMPARE(EngineTexts::uninstallDeepAction(EngineKind::lmStudio), QStringLiteral("Engine, Modelle und Daten"));
        // The lmStudio kind's deep uninstall also removes data; flux removes only the engine and
        // its models.
        QCOMPARE(EngineTexts::uninstallDeepAction(EngineKind::flux), QStringLiteral("Engine und Modelle"));
    }

    // One unreadable entry never costs the user the others, and every save
    // puts it back in its place.
    void unreadableEntriesStay()
    {
        TestEnv env;
        // Readable JSON but an unknown kind.
        const json future = {{"id", "neu"}, {"name", "Neu"}, {"kind", "quantum"}, {"baseURL", ""}};
        // The name has the wrong type and the other fields are missing.
        const json broken = {{"id", "kaputt"}, {"name", 5}};
        // Stored order: a built-in, future, mine, broken.
        const json list = json::array({Engine::builtIns().at(0).toJson(), future,
                                       engine("mine", "Meins", EngineKind::cloud, "https://x.example/v1").toJson(), broken});
        env.seedSettings({{"engines", TestEnv::jsonListValue(list)}});
        QList<Engine> read = Settings::engines();
        // Only the built-in and "mine" are read; both unreadable entries are kept aside.
        QCOMPARE(read.size(), 2);
        QCOMPARE(read.at(1).id, QStringLiteral("mine"));
        read.first().name = QStringLiteral("Umbenannt");
        read.removeAt(1);  // the entry after which "kaputt" stood goes: it follows the one before
        read << engine("new", "Neu hinzu", EngineKind::cloud, "https://y.example/v1");
        Settings::saveEngines(read);
        // Reads the raw stored list back to check where the unreadable entries went.
        const auto stored = json::parse(UserDefaults::data("engines").value_or(QByteArray()).toStdString());
        QCOMPARE(stored.size(), size_t(4));
        QCOMPARE(QString::fromStdString(stored.at(0).value("name", "")), QStringLiteral("Umbenannt"));
        // future stays right after the renamed built-in.
        QCOMPARE(stored.at(1), future);
        // broken stood after the removed "mine" and now follows future. The new engine goes last.
        QCOMPARE(stored.at(2), broken);
        QCOMPARE(QString::fromStdString(stored.at(3).value("id", "")), QStringLiteral("new"));
        // Unreadable entries stay inside the engines list; no separate key is written.
        QVERIFY(!UserDefaults::contains("engines.unreadable"));
    }

    void settingsFileIsPrivate()
    {
        TestEnv env;
        Settings::saveEngines({engine("k", "K", EngineKind::cloud, "https://x.example/v1")});
        // No read or write bits for group or others.
        QCOMPARE(QFile(env.settingsFile()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        // The owner can still read it.
        QVERIFY(QFile(env.settingsFile()).permissions() & QFile::ReadOwner);
    }

    void refusedOperations()
    {
        TestEnv env;
        // One ollama engine at a local address on port 9.
        Settings::saveEngines({engine("o", "Ollama", EngineKind::ollama, "http://localhost:9")});
        EngineControl &control = *m_control;
        // The refresher does nothing, so no engine is ever asked.
        control.setRefresher([](EngineControl *, Engine) -> QCoro::Task<void> { co_return; });
        // A catalogue model without an engine of its kind.
        const CatalogModel flux = *CatalogModel::find("flux.2-klein-4b");
        QCoro::waitFor(control.installCatalogModel(flux));
        QCOMPARE(control.errors().value(flux.id),
                 QStringLiteral("Keine Engine der Art „FLUX.2“ eingetragen – zuerst auf der Seite „Engines“ hinzufügen."));
        const CatalogModel music = *CatalogModel::find("acestep-v15-turbo");
        // Deleting is refused the same way for the aceStep kind.
        QCoro::waitFor(control.deleteCatalogModel(music));
        QCOMPARE(control.errors().value(music.id),
                 QStringLiteral("Keine Engine der Art „ACE-Step“ eingetragen – zuerst auf der Seite „Engines“ hinzufügen."));
        // Names that would read as options, or hold control characters.
        for (const QString &name : {QStringLiteral(" --help"), QStringLiteral("qwen\n3"), QStringLiteral("a\u0007b")}) {
            // Each invalid name is refused under the engine's id, with the trimmed name quoted,
            // and no activity starts.
            QCoro::waitFor(control.downloadModel(name, Settings::engines().first()));
            QCOMPARE(control.errors().value("o"), QStringLiteral("„") + Settings::trimBlanks(name) + QStringLiteral("“ ist kein gültiger Modellname."));
            QVERIFY(!control.activity().contains("o"));
        }
        // Colons and slashes are allowed in model names.
        QVERIFY(EngineControl::isValidModelName("qwen3:8b"));
        QVERIFY(EngineControl::isValidModelName("mlx-community/Qwen3-8B-4bit"));
        control.setRefresher({});
    }
};

TESSRO_TEST_MAIN(TestEngineRules)
} // namespace tst_enginerules
#include "tst_enginerules.moc"
