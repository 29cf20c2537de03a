// What an order page says while its occasion cannot run: the one line of why
// and what fixes it here, and the link to the page that does; the composer's
// footer and text boxes show it plainly instead of looking open for typing.
#include "QuietStore.h"
#include "ControlPieces.h"
#include "TestEnv.h"
#include "core/engines/control/EngineControl.h"
#include "core/config/Engine.h"
#include "core/config/Settings.h"
#include "core/service/JobStore.h"
#include "ui/widgets/OccasionHint.h"
#include "ui/widgets/OccasionReady.h"
#include "ui/widgets/RecipeFooter.h"
#include "ui/widgets/RecipeTextBox.h"
#include "ui/widgets/ClampedLabel.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>
#include "TestPrograms.h"

Q_DECLARE_METATYPE(OccasionHint::Facts)
Q_DECLARE_METATYPE(std::optional<OccasionHint::Hint>)

namespace tst_occasionhint {

namespace {

Engine engine(const char *id, const char *name, EngineKind kind, const char *url)
{
    Engine e;
    e.id = QString::fromUtf8(id);
    e.name = QString::fromUtf8(name);
    e.kind = kind;
    e.baseURL = QString::fromUtf8(url);
    return e;
}

OccasionHint::Facts facts(const Engine &e, const QString &model, bool runsHere, std::optional<bool> installed, bool modelReady,
                          std::optional<QString> other = std::nullopt)
{
    return {e, model, runsHere, installed, modelReady, std::move(other)};
}

} // namespace

using Hint = std::optional<OccasionHint::Hint>;

class TestOccasionHint : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hintNamesWhatFixesTheOccasionHere_data()
    {
        QTest::addColumn<Occasion>("occasion");
        QTest::addColumn<OccasionHint::Facts>("facts");
        QTest::addColumn<Hint>("hint");
        const Engine builtIn = engine("tessro-text", "Tessro Text", EngineKind::tessroText, "http://127.0.0.1:1239");
        const Engine flux = engine("flux", "FLUX.2", EngineKind::flux, "http://127.0.0.1:1237");
        const Engine audio = engine("mlx-audio", "mlx-audio", EngineKind::mlxAudio, "http://127.0.0.1:1236");
        const Engine ollama = engine("ollama", "Ollama", EngineKind::ollama, "http://localhost:11434");
        const Engine ace = engine("ace-step", "ACE-Step", EngineKind::aceStep, "http://127.0.0.1:1238");
        const Engine cloud = engine("wolke", "Wolke", EngineKind::cloud, "https://api.example.com/v1");
        const QString add = QStringLiteral("Engine hinzufügen …");
        using H = OccasionHint::Hint;
        QTest::newRow("text, nothing here")
            << Occasion::text << facts(builtIn, "gpt-oss-20b", false, false, false)
            << Hint(H{"Für Text gibt es hier noch keine Engine. Text kommt hier von Ollama, LM Studio, einem Dienst oder "
                      "einem anderen Rechner: auf der Seite „Engines“ installieren oder mit „Engine hinzufügen“ eintragen.",
                      Page::engines, "Engines …"});
        QTest::newRow("image, nothing here")
            << Occasion::image << facts(flux, "flux.2-klein-4b", false, false, false)
            << Hint(H{"Für Bilder gibt es hier noch keine Engine. Bilder kommen hier von einem Dienst oder einem anderen "
                      "Rechner: auf der Seite „Engines“ mit „Engine hinzufügen“ eintragen.",
                      Page::engines, add});
        QTest::newRow("speech, nothing here")
            << Occasion::speech << facts(audio, "mlx-community/OmniVoice-bfloat16", false, false, false)
            << Hint(H{"Für Sprache gibt es hier noch keine Engine. Sprache kommt hier von einem Dienst oder einem anderen "
                      "Rechner: auf der Seite „Engines“ mit „Engine hinzufügen“ eintragen.",
                      Page::engines, add});
        QTest::newRow("music, nothing here")
            << Occasion::music << facts(audio, "mlx-community/MiniMax-Music3-4bit", false, false, false)
            << Hint(H{"Für Musik gibt es hier noch keine Engine. Musik kommt hier von ACE-Step, einem Dienst oder einem "
                      "anderen Rechner: auf der Seite „Engines“ installieren oder mit „Engine hinzufügen“ eintragen.",
                      Page::engines, "Engines …"});
        // Another engine could do it: the occasion only has to point at it.
        QTest::newRow("image, a service is there")
            << Occasion::image << facts(flux, "flux.2-klein-4b", false, false, false, QStringLiteral("Wolke"))
            << Hint(H{"Für „Bild generieren“ ist „Wolke“ da, aber nicht gewählt – auf der Seite „Anlässe“ wählen.", Page::roles,
                      "Anlässe …"});
        // Not installed and not answering: no engine here, in the same words as above.
        QTest::newRow("Ollama not installed")
            << Occasion::text << facts(ollama, "qwen3:8b", true, false, true)
            << Hint(H{"Für Text gibt es hier noch keine Engine. Text kommt hier von Ollama, LM Studio, einem Dienst oder "
                      "einem anderen Rechner: auf der Seite „Engines“ installieren oder mit „Engine hinzufügen“ eintragen.",
                      Page::engines, "Engines …"});
        QTest::newRow("ACE-Step not installed, a service is there")
            << Occasion::music << facts(ace, "acestep-v15-turbo", true, false, false, QStringLiteral("Wolke"))
            << Hint(H{"Für „Musik generieren“ ist „Wolke“ da, aber nicht gewählt – auf der Seite „Anlässe“ wählen.", Page::roles,
                      "Anlässe …"});
        QTest::newRow("ACE-Step without its model")
            << Occasion::music << facts(ace, "acestep-v15-turbo", true, true, false)
            << Hint(H{"ACE-Step hat „acestep-v15-turbo“ noch nicht – auf der Seite „Engines“ laden oder unter „Anlässe“ ein "
                      "anderes Modell wählen.",
                      Page::engines, "Engines …"});
        QTest::newRow("no model chosen")
            << Occasion::image << facts(cloud, "", true, std::nullopt, false)
            << Hint(H{"Für „Bild generieren“ ist kein Modell gewählt – auf der Seite „Anlässe“ eines wählen.", Page::roles,
                      "Anlässe …"});
        // An engine that takes any model still needs one named (image reading before one that reads images is there).
        QTest::newRow("Ollama, no model chosen")
            << Occasion::vision << facts(ollama, "", true, true, true)
            << Hint(H{"Für „Bild erkennen“ ist kein Modell gewählt – auf der Seite „Anlässe“ eines wählen.", Page::roles,
                      "Anlässe …"});
        // A remote service is not asked whether it is installed.
        QTest::newRow("service ready") << Occasion::image << facts(cloud, "gpt-image-1", true, false, true) << Hint();
        QTest::newRow("Ollama ready") << Occasion::text << facts(ollama, "qwen3:8b", true, true, true) << Hint();
    }
    void hintNamesWhatFixesTheOccasionHere()
    {
        QFETCH(Occasion, occasion);
        QFETCH(OccasionHint::Facts, facts);
        QTEST(OccasionHint::of(occasion, facts), "hint");
    }

    // The facts as a fresh Linux user has them: text points at Ollama, not
    // installed, and the hint leads to its row; images have no engine yet; an
    // added service that can make images is offered as the one to choose.
    void currentFactsOfAFreshUser()
    {
        TestEnv env;
        const auto text = OccasionHint::current(Occasion::text);
        QCOMPARE(text.engine.id, QStringLiteral("ollama"));
        QVERIFY(text.runsHere);
        QCOMPARE(text.otherEngine, std::nullopt);  // LM Studio is listed, not installed
        QCOMPARE(OccasionHint::of(Occasion::text),
                 std::optional<OccasionHint::Hint>(OccasionHint::Hint{
                     "Für Text gibt es hier noch keine Engine. Text kommt hier von Ollama, LM Studio, einem Dienst oder einem "
                     "anderen Rechner: auf der Seite „Engines“ installieren oder mit „Engine hinzufügen“ eintragen.",
                     Page::engines, "Engines …"}));
        QCOMPARE(OccasionHint::of(Occasion::image)->page, Page::engines);
        // An Ollama that answers is there, wherever its program lies, as the window's readiness counts it.
        ControlPieces core;
        EngineControl &control = core.control;
        control.setReachability(QStringLiteral("ollama"), true, {QStringLiteral("llama3.2:1b")});
        QCOMPARE(OccasionHint::current(Occasion::text, &control).installed, std::optional<bool>(true));
        QCOMPARE(OccasionHint::of(Occasion::text, &control), std::nullopt);

        QList<Engine> engines = Settings::engines();
        Engine cloud = engine("wolke", "Wolke", EngineKind::cloud, "https://api.example.com/v1");
        cloud.manualOccasions = QList<Occasion>{Occasion::image};
        engines << cloud;
        Settings::saveEngines(engines);
        QCOMPARE(OccasionHint::current(Occasion::image).otherEngine, std::optional<QString>("Wolke"));
        QCOMPARE(OccasionHint::of(Occasion::image)->page, Page::roles);
        QCOMPARE(OccasionHint::current(Occasion::speech).otherEngine, std::nullopt);
    }

    // Inside an order page that cannot run, the composer says why in place of
    // its status, its link opens the page that fixes it, and its text box
    // shows plainly that it takes no typing; once ready, all of it goes.
    void composerSaysWhyAndOpensTheFix()
    {
        TestEnv env;
        ControlPieces core;
        EngineControl &control = core.control;
        QWidget page;
        OccasionReady::mark(&page, Occasion::image);
        QList<Page> requests;
        page.setProperty("occasionReady", false);
        auto *layout = new QVBoxLayout(&page);
        auto *box = new RecipeTextBox(QStringLiteral("Beschreibung"), QStringLiteral("Was soll auf dem Bild zu sehen sein?"), 3,
                                      8, false, false, false, &page);
        auto *footer = new RecipeFooter({}, &control, &page);
        connect(footer, &RecipeFooter::fixRequested, &page, [&requests](Page asked) { requests.append(asked); });
        layout->addWidget(box);
        layout->addWidget(footer);
        page.resize(360, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        QCOMPARE(footer->hintLabel()->text(),
                 QStringLiteral("Für Bilder gibt es hier noch keine Engine. Bilder kommen hier von einem Dienst oder einem anderen "
                                "Rechner: auf der Seite „Engines“ mit „Engine hinzufügen“ eintragen."));
        QVERIFY(footer->hintLabel()->isVisible());
        QVERIFY(!footer->statusLabel()->isVisible());
        QCOMPARE(footer->fixLink()->text(), QStringLiteral("Engine hinzufügen …"));
        QVERIFY(!footer->primaryButton()->isEnabled());
        QCOMPARE(box->field()->placeholderText(), QStringLiteral("Gesperrt, bis die Engine bereit ist – warum, steht unten."));
        QCOMPARE(box->field()->toolTip(), RecipeTextBox::lockedText());
        box->field()->setFocus();
        QTest::keyClicks(box->field(), QStringLiteral("Ein Haus"));
        QCOMPARE(box->text(), QString());

        footer->fixLink()->click();
        QCOMPARE(requests, QList<Page>{Page::engines});

        OccasionReady::propagate(&page, true);
        QVERIFY(!footer->hintLabel()->isVisible());
        QVERIFY(!footer->fixLink()->isVisible());
        QVERIFY(footer->statusLabel()->isVisible());
        QCOMPARE(box->field()->placeholderText(), QStringLiteral("Was soll auf dem Bild zu sehen sein?"));
        QTest::keyClicks(box->field(), QStringLiteral("Ein Haus"));
        QCOMPARE(box->text(), QStringLiteral("Ein Haus"));
    }

    // The footer asks again when engine control reports a change (an engine
    // added, installed or answering): a remote service set up meanwhile is named.
    void footerFollowsEngineControl()
    {
        TestEnv env;
        ControlPieces core;
        EngineControl &control = core.control;
        QWidget page;
        OccasionReady::mark(&page, Occasion::image);
        page.setProperty("occasionReady", false);
        auto *footer = new RecipeFooter({}, &control, &page);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QString before = footer->hintLabel()->text();
        QVERIFY(before.startsWith(QStringLiteral("Für Bilder gibt es hier noch keine Engine.")));

        Engine cloud = engine("wolke", "Wolke", EngineKind::cloud, "https://api.example.com/v1");
        cloud.occasions = QList<Occasion>{Occasion::image};
        Settings::saveEngines({cloud});
        QCOMPARE(footer->hintLabel()->text(), before);
        control.setReachability(cloud.id, true, {QStringLiteral("gpt-image-1")});
        QCOMPARE(footer->hintLabel()->text(),
                 QStringLiteral("Für „Bild generieren“ ist „Wolke“ da, aber nicht gewählt – auf der Seite „Anlässe“ wählen."));
        QCOMPARE(footer->fixLink()->text(), QStringLiteral("Anlässe …"));
    }

    // Outside an order page nothing is known of the occasion: the footer keeps its waiting status.
    void footerOutsideAPageKeepsItsStatus()
    {
        TestEnv env;
        QWidget page;
        page.setProperty("occasionReady", false);
        auto *footer = new RecipeFooter({}, nullptr, &page);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(!footer->hintLabel()->isVisible());
        QVERIFY(footer->statusLabel()->isVisible());
        QCOMPARE(footer->statusLabel()->fullText(), QStringLiteral("Wartet auf das Modell – siehe Hinweis oben."));
    }
};

TESSRO_TEST_MAIN(TestOccasionHint)
} // namespace tst_occasionhint
#include "tst_occasionhint.moc"
