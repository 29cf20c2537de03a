// The Engines page offscreen with fake engines: LM Studio on a fake server, a
// remote service and another Tessro. The list face with its header, filters
// and sort (kept across a new page), the add sheet and its check, the detail
// faces of several kinds, and the models sections.
#include "ControlPieces.h"
#include "Screenshots.h"
#include "DarkPalette.h"
#include "FakeEngineServer.h"
#include "EngineMaker.h"
#include "TestEnv.h"
#include "WaitForIdle.h"
#include "core/config/Engine.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "core/platform/DataFolder.h"
#include "core/platform/UserDefaults.h"
#include "ui/widgets/SegmentBar.h"
#include "ui/pages/engines/ActivityView.h"
#include "ui/pages/engines/EngineDetail.h"
#include "ui/pages/engines/EngineTableModel.h"
#include "ui/pages/engines/EnginesPage.h"
#include "ui/pages/engines/EnginesPageModel.h"
#include "ui/pages/engines/KeyField.h"
#include "ui/pages/engines/NewEngineSheet.h"
#include "ui/widgets/StatusPill.h"
#include "ui/pages/engines/DeleteModelButton.h"
#include "ui/widgets/SymbolButton.h"
#include "ui/widgets/PeerPairingModel.h"
#include "ui/widgets/PeerPairingView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_engineviews {

using json = nlohmann::ordered_json;

namespace {

QString shots()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

// The stored engine of the id (the page appends the engines listed from the first start).
Engine storedEngine(const QString &id)
{
    for (const Engine &e : Settings::engines())
        if (e.id == id)
            return e;
    return {};
}

QStringList labelTexts(QWidget *root)
{
    QStringList texts;
    for (QLabel *l : root->findChildren<QLabel *>())
        if (l->isVisibleTo(root) && !l->text().isEmpty())
            texts << l->text();
    return texts;
}

QStringList tableNames(EngineTableModel *model)
{
    QStringList names;
    for (const auto &r : model->rows())
        names << r.name;
    return names;
}

// The page's engines: LM Studio (two models), a remote service with a key,
// another Tessro with one occasion, and an LM Studio at an address that does not answer.
struct Fixture {
    TestEnv env;
    FakeEngineServer lm, service, peer;
    Fixture()
    {
        [[maybe_unused]] const bool listening = lm.listen() && service.listen() && peer.listen();
        lm.setModels(json::array({{{"id", "qwen-9"}}, {{"id", "gemma-12"}}}));
        service.setModels(json::array({{{"id", "gpt-small"}}, {{"id", "gpt-large"}}}));
        service.setAnswer("POST", "/v1/chat/completions",
                          FakeEngineServer::Answer::json({{"choices", json::array({{{"message", {{"content", "ok"}}}}})}}));
        peer.setModels(json::array({{{"id", "text-generate"}, {"type", "role"}, {"occasion", "text"}}}));
        Engine cloud = engine("wolke", "Wolke", EngineKind::cloud, service.baseUrl() + QStringLiteral("/v1"));
        cloud.key = QStringLiteral("sk-test");
        cloud.provider = false;
        Engine buero = engine("buero", "Büro", EngineKind::tessro, peer.baseUrl());
        buero.key = QStringLiteral("tsr_x");
        Settings::saveEngines({engine("lm", "LM Test", EngineKind::lmStudio, lm.baseUrl()), cloud, buero,
                               engine("fern", "Fern", EngineKind::lmStudio, QStringLiteral("http://127.0.0.1:9"))});
        Settings::saveRoles({});
    }
};

} // namespace

class TestEngineViews : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> m_env;  // where the control's store lives
    std::unique_ptr<ControlPieces> m_service;  // engine control with its store, made afresh for each test
    EngineControl *m_control = nullptr;

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_service = std::make_unique<ControlPieces>();
        m_control = &m_service->control;
    }
    void cleanup()
    {
        m_control = nullptr;
        m_service.reset();
        m_env.reset();
    }

    void listFace()
    {
        Fixture f;
        {
            EnginesPage page(m_control);
            page.resize(1100, 640);
            page.show();
            // Showing the page checks every engine: the silent one needs attention.
            QTRY_VERIFY_WITH_TIMEOUT(page.attentionPill()->isVisible(), 8000);
            QTRY_COMPARE_WITH_TIMEOUT(page.runningPill()->text(), QStringLiteral("3 laufen"), 8000);
            // Ollama, LM Studio and ACE-Step are listed from the first start, offered for install: no problem.
            QCOMPARE(page.totalLabel()->text(), QStringLiteral("7 Engines"));
            // LM Studio answers here although its program is not on this disk: only the silent one wants attention.
            QCOMPARE(page.attentionPill()->text(), QStringLiteral("1 braucht Aufmerksamkeit"));
            QCOMPARE(tableNames(page.tableModel()),
                     (QStringList{"ACE-Step", "Büro", "Fern", "LM Studio", "LM Test", "Ollama", "Wolke"}));
            QTRY_COMPARE_WITH_TIMEOUT(page.tableModel()->rows().at(1).models, QStringLiteral("1 Anlass"), 8000);
            QCOMPARE(page.tableModel()->data(page.tableModel()->index(2, EngineTableModel::state), Qt::ToolTipRole).toString(),
                     QStringLiteral("AppImage, läuft als eigenes Programm"));
            QCOMPARE(page.locationBar()->button("thisMac")->accessibleName(), QStringLiteral("Dieser Rechner (6)"));
            QCOMPARE(page.stateBar()->button("problems")->accessibleName(), QStringLiteral("Probleme (1)"));
            QCOMPARE(page.stateBar()->button("running")->accessibleName(), QStringLiteral("Läuft (3)"));  // as the pill says
            // The icon buttons of a row carry their help texts.
            QWidget *cell = page.table()->indexWidget(page.tableModel()->index(1, EngineTableModel::actions));
            QStringList helps;
            for (auto *b : cell->findChildren<SymbolButton *>())
                helps << b->accessibleName();
            QCOMPARE(helps, (QStringList{"Prüfen", "Einzelheiten"}));
            if (Screenshots::wanted())
                QVERIFY(page.grab().save(shots() + QStringLiteral("/engines-list-light.png")));
            page.setPalette(darkPalette());
            if (Screenshots::wanted())
                QVERIFY(page.grab().save(shots() + QStringLiteral("/engines-list-dark.png")));

            // A filter and a sort by models, descending.
            emit page.stateBar()->selected(QStringLiteral("problems"));
            QCOMPARE(tableNames(page.tableModel()), (QStringList{"Fern"}));
            emit page.stateBar()->selected(QStringLiteral("all"));
            page.table()->horizontalHeader()->setSortIndicator(EngineTableModel::models, Qt::DescendingOrder);
            QCOMPARE(tableNames(page.tableModel()), (QStringList{"LM Test", "Wolke", "Büro", "ACE-Step", "Fern", "LM Studio", "Ollama"}));
            emit page.locationBar()->selected(QStringLiteral("thisMac"));

            // Return on a row opens it; the back button returns with the table unchanged.
            page.table()->setFocus();
            page.table()->selectRow(1);
            QTest::keyClick(page.table(), Qt::Key_Return);
            QVERIFY(page.detail());
            QCOMPARE(page.model()->selection(), std::optional<QString>("wolke"));
            QVERIFY(page.removeButton()->isVisibleTo(&page));
            page.model()->setSelection(std::nullopt);
            QVERIFY(!page.detail());
        }
        // A new page (a restart) keeps the filter and the sort.
        EnginesPage again(m_control);
        QCOMPARE(again.model()->sortKey(), QStringLiteral("models"));
        QVERIFY(!again.model()->sortAscending());
        QCOMPARE(again.locationBar()->selection(), std::optional<QString>("thisMac"));
        QCOMPARE(again.table()->horizontalHeader()->sortIndicatorSection(), int(EngineTableModel::models));
    }

    void addSheet_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("canCheck");
        QTest::addColumn<bool>("canAdd");
        QTest::newRow("blanks around") << " \thttp://host:1/v1 " << "Dienst" << true << true;
        QTest::newRow("no scheme") << "host:1234" << "Dienst" << false << false;
        QTest::newRow("ftp") << "ftp://host/v1" << "Dienst" << false << false;
        QTest::newRow("no host") << "http://" << "Dienst" << false << false;
        QTest::newRow("blank name") << "https://host/v1" << "  " << true << false;
    }
    void addSheet()
    {
        QFETCH(QString, address);
        QFETCH(QString, name);
        Engine draft = EnginesPageModel::draft(EnginesPageModel::Draft::cloud);
        NewEngineSheet sheet(m_control, draft);
        sheet.nameField()->setText(name);
        sheet.addressField()->setText(address);
        QTEST(sheet.checkButton()->isEnabled(), "canCheck");
        QTEST(sheet.addButton()->isEnabled(), "canAdd");
        QCOMPARE(sheet.engine().baseURL, address);  // stored as typed
    }

    void sheetChecksAndSaves()
    {
        Fixture f;
        EnginesPage page(m_control);
        page.show();
        page.openDraft(EnginesPageModel::draft(EnginesPageModel::Draft::cloud));
        NewEngineSheet *sheet = page.sheet();
        QVERIFY(sheet);
        QVERIFY(sheet->keyField());
        QCOMPARE(sheet->keyField()->field()->placeholderText(), QStringLiteral("API-Schlüssel des Dienstes"));
        QVERIFY(!sheet->providerSwitch()->isChecked());
        sheet->providerSwitch()->click();
        QCOMPARE(sheet->engine().provider, std::optional<bool>(true));
        sheet->providerSwitch()->click();
        QCOMPARE(sheet->engine().provider, std::optional<bool>(false));
        QTest::keyClicks(sheet->nameField(), QStringLiteral(" Neuer Dienst "));
        QTest::keyClicks(sheet->addressField(), QStringLiteral(" ") + f.service.baseUrl() + QStringLiteral("/v1"));
        QTest::keyClicks(sheet->keyField()->field(), QStringLiteral("sk-good"));
        QCOMPARE(sheet->keyField()->field()->echoMode(), QLineEdit::Password);
        sheet->keyField()->eye()->click();
        QCOMPARE(sheet->keyField()->field()->echoMode(), QLineEdit::Normal);
        QCOMPARE(sheet->keyField()->eye()->accessibleName(), QStringLiteral("Schlüssel verbergen"));

        QVERIFY(waitForIdle());  // laid out
        const auto placeOf = [](QWidget *w) { return std::pair(w->x(), w->width()); };
        const auto checkPlace = placeOf(sheet->checkButton());
        const auto addPlace = placeOf(sheet->addButton());
        sheet->checkButton()->click();
        QVERIFY(sheet->isChecking());
        QVERIFY(sheet->addButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->isChecking(), 8000);
        QVERIFY(waitForIdle());  // laid out again
        // The outcome takes the free room between the buttons; they stay where they were.
        QCOMPARE(placeOf(sheet->checkButton()), checkPlace);
        QCOMPARE(placeOf(sheet->addButton()), addPlace);
        QVERIFY(sheet->result()->ok);
        QVERIFY2(sheet->result()->text.startsWith(QStringLiteral("antwortet, 2 Modelle, Schlüssel gilt (Probe mit gpt-")),
                 qPrintable(sheet->result()->text));
        // The probe sent the typed key to the trimmed address.
        bool keySent = false;
        for (const auto &r : f.service.requests())
            keySent = keySent || (r.path == "/v1/chat/completions" && r.header("authorization") == "Bearer sk-good");
        QVERIFY(keySent);

        // A rejected key: the probe's text alone.
        f.service.setAnswer("POST", "/v1/chat/completions",
                            FakeEngineServer::Answer::json({{"error", {{"message", "Invalid API key"}}}}, 401));
        sheet->checkButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->isChecking(), 8000);
        QVERIFY(!sheet->result()->ok);
        QVERIFY(sheet->result()->text.startsWith(QStringLiteral("Schlüssel ungültig")));

        sheet->addButton()->click();
        QTRY_VERIFY(!page.sheet());
        const Engine saved = Settings::engines().last();
        QCOMPARE(saved.name, QStringLiteral("Neuer Dienst"));
        QCOMPARE(saved.baseURL, f.service.baseUrl() + QStringLiteral("/v1"));
        QCOMPARE(saved.key, std::optional<QString>("sk-good"));
        QCOMPARE(saved.id, QStringLiteral("neuer-dienst"));
        QCOMPARE(page.model()->selection(), std::optional<QString>("neuer-dienst"));
        QVERIFY(page.detail());

        // Removing it: asked first, then gone, and the list face is back.
        QVERIFY(page.removeButton()->isVisibleTo(&page));
        page.askRemove();
        auto *dialog = page.findChild<QMessageBox *>(QStringLiteral("removeDialog"));
        QVERIFY(dialog);
        QVERIFY(dialog->informativeText().endsWith(QStringLiteral(" Der eingetragene Schlüssel geht dabei verloren."))
                || dialog->text().endsWith(QStringLiteral(" Der eingetragene Schlüssel geht dabei verloren.")));
        for (QAbstractButton *b : dialog->buttons())
            if (b->text() == u"Entfernen")
                b->click();
        QTRY_VERIFY(!page.detail());
        const QList<Engine> left = Settings::engines();
        QVERIFY(std::none_of(left.begin(), left.end(), [](const Engine &e) { return e.id == u"neuer-dienst"; }));
    }

    void detailFaces()
    {
        Fixture f;
        QList<Engine> list = Settings::engines();
        list << engine("flux", "FLUX", EngineKind::flux) << engine("lm-local", "LM lokal", EngineKind::lmStudio, "http://localhost:1");
        Settings::saveEngines(list);
        EnginesPage page(m_control);
        page.resize(900, 900);
        page.show();

        // An engine that cannot be here has no detail.
        page.model()->setSelection(QStringLiteral("flux"));
        QVERIFY(!page.detail());

        // ACE-Step: no address, key or connection; state and its one catalogue section, loadable once installed.
        page.model()->setSelection(QStringLiteral("ace-step"));
        EngineDetail *d = page.detail();
        QVERIFY(d);
        QVERIFY(!d->findChild<QLineEdit *>(QString(), Qt::FindChildrenRecursively)->accessibleName().isEmpty());
        QVERIFY(!d->findChild<KeyField *>());
        QVERIFY(!d->findChild<QPushButton *>(QStringLiteral("connectionCheck")));
        QVERIFY(d->stateSection()->isVisibleTo(d));
        QVERIFY(labelTexts(d).contains(QStringLiteral("Musik generieren")));
        QVERIFY(labelTexts(d).contains(QStringLiteral("nein – startet beim ersten Musikauftrag")));
        QList<QGroupBox *> sections;
        for (auto *box : d->findChildren<QGroupBox *>(QStringLiteral("catalogSection")))
            sections << box;
        QCOMPARE(sections.size(), 1);
        QCOMPARE(sections.first()->title(), QStringLiteral("Musik generieren"));
        QPushButton *load = nullptr;
        for (auto *b : sections.first()->findChildren<QPushButton *>())
            if (b->text() == u"Laden")
                load = b;
        QVERIFY(load);
        QVERIFY(!load->isEnabled());
        QCOMPARE(load->toolTip(), QStringLiteral("Zuerst die Engine ACE-Step installieren."));
        if (Screenshots::wanted())
            QVERIFY(d->grab().save(shots() + QStringLiteral("/engines-ace-step.png")));

        // The media check: no program, no models.
        d->findChild<QPushButton *>(QStringLiteral("stateCheck"))->click();
        QVERIFY(d->isChecking());
        QTRY_VERIFY_WITH_TIMEOUT(!d->isChecking(), 5000);
        QVERIFY2(d->checkResult()->endsWith(QStringLiteral(": Python-Umgebung fehlt, 0 von 1 Modellen vollständig")), qPrintable(*d->checkResult()));
        QVERIFY(!d->checkOK());

        // LM Studio here: "Zustand" shown; at another host it goes, and the footer says so.
        page.model()->setSelection(QStringLiteral("lm-local"));
        d = page.detail();
        QVERIFY(d->stateSection()->isVisibleTo(d));
        QLineEdit *address = nullptr;
        for (auto *e : d->findChildren<QLineEdit *>())
            if (e->accessibleName() == u"Adresse")
                address = e;
        QVERIFY(address);
        address->setFocus();
        address->selectAll();
        QTest::keyClicks(address, QStringLiteral("http://10.0.0.9:1234"));
        QCOMPARE(storedEngine("lm-local").baseURL, QStringLiteral("http://10.0.0.9:1234"));
        QVERIFY(!d->stateSection()->isVisibleTo(d));
        QVERIFY(labelTexts(d).contains(EngineKinds::summary(EngineKind::lmStudio)
                                       + QStringLiteral(" Auf einem anderen Rechner: dort installieren und starten; Tessro prüft nur, ob sie "
                                                        "antwortet. Änderungen gelten sofort.")));
        address->selectAll();
        QTest::keyClicks(address, QStringLiteral("kein url"));
        QCOMPARE(storedEngine("lm-local").baseURL, QStringLiteral("kein url"));
        QVERIFY(!d->stateSection()->isVisibleTo(d));

        // The check of a silent engine on another computer.
        d->findChild<QPushButton *>(QStringLiteral("connectionCheck"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!d->isChecking(), 8000);
        QVERIFY2(d->checkResult()->endsWith(QStringLiteral(": antwortet nicht – Adresse prüfen")), qPrintable(*d->checkResult()));

        // Another Tessro: key field with its prompt, no state, its name in the footer.
        page.model()->setSelection(QStringLiteral("buero"));
        d = page.detail();
        QVERIFY(!d->checkResult());  // a new pane starts without a line
        QCOMPARE(d->findChild<KeyField *>()->field()->placeholderText(), QStringLiteral("dort unter „Anwendungen“ anlegen"));
        QVERIFY(!d->stateSection()->isVisibleTo(d));
        QVERIFY(labelTexts(d).join(u'\n').contains(QStringLiteral("Engine „Büro“")));
        QTRY_VERIFY_WITH_TIMEOUT(labelTexts(d).contains(QStringLiteral("text-generate")), 8000);
        QCOMPARE(d->findChild<QGroupBox *>(QStringLiteral("modelsSection"))->title(), QStringLiteral("Anlässe dort"));
        QVERIFY(!d->loadField()->isVisibleTo(d));

        // A service with hand-chosen occasions.
        page.model()->setSelection(QStringLiteral("wolke"));
        d = page.detail();
        QComboBox *mode = nullptr;
        QComboBox *dialect = nullptr;
        for (auto *c : d->findChildren<QComboBox *>()) {
            if (c->accessibleName() == u"Aufgaben")
                mode = c;
            if (c->accessibleName() == u"Bilder über")
                dialect = c;
        }
        QVERIFY(mode && dialect);
        // On this computer it has "Zustand" too, yet its help and "Aufgaben" stand once.
        QVERIFY(d->stateSection()->isVisibleTo(d));
        QCOMPARE(labelTexts(d).filter(QStringLiteral("Adresse und Schlüssel des Dienstes eintragen")).size(), 1);
        QCOMPARE(labelTexts(d).count(QStringLiteral("Aufgaben")), 1);
        // The page's occasion refresh has read the service's list; then its occasions are image, text.
        QTRY_VERIFY_WITH_TIMEOUT(Settings::engines().at(1).occasions.has_value(), 8000);
        Engine wolke = Settings::engines().at(1);
        wolke.occasions = QList<Occasion>{Occasion::image, Occasion::text};
        page.model()->updateEngine(wolke);
        QVERIFY(dialect->isVisibleTo(d));
        mode->setCurrentIndex(1);
        emit mode->activated(1);
        QCOMPARE(Settings::engines().at(1).manualOccasions, wolke.occasions);
        QCheckBox *speech = nullptr;
        for (auto *c : d->findChildren<QCheckBox *>())
            if (c->text() == u"Sprache generieren")
                speech = c;
        QVERIFY(speech->isVisibleTo(d) && !speech->isChecked());
        speech->click();
        QCOMPARE(Settings::engines().at(1).manualOccasions,
                 std::optional<QList<Occasion>>(QList<Occasion>{Occasion::text, Occasion::image, Occasion::speech}));
        QCOMPARE(labelTexts(d).contains(QStringLiteral("Text generieren, Bild generieren, Sprache generieren")), true);
        QVERIFY(dialect->isVisibleTo(d));
        dialect->setCurrentIndex(2);
        emit dialect->activated(2);
        QCOMPARE(Settings::engines().at(1).imageDialect, std::optional<ImageDialect>(ImageDialect::chat));
        dialect->setCurrentIndex(0);
        emit dialect->activated(0);
        QVERIFY(!Settings::engines().at(1).imageDialect);
        if (Screenshots::wanted())
            QVERIFY(d->grab().save(shots() + QStringLiteral("/engines-service.png")));
        d->setPalette(darkPalette());
        if (Screenshots::wanted())
            QVERIFY(d->grab().save(shots() + QStringLiteral("/engines-service-dark.png")));
    }

    // An engine here that is not installed and does not answer: beside "Prüfen"
    // the detail says what its row says, not that it does not answer.
    void detailSaysWhatTheRowSays()
    {
        Fixture f;
        EnginesPage page(m_control);
        page.resize(900, 900);
        page.show();
        page.model()->setSelection(QStringLiteral("fern"));
        EngineDetail *d = page.detail();
        QVERIFY(d);
        QLabel *answer = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((answer = d->findChild<QLabel *>(QStringLiteral("answer"))) && answer->isVisibleTo(d), 8000);
        QCOMPARE(answer->text(), QStringLiteral("nicht installiert"));
        // Its models section says the same, not that the engine does not answer.
        QTRY_COMPARE(d->findChild<QLabel *>(QStringLiteral("noModels"))->text(), QStringLiteral("– (nicht installiert)"));
        QVERIFY(!labelTexts(d).contains(QStringLiteral("antwortet nicht")));
        // And so does its check.
        d->findChild<QPushButton *>(QStringLiteral("connectionCheck"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!d->isChecking(), 8000);
        QVERIFY2(d->checkResult()->endsWith(QStringLiteral(": nicht installiert")), qPrintable(*d->checkResult()));
    }

    void modelsSections()
    {
        Fixture f;
        // Ollama is installed (its program is there) and does not answer.
        const QString program = QDir::homePath() + QStringLiteral("/Applications/Ollama/bin/ollama");
        QDir().mkpath(QFileInfo(program).path());
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        file.setPermissions(file.permissions() | QFile::ExeOwner);
        QList<Engine> list = Settings::engines();
        list << engine("ollama", "Ollama", EngineKind::ollama, "http://127.0.0.1:9");
        Settings::saveEngines(list);
        QList<Role> roles = Roles::shipped();
        for (Role &r : roles)
            if (r.name == u"text-generate") {
                r.engine = QStringLiteral("wolke");
                r.model = QStringLiteral("gpt-small");
            }
        Settings::saveRoles(roles);
        EnginesPage page(m_control);
        page.show();

        // The service on this computer: its models with their users, and no
        // delete button: Tessro cannot delete a service's model.
        page.model()->setSelection(QStringLiteral("wolke"));
        EngineDetail *d = page.detail();
        QTRY_VERIFY_WITH_TIMEOUT(labelTexts(d).contains(QStringLiteral("gpt-large")), 8000);
        QVERIFY(labelTexts(d).contains(QStringLiteral("text-generate")));
        QVERIFY(d->findChildren<DeleteModelButton *>().isEmpty());
        QVERIFY(!d->loadField()->isVisibleTo(d));  // installation cannot be told

        // Ollama: the load row, its placeholder, and a name that is refused.
        page.model()->setSelection(QStringLiteral("ollama"));
        d = page.detail();
        QTRY_VERIFY_WITH_TIMEOUT(labelTexts(d).contains(QStringLiteral("– (installiert)")), 8000);
        QVERIFY(d->loadField()->isVisibleTo(d));
        QCOMPARE(d->loadField()->placeholderText(), QStringLiteral("etwa qwen3:8b"));
        QVERIFY(!d->loadButton()->isEnabled());
        QTest::keyClicks(d->loadField(), QStringLiteral("   "));
        QVERIFY(!d->loadButton()->isEnabled());
        QTest::keyClicks(d->loadField(), QStringLiteral("--delete"));
        QVERIFY(d->loadButton()->isEnabled());
        d->loadButton()->click();
        QTRY_COMPARE(m_control->errors().value("ollama"),
                     QStringLiteral("„--delete“ ist kein gültiger Modellname."));
        QVERIFY(labelTexts(d).contains(QStringLiteral("„--delete“ ist kein gültiger Modellname.")));
        QCOMPARE(d->loadField()->text(), QStringLiteral("   --delete"));
        // No model or button of an engine that cannot be here.
        QVERIFY(d->findChildren<QGroupBox *>(QStringLiteral("catalogSection")).isEmpty());
        for (QPushButton *button : d->findChildren<QPushButton *>())
            QVERIFY2(!button->text().contains(u"Hugging Face"), qPrintable(button->text()));
    }

    // The page is built once with the window. While it exists, the wizard's
    // step for other computers pairs a Tessro (the same pairing view); an edit
    // on the page afterwards keeps the paired computer and its key, and the
    // page lists it.
    void pairingElsewhereSurvivesAnEditOnThePage()
    {
        Fixture f;
        EnginesPage page(m_control);
        page.resize(900, 900);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        FakeEngineServer other;
        QVERIFY(other.listen());
        other.setAnswer("GET", "/health", FakeEngineServer::Answer::json({{"status", "ok"}, {"name", "Atelier"}}));
        other.setAnswer("POST", "/pair", FakeEngineServer::Answer::json({{"name", "Atelier"}, {"key", "tsr_abc"}, {"version", "1.0"}}));
        PeerPairingView step(m_control, [] {});
        step.addressField()->setText(other.baseUrl());
        QCoro::waitFor(step.model()->pairTypedAddress());
        QCOMPARE(Settings::engines().size(), 8);  // four of the fixture, three listed from the first start, the paired one

        page.model()->setSelection(QStringLiteral("fern"));
        QLineEdit *name = nullptr;
        for (auto *e : page.detail()->findChildren<QLineEdit *>())
            if (e->accessibleName() == u"Name")
                name = e;
        QVERIFY(name);
        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Fernrechner"));
        const QList<Engine> stored = Settings::engines();
        QCOMPARE(stored.size(), 8);
        QCOMPARE(storedEngine("fern").name, QStringLiteral("Fernrechner"));
        QCOMPARE(stored.last().kind, EngineKind::tessro);
        QCOMPARE(stored.last().key, std::optional<QString>("tsr_abc"));
        page.model()->setSelection(std::nullopt);
        QTRY_COMPARE(tableNames(page.tableModel()).size(), 8);
    }

    // Pairing from the page's sheet: a typed address that is none, then a
    // Tessro that answers and hands out a key; the list follows, and so does a rename.
    void pairing()
    {
        TestEnv env;
        Settings::saveEngines({});
        FakeEngineServer other;
        QVERIFY(other.listen());
        other.setAnswer("GET", "/health", FakeEngineServer::Answer::json({{"status", "ok"}, {"name", "Atelier"}}));
        other.setAnswer("POST", "/pair", FakeEngineServer::Answer::json({{"name", "Atelier"}, {"key", "tsr_abc"}, {"version", "1.0"}}));
        int changes = 0;
        PeerPairingView view(m_control, [&changes] { ++changes; });
        QVERIFY(!view.pairButton()->isEnabled());
        view.addressField()->setText(QStringLiteral("   "));
        QVERIFY(!view.pairButton()->isEnabled());
        QCoro::waitFor(view.model()->pairTypedAddress());
        QCOMPARE(view.model()->message(), std::optional<QString>("Das ist keine Adresse – etwa 192.168.1.20 oder studio.local."));
        QVERIFY(view.model()->failed());

        view.addressField()->setText(other.baseUrl());
        QCoro::waitFor(view.model()->pairTypedAddress());
        QCOMPARE(view.model()->message(), std::optional<QString>("Gekoppelt mit „Atelier“."));
        QVERIFY(!view.model()->failed());
        QCOMPARE(changes, 1);
        QVERIFY(view.addressField()->text().isEmpty());
        QCOMPARE(view.model()->paired().size(), 1);
        const Engine stored = Settings::engines().value(0);
        QCOMPARE(stored.kind, EngineKind::tessro);
        QCOMPARE(stored.key, std::optional<QString>("tsr_abc"));
        view.model()->rename(stored.id, QString());
        QCOMPARE(Settings::engines().value(0).name, QString());
        QCOMPARE(changes, 2);
    }
};

TESSRO_TEST_MAIN(TestEngineViews)
} // namespace tst_engineviews
#include "tst_engineviews.moc"
