// The model chooser's rules without widgets: the media fit, the recommended
// text model, the curated filters and order, the engines holding a model,
// row picks and their effects, the hub's variant folding, result order and
// filters, and the hub searches with their generations and sizes.
#include "ChooserFixture.h"
#include "FieldList.h"
#include "WaitForIdle.h"
#include "TestPrograms.h"

namespace tst_modelchoosermodel {

using json = nlohmann::ordered_json;
using Model = ModelChooserModel;
using Limit = ModelChooserModel::SizeLimit;
using PickCase = ModelChooserModel::Pick::Case;


namespace {

// Builds a hub result with only its id, creation time, trending score and download count set;
// every other field keeps the type's defaults unless a case fills it, as picks and hubVisibility
// do with sizeGB and task.
HubModel hub(const QString &id, std::optional<QDateTime> created = std::nullopt, double trending = 0,
             qint64 downloads = 0)
{
    HubModel m;
    m.id = id;
    m.created = created;
    m.trending = trending;
    m.downloads = downloads;
    return m;
}

// Gives noon UTC on day d of one fixed month, so a later day compares greater: newest first puts
// day(9) before day(2).
QDateTime day(int d) { return QDateTime(QDate(2024, 5, d), QTime(12, 0), Qt::UTC); }

// Keeps the engines' order, so a comparison of the ids checks both which engines hold a model and
// their ranking.
QStringList engineIds(const QList<Engine> &engines)
{
    QStringList out;
    for (const auto &e : engines)
        out << e.id;
    return out;
}

// Looks the key up in the chooser's own recommendation list and dereferences the result at once,
// so callers pass only keys that list holds.
RecommendationList::TextModel textModel(const Model &model, const QString &key)
{
    return *RecommendationList::findTextModel(key, model.recommendations().list().textModels);
}

// Shapes one entry of a hub search answer with 10 downloads each, so download order gives ties; an
// empty created leaves createdAt out and makes the entry undated.
json hubEntry(const std::string &id, const std::string &created = {}, const std::string &task = "text-generation")
{
    json e = {{"id", id}, {"pipeline_tag", task}, {"downloads", 10}};
    if (!created.empty())
        e["createdAt"] = created;
    return e;
}

// Takes everything after the target's first '?' as the query; a target without one gives indexOf
// -1, so mid(0) parses the whole target.
QUrlQuery queryOf(const FakeEngineServer::Request &request)
{
    return QUrlQuery(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
}

} // namespace

// Each slot is one QtTest case; a slot ending in _data fills a table whose rows run its same-named
// case, read back by column name with QFETCH and QTEST.
class TestModelChooserModel : public QObject {
    Q_OBJECT
private slots:
    // Rows follow the need from each comment's factor × size + 1 GB: usable memory below the need
    // is tooBig, somewhat above it is tight, and with more room it fits; free disk is judged on
    // its own.
    void catalogFit_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<Hardware>("machine");
        QTest::addColumn<Fit>("fit");
        // Every machine has 64 GB of memory and the given free disk and usable memory, so only
        // those two numbers vary from row to row.
        auto machine = [](qint64 usable, qint64 disk) { return Hardware{64, "x", disk, usable}; };
        // FLUX 4B, 8.2 GB: 1.6 × 8.2 + 1 = 14.12.
        QTest::newRow("image tight at 16") << "flux.2-klein-4b" << machine(16, 100) << Fit::tight;
        // 24 GB usable covers 14.12 with about 10 GB to spare, enough for fits.
        QTest::newRow("image fits at 24") << "flux.2-klein-4b" << machine(24, 100) << Fit::fits;
        // Memory alone would fit, as in the row above; 18 GB free disk is what falls short, so the
        // verdict is noDisk.
        QTest::newRow("image lacks disk at 18") << "flux.2-klein-4b" << machine(24, 18) << Fit::noDisk;
        // The disk is 0 as well, yet the expected verdict is tooBig: the memory verdict outranks
        // the disk one.
        QTest::newRow("image too big at 14") << "flux.2-klein-4b" << machine(14, 0) << Fit::tooBig;
        // MiniMax 4 Bit, 9.2 GB: 2.8 × 9.2 + 1 = 26.76.
        QTest::newRow("music tight at 32") << "mlx-community/MiniMax-Music3-4bit" << machine(32, 100) << Fit::tight;
        // 26 GB falls 0.76 short of 26.76, so the model is tooBig, not tight.
        QTest::newRow("music too big at 26") << "mlx-community/MiniMax-Music3-4bit" << machine(26, 100) << Fit::tooBig;
        // ACE-Step, 8.4 GB, holds its models at about their size: 1.3 × 8.4 + 1 = 11.92.
        QTest::newRow("ACE-Step fits at 18") << "acestep-v15-turbo" << machine(18, 100) << Fit::fits;
        // 14 GB clears 11.92 by about 2 GB, too little room to count as fits.
        QTest::newRow("ACE-Step tight at 14") << "acestep-v15-turbo" << machine(14, 100) << Fit::tight;
        // OmniVoice, 2 GB: 1.3 × 2 + 1 = 3.6.
        QTest::newRow("speech tight at 4") << "mlx-community/OmniVoice-bfloat16" << machine(4, 100) << Fit::tight;
        // 5 GB clears 3.6 by 1.4 GB, enough here, while 4 GB in the row above is only tight.
        QTest::newRow("speech fits at 5") << "mlx-community/OmniVoice-bfloat16" << machine(5, 100) << Fit::fits;
    }

    // Compares the verdicts through Fits::rawValue, the name text of a Fit, so a failing row
    // prints readable names; each id must be in the catalogue, since find's result is
    // dereferenced.
    void catalogFit()
    {
        QFETCH(QString, id);
        QFETCH(Hardware, machine);
        QFETCH(Fit, fit);
        QCOMPARE(Fits::rawValue(Model::catalogFit(*CatalogModel::find(id), machine)), Fits::rawValue(fit));
    }

    // Each row gives total and usable memory and, optionally, a measured size for owner/mid; the
    // key is the tier recommended to that machine, with "-" standing for none.
    void recommendedTextKey_data()
    {
        QTest::addColumn<qint64>("memory");
        QTest::addColumn<qint64>("usable");
        QTest::addColumn<double>("midMeasured");  // 0: not measured
        QTest::addColumn<QString>("key");
        // 64 GB with 48 usable meets the largest tier and its model fits, so that tier's key wins.
        QTest::newRow("largest tier") << qint64(64) << qint64(48) << 0.0 << "big";
        // The same 64 GB meets the largest tier, but 20 GB usable cannot hold its model, so the
        // choice falls one tier down.
        QTest::newRow("largest tier's model too big") << qint64(64) << qint64(20) << 0.0 << "mid";
        QTest::newRow("16 GB") << qint64(16) << qint64(12) << 0.0 << "mid";
        // A measured 9 GB for owner/mid replaces its listed size and no longer fits 12 GB usable,
        // so the choice drops one tier further.
        QTest::newRow("measured size passes a tier over") << qint64(16) << qint64(12) << 9.0 << "small";
        // When no tier's model fits 3 GB usable, the smallest tier is still given rather than
        // nothing.
        QTest::newRow("nothing fits: the smallest tier") << qint64(4) << qint64(3) << 0.0 << "small";
    }

    // Measured sizes are keyed by repository, not by tier key; 500 GB disk keeps free space out of
    // every row, and value_or turns an empty result into "-" to match the table.
    void recommendedTextKey()
    {
        QFETCH(qint64, memory);
        QFETCH(qint64, usable);
        QFETCH(double, midMeasured);
        const auto list = *RecommendationList::fromJson(ChooserFixture::listJson());
        QHash<QString, double> sizes;
        if (midMeasured > 0)
            sizes.insert("owner/mid", midMeasured);
        QTEST(Model::recommendedTextKey(list, sizes, Hardware{memory, "x", 500, usable}).value_or("-"), "key");
    }

    // Tier fields run minimum memory, text key, then further settings; both tiers' keys are absent
    // from the empty textModels list, so neither model can be sized.
    void recommendedTextKeyFallbacks()
    {
        RecommendationList list;
        list.tiers = {{32, "fehlt-gross", 1, false, false, {}}, {0, "fehlt-klein", 1, false, false, {}}};
        // Tiers whose model is missing are passed over; the fallback tier gives its text.
        QCOMPARE(Model::recommendedTextKey(list, {}, Hardware{64, "x", 500, 48}), std::optional<QString>("fehlt-klein"));
        // With the tiers gone there is no fallback either, so the result has no value instead of
        // some default key.
        list.tiers.clear();
        QVERIFY(!Model::recommendedTextKey(list, {}, Hardware{64, "x", 500, 48}));
    }

    // Text keys are listed in the order the chooser shows them; catalogue ids are the image,
    // speech, transcription and music rows joined in that order, as curatedRows collects them.
    void curatedRows_data()
    {
        QTest::addColumn<std::optional<Occasion>>("purpose");
        QTest::addColumn<Limit>("limit");
        QTest::addColumn<bool>("onlyFitting");
        QTest::addColumn<QStringList>("text");
        QTest::addColumn<QStringList>("catalogue");  // occasion order, catalogue order

        // An empty purpose applies no occasion filter, so every kind of row can show.
        const std::optional<Occasion> all;
        // 16 GB, 12 usable, 2 slots: small and mid fit, vis is tight, big and huge too big;
        // ACE-Step (11.92 GB at work) is tight.
        QTest::newRow("defaults") << all << Limit::all << true << QStringList{"mid", "small", "vis"}
                                  << QStringList{"mlx-community/OmniVoice-bfloat16",
                                                 "mlx-community/Qwen3-TTS-12Hz-1.7B-CustomVoice-8bit",
                                                 "mlx-community/whisper-large-v3-turbo-asr-fp16",
                                                 "mlx-community/parakeet-tdt-0.6b-v3", "acestep-v15-turbo",
                                                 "sa3-sm-music"};
        // Turning onlyFitting off adds big and huge after every fitting and tight text model, and
        // the image and music models that 12 GB cannot hold join their occasions.
        QTest::newRow("everything, too big ones last and smallest first")
            << all << Limit::all << false << QStringList{"mid", "small", "vis", "big", "huge"}
            << QStringList{"flux.2-klein-4b", "flux.2-klein-4b-bf16", "mlx-community/OmniVoice-bfloat16",
                           "mlx-community/Qwen3-TTS-12Hz-1.7B-CustomVoice-8bit",
                           "mlx-community/whisper-large-v3-turbo-asr-fp16", "mlx-community/parakeet-tdt-0.6b-v3",
                           "mlx-community/MiniMax-Music3-4bit", "mlx-community/MiniMax-Music3-8bit",
                           "acestep-v15-turbo", "sa3-sm-music", "sa3-medium"};
        // The limit goes by size alone, whatever the fit: vis, listed at 8 GB, is dropped though
        // it is tight.
        QTest::newRow("up to 5 GB includes 5") << all << Limit::upTo5 << false << QStringList{"mid", "small"}
                                               << QStringList{"mlx-community/OmniVoice-bfloat16",
                                                              "mlx-community/Qwen3-TTS-12Hz-1.7B-CustomVoice-8bit",
                                                              "mlx-community/whisper-large-v3-turbo-asr-fp16",
                                                              "mlx-community/parakeet-tdt-0.6b-v3", "sa3-sm-music"};
        // With the text purpose only text models show, so the catalogue part stays empty whatever
        // the limit.
        QTest::newRow("up to 20 GB includes 20")
            << std::optional<Occasion>(Occasion::text) << Limit::upTo20 << false
            << QStringList{"mid", "small", "vis", "big"} << QStringList{};
        // Above 20 GB leaves only huge among the text models and no catalogue model.
        QTest::newRow("above 20 GB") << all << Limit::above20 << false << QStringList{"huge"}
                                     << QStringList{};
        // Reading images keeps only the text models that read them, and of those only fitting and
        // tight ones, as onlyFitting is on.
        QTest::newRow("reading images") << std::optional<Occasion>(Occasion::vision) << Limit::all << true
                                        << QStringList{"small", "vis"} << QStringList{};
        // Transcription shows no text model, only the two speech-recognition catalogue models.
        QTest::newRow("transcription") << std::optional<Occasion>(Occasion::transcription) << Limit::all << true
                                       << QStringList{}
                                       << QStringList{"mlx-community/whisper-large-v3-turbo-asr-fp16",
                                                      "mlx-community/parakeet-tdt-0.6b-v3"};
        // The 4B image model alone needs 14.12 GB at work, more than 12 usable, and with
        // onlyFitting on the image occasion shows no row.
        QTest::newRow("image, fitting") << std::optional<Occasion>(Occasion::image) << Limit::all << true
                                        << QStringList{} << QStringList{};
    }

    // Runs outside the wizard and collects catalogue rows occasion by occasion in a fixed order,
    // so the expected list pins which occasions show and the order inside each; every row also
    // checks that flux.2-klein-9b never shows and the text occasion holds no catalogue row.
    void curatedRows()
    {
        QFETCH(std::optional<Occasion>, purpose);
        QFETCH(Limit, limit);
        QFETCH(bool, onlyFitting);
        QFETCH(QStringList, catalogue);
        ChooserFixture fixture;
        auto model = fixture.chooser(false);
        model->setPurpose(purpose);
        model->setSizeLimit(limit);
        model->setOnlyFitting(onlyFitting);
        QTEST(fieldList(model->shownTextModels(), &RecommendationList::TextModel::key), "text");
        QStringList shown;
        for (Occasion occasion : {Occasion::image, Occasion::speech, Occasion::transcription, Occasion::music})
            shown += fieldList(model->shownCatalogModels(occasion), &CatalogModel::id);
        QCOMPARE(shown, catalogue);
        QVERIFY(!shown.contains("flux.2-klein-9b"));
        QVERIFY(model->shownCatalogModels(Occasion::text).isEmpty());
    }

    // Measured sizes take the place of listed ones everywhere: in the order, the size filter, the
    // fit and the size stored with a pick.
    void measuredSizesReplaceListedOnes()
    {
        ChooserFixture fixture;
        fixture.measure({{"owner/small", 30}, {"owner/big", 4.5}});
        auto model = fixture.chooser(true);
        // Only fitting is turned off so the now too big small model stays visible.
        model->setOnlyFitting(false);
        // big, measured at 4.5 GB, now fits and sorts after mid, the larger fitting model; small,
        // at 30 GB, joins the too big ones ahead of huge.
        QCOMPARE(fieldList(model->shownTextModels(), &RecommendationList::TextModel::key), (QStringList{"mid", "big", "vis", "small", "huge"}));
        // Under the 5 GB limit only mid and the measured big remain; small's 30 GB is now over it.
        model->setSizeLimit(Limit::upTo5);
        QCOMPARE(fieldList(model->shownTextModels(), &RecommendationList::TextModel::key), (QStringList{"mid", "big"}));
        const auto big = textModel(*model, "big");
        QCOMPARE(model->textSize(big), 4.5);
        // textFit reads the measured 30 GB as well, so small is tooBig on this 12 GB machine.
        QCOMPARE(Fits::rawValue(model->textFit(textModel(*model, "small"))), QStringLiteral("tooBig"));
        // The size stored with a pick is the measured one.
        model->pick(big).set(true);
        // The extra keeps the repository, a label and the measured 4.5 GB rather than the listed
        // size.
        QCOMPARE(fixture.runner.extras(), (QList<SetupRunner::ExtraModel>{{"owner/big", "BIG", 4.5}}));
    }

    // The help text, the sort keys and both info lines come from the fixture's default 16 GB
    // machine and its recommendation list.
    void fitHelpAndSortKeys()
    {
        ChooserFixture fixture;
        auto model = fixture.chooser(false);
        // 1.15 × 8 + 1.5 + 0.25 = 10.95, with two slots.
        QCOMPARE(model->textFitHelp(textModel(*model, "vis")), QStringLiteral("Braucht beim Rechnen rund 11 GB, hier gibt es 12 GB."));
        // A fitting model sorts by its negated size, so among fitting ones the largest leads: 5 GB
        // gives -5.
        QCOMPARE(Model::textSortKey(Fit::fits, 5), -5.0);
        // A tight 5 GB model gets 995, above every fitting key, so tight ones follow all fitting
        // ones.
        QCOMPARE(Model::textSortKey(Fit::tight, 5), 995.0);
        // noDisk gives 2005 for the same 5 GB, higher still.
        QCOMPARE(Model::textSortKey(Fit::noDisk, 5), 2005.0);
        // The line joins processor name, total memory, usable memory and free disk with " · ".
        QCOMPARE(model->hardwareLine(),
                 QStringLiteral("Testprozessor 9000 · 16 GB Arbeitsspeicher, davon rund 12 GB für Modelle · 200 GB frei"));
        // Only the ending is checked: the note on context per request and the list's update date
        // written day.month.year.
        QVERIFY(model->footerText().endsWith("Kontext je Anfrage. Eingebaute Empfehlungsliste vom 05.10.2026."));
    }

    // Where the built-in engines cannot run: the list's text models under the
    // names the text engine (a found Ollama or LM Studio, else Ollama) loads
    // them by, sized and rated for that engine, those it holds marked; a key
    // it has no name for is left out, and so is every catalogue model whose
    // engine cannot be here, in the wizard and outside it.
    void textModelsForTheEnginesThatRunHere_data()
    {
        QTest::addColumn<QString>("found");      // the engine that answers, holding its first row's model; empty: none
        QTest::addColumn<QStringList>("shown");  // name · size · fit tag, fitting ones first
        // Engine names and that engine's own sizes: qwen3:4b reads 2.5 where the list says 2.3,
        // gpt-oss:20b reads 14 against 12.1 and is tight ("knapp") at 18 GB usable; fitting rows
        // carry an empty tag and come largest first.
        const QStringList ollama{"gemma3:12b · 8.1 · ", "qwen3:4b · 2.5 · ", "gpt-oss:20b · 14 · knapp"};
        // With nothing found the text engine is taken to be Ollama, so the rows match the Ollama
        // case.
        QTest::newRow("nothing found") << "" << ollama;
        QTest::newRow("Ollama") << "ollama" << ollama;
        // LM Studio goes by the list's keys and sizes, so gpt-oss shows 12.1 and is still tight.
        QTest::newRow("LM Studio") << "lmstudio"
                                   << QStringList{"google/gemma-3-12b · 8.1 · ", "qwen/qwen3-4b · 2.5 · ",
                                                  "openai/gpt-oss-20b · 12.1 · knapp"};
    }
    void textModelsForTheEnginesThatRunHere()
    {
        QFETCH(QString, found);
        QFETCH(QStringList, shown);
        using json = nlohmann::ordered_json;
        // Builds one list entry whose repo is "owner/" followed by the label.
        auto model = [](const char *key, const char *label, double gb, bool vision) {
            return json{{"key", key}, {"label", label}, {"repo", std::string("owner/") + label}, {"gb", gb},
                        {"license", "MIT"}, {"vision", vision}, {"note", ""}};
        };
        // One 16 GB tier recommends gemma with two parallel slots; the last two models show in
        // neither expected list.
        const json list = {{"updated", "2026-10-05"}, {"imagePeakGB", 13}, {"musicPeakGB", 26},
                           {"tiers", json::array({{{"minMemoryGB", 16}, {"text", "google/gemma-3-12b"}, {"parallel", 2},
                                                   {"image", true}, {"music", false}, {"note", ""}}})},
                           {"textModels", json::array({model("qwen/qwen3-4b", "Qwen-4B", 2.3, false),
                                                       model("google/gemma-3-12b", "Gemma-12B", 8.1, true),
                                                       model("openai/gpt-oss-20b", "GPT-20B", 12.1, false),
                                                       model("qwen/qwen3-next-80b", "Next-80B", 44.8, false),
                                                       model("owner/unknown", "Unknown", 1, false)})}};
        ChooserFixture fixture(list);
        // The machine has 24 GB memory, 18 of it usable, and 500 GB free disk.
        fixture.setMachine(24, 18, 500);
        fixture.runner.setOperations(SetupRunner::Operations::defaults(&fixture.setup, &fixture.control));  // this system's rule
        EngineControl &control = fixture.control;
        // The held model is named as the found engine lists it: its key for LM Studio, the Ollama
        // tag otherwise.
        const QString held = found == u"lmstudio" ? QStringLiteral("google/gemma-3-12b") : QStringLiteral("gemma3:12b");
        // The found engine answers and reports gemma as held, which textHolders must map back to
        // the list's model.
        if (!found.isEmpty())
            control.setReachability(found, true, {held});
        // Each pass builds a fresh chooser on the same fixture, first inside the wizard, then
        // outside it, and both must agree on rows and holders.
        for (const bool collecting : {true, false}) {
            auto chooser = fixture.chooser(collecting);
            QStringList rows;
            for (const ModelChooserModel::TextModel &text : chooser->shownTextModels())
                rows << chooser->textTitle(text) + QStringLiteral(" · ") + QString::number(chooser->textSize(text))
                            + QStringLiteral(" · ") + ModelChooserModel::fitTagText(chooser->textFit(text));
            QCOMPARE(rows, shown);
            const ModelChooserModel::TextModel gemma = textModel(*chooser, "google/gemma-3-12b");
            const QList<Engine> holders = chooser->textHolders(gemma);
            // Exactly the found engine holds gemma; with none found, no engine does.
            QCOMPARE(holders.size(), found.isEmpty() ? 0 : 1);
            if (!found.isEmpty())
                QCOMPARE(holders.first().id, found);
            if (collecting) {
                // The plan's model is listed by the wizard; another one it collects by its name there.
                QCOMPARE(chooser->pick(gemma).kind, ModelChooserModel::Pick::Case::listed);
                // Without a text engine found or ticked there is nothing to load it into, and its box says so.
                ModelChooserModel::Pick other = chooser->pick(textModel(*chooser, "qwen/qwen3-4b"));
                // The box can flip only when an engine was found to load the model into.
                QCOMPARE(other.flips(), !found.isEmpty());
                QCOMPARE(other.help, found.isEmpty() ? QStringLiteral("Keine Engine gewählt, die es lädt – im Schritt "
                                                                      "„Engines“ Ollama oder LM Studio anhaken")
                                                     : QStringLiteral("Wird am Ende mit „Einrichten und laden“ geladen"));
                if (found.isEmpty()) {
                    // Ticking Ollama in the runner suffices without a found engine; it is unticked
                    // again after the pick is taken, so the later set still acts on a flippable
                    // pick.
                    fixture.runner.setEngineChosen(QStringLiteral("ollama"), true);
                    other = chooser->pick(textModel(*chooser, "qwen/qwen3-4b"));
                    QVERIFY(other.flips());
                    QCOMPARE(other.help, QStringLiteral("Wird am Ende mit „Einrichten und laden“ geladen"));
                    fixture.runner.setEngineChosen(QStringLiteral("ollama"), false);
                }
                // set(true) stores the model under the engine's name for it: qwen3:4b unless LM
                // Studio was found, where the key itself is the name.
                other.set(true);
                QCOMPARE(fixture.runner.extras().first().repo,
                         found == u"lmstudio" ? QStringLiteral("qwen/qwen3-4b") : QStringLiteral("qwen3:4b"));
                // Removing the extra returns the shared runner to its state before this pass.
                fixture.runner.removeExtras(fixture.runner.extras().first().repo);
            } else {
                // Loaded into the found engine by its name there; nothing to load into without one.
                const ModelChooserModel::TextModel small = textModel(*chooser, "qwen/qwen3-4b");
                // canLoad is true only when an engine was found.
                QCOMPARE(chooser->canLoad(small), !found.isEmpty());
                // The recorded pull names the engine's model name and the found engine, or ollama
                // when none answered.
                chooser->loadLocal(small);
                QCOMPARE(fixture.calls.takeLast(), QStringLiteral("pull %1 → %2")
                                                       .arg(found == u"lmstudio" ? "qwen/qwen3-4b" : "qwen3:4b",
                                                            found.isEmpty() ? "ollama" : found));
            }
            // Too big rows are let in so every catalogue model is checked against the engine rule.
            chooser->setOnlyFitting(false);
            // Under this system's rule every catalogue row left runs on ACE-Step, and music still
            // has some.
            for (const Occasion occasion : Occasions::all())
                for (const CatalogModel &row : chooser->shownCatalogModels(occasion))
                    QCOMPARE(row.engine, EngineKind::aceStep);
            QVERIFY(!chooser->shownCatalogModels(Occasion::music).isEmpty());
            // The hub is offered only outside the wizard: offersHub equals !collecting.
            QVERIFY(!chooser->offersHub() == collecting);
            // The hub is searched for the files Ollama and LM Studio load.
            QCOMPARE(chooser->format(), HubModel::Format::gguf);
            QCOMPARE(chooser->formats(), QList<HubModel::Format>{HubModel::Format::gguf});
            // No provider label mentions MLX, since only GGUF files are searched.
            for (const auto &provider : chooser->shownProviders())
                QVERIFY(!provider.first.contains(QStringLiteral("MLX")));
        }
    }

    // The text models' heading says what they do where they load, as the
    // engine says of a model it holds, else as its build there does: images
    // only where every one reads them.
    void textHeadingSaysWhatTheModelsDo_data()
    {
        QTest::addColumn<QStringList>("keys");      // the list's text models
        QTest::addColumn<QStringList>("writeOnly");  // models the found Ollama holds and says read no images
        QTest::addColumn<QString>("heading");
        // A model that reads no images gives the plain text heading.
        QTest::newRow("text alone") << QStringList{"qwen/qwen3-4b"} << QStringList{} << "Text verstehen · Ollama";
        // When every model reads images the heading names images too.
        QTest::newRow("each reads images") << QStringList{"google/gemma-3-12b"} << QStringList{}
                                           << "Text und Bilder verstehen · Ollama";
        // A mix says that only some read images.
        QTest::newRow("some read images") << QStringList{"qwen/qwen3-4b", "google/gemma-3-12b"} << QStringList{}
                                          << "Text verstehen, manche auch Bilder · Ollama";
        // Ollama holds gemma3:12b and says it serves only text, which overrides the list's vision
        // flag.
        QTest::newRow("Ollama says its build reads none") << QStringList{"google/gemma-3-12b"} << QStringList{"gemma3:12b"}
                                                          << "Text verstehen · Ollama";
    }
    void textHeadingSaysWhatTheModelsDo()
    {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, writeOnly);
        QFETCH(QString, heading);
        json models = json::array();
        for (const QString &key : keys)
            // The list says each reads images: the engine's word and its build's come first.
            models.push_back(json{{"key", key.toStdString()}, {"label", key.toStdString()}, {"repo", "owner/" + key.section(u'/', 1).toStdString()},
                                  {"gb", 2.5}, {"license", "MIT"}, {"vision", true}, {"note", ""}});
        // The single tier recommends the first key, so every case's list has a recommended model.
        const json list = {{"updated", "2026-10-05"}, {"imagePeakGB", 13}, {"musicPeakGB", 26},
                           {"tiers", json::array({{{"minMemoryGB", 16}, {"text", keys.first().toStdString()}, {"parallel", 2},
                                                   {"image", true}, {"music", false}, {"note", ""}}})},
                           {"textModels", models}};
        ChooserFixture fixture(list);
        fixture.setMachine(24, 18, 500);
        fixture.runner.setOperations(SetupRunner::Operations::defaults(&fixture.setup, &fixture.control));
        // Only this row makes Ollama reachable: it holds the named models and reports text as
        // their only occasion.
        if (!writeOnly.isEmpty()) {
            fixture.control.setReachability(QStringLiteral("ollama"), true, writeOnly);
            QMap<QString, QList<Occasion>> said;
            for (const QString &model : writeOnly)
                said.insert(model, {Occasion::text});
            fixture.control.setModelOccasions(QStringLiteral("ollama"), said);
        }
        auto chooser = fixture.chooser(false);
        // With onlyFitting off every listed 2.5 GB model shows, which the count check confirms
        // before the heading is read.
        chooser->setOnlyFitting(false);
        QCOMPARE(chooser->shownTextModels().size(), keys.size());
        QCOMPARE(chooser->textSectionTitle(), heading);
    }

    // The mark follows the machine's tier and what is already present, not the user's own choice.
    void recommendedMarks()
    {
        ChooserFixture fixture;
        auto model = fixture.chooser(false);
        // mid is the tier's text key on the default 16 GB machine, so it alone carries the mark.
        QVERIFY(model->isRecommended(textModel(*model, "mid")));
        QVERIFY(!model->isRecommended(textModel(*model, "small")));
        // The user's own choice does not move the mark.
        fixture.recommendations->setChosenText(QStringLiteral("small"));
        QVERIFY(model->isRecommended(textModel(*model, "mid")));
        // 16 GB plans no image work: speech and transcription are the extras.
        QVERIFY(model->isRecommended(*CatalogModel::find("mlx-community/OmniVoice-bfloat16")));
        QVERIFY(!model->isRecommended(*CatalogModel::find("flux.2-klein-4b")));
        // A downloaded extra is not recommended again, so its mark goes.
        fixture.downloaded.insert("mlx-community/OmniVoice-bfloat16");
        QVERIFY(!model->isRecommended(*CatalogModel::find("mlx-community/OmniVoice-bfloat16")));
        // The same chooser reads the new 64 GB machine at once, and the image and music models
        // become recommended.
        fixture.setMachine(64, 48, 500);
        QVERIFY(model->isRecommended(*CatalogModel::find("flux.2-klein-4b")));
        QVERIFY(model->isRecommended(*CatalogModel::find("mlx-community/MiniMax-Music3-4bit")));
    }

    // Holders come from two sources: an engine that answers and lists the model's key, and held
    // entries written as repository@engine id.
    void enginesOfATextModel()
    {
        ChooserFixture fixture;
        auto model = fixture.chooser(false);
        const auto small = textModel(*model, "small");
        QVERIFY(model->textHolders(small).isEmpty());
        // LM Studio lists the model by its key: no folder needed.
        fixture.control.setReachability("lmstudio", true, {"small"});
        // omlx holds the model through a held entry of the form repository@engine id.
        fixture.held.insert("owner/small@omlx");
        QCOMPARE(engineIds(model->textHolders(small)), (QStringList{"lmstudio", "omlx"}));
        fixture.held.insert("owner/small@tessro-text");
        // The built-in text engine is listed ahead of both once it holds the model.
        QCOMPARE(engineIds(model->textHolders(small)), (QStringList{"tessro-text", "lmstudio", "omlx"}));
        // LM Studio is unreached again so the later checks do not depend on it.
        fixture.control.setReachability("lmstudio", false, {});

        // candidateEngines is static and depends on the format alone: three engines for mlx, LM
        // Studio then Ollama for gguf.
        QCOMPARE(engineIds(Model::candidateEngines(HubModel::Format::mlx)), (QStringList{"tessro-text", "lmstudio", "omlx"}));
        QCOMPARE(engineIds(Model::candidateEngines(HubModel::Format::gguf)), (QStringList{"lmstudio", "ollama"}));
        // The built-in text engine is installable even when it is not installed.
        QCOMPARE(engineIds(model->installableEngines(HubModel::Format::mlx)), QStringList{"tessro-text"});
        // No GGUF engine is installed yet, so none is offered.
        QVERIFY(model->installableEngines(HubModel::Format::gguf).isEmpty());
        fixture.installedEngines = {"ollama", "omlx"};
        // Installing ollama and omlx adds each under the format it loads; omlx joins the built-in
        // engine for mlx.
        QCOMPARE(engineIds(model->installableEngines(HubModel::Format::gguf)), QStringList{"ollama"});
        QCOMPARE(engineIds(model->installableEngines(HubModel::Format::mlx)), (QStringList{"tessro-text", "omlx"}));
    }

    void directLoadsRunInTheEngineControl()
    {
        // The sheet's own actions start the handed engine control's operations:
        // a load onto an engine runs under the repository id, and its failure stays there.
        ChooserFixture fixture;
        // Builds the chooser by hand with engineActions on the fixture's control, so its loads run
        // in that control instead of landing in fixture.calls as the fixture's chooser records
        // them.
        ModelChooserModel model(false,
                                {fixture.recommendations.get(), &fixture.setup, &fixture.runner, &fixture.control},
                                fixture.facts(), ModelChooserModel::engineActions(&fixture.control));
        // Ollama is the last gguf candidate, as enginesOfATextModel also checks.
        const Engine ollama = ModelChooserModel::candidateEngines(HubModel::Format::gguf).last();
        QCOMPARE(ollama.kind, EngineKind::ollama);
        const EngineControl &control = fixture.control;
        const QString repo = QStringLiteral("org/Missing-GGUF");
        model.loadOnto(repo, ollama);
        // The load shows as activity under the repository id at once.
        QVERIFY(control.activity().contains(repo));
        // It ends within 15 s and leaves an error under the same id.
        QTRY_VERIFY_WITH_TIMEOUT(!control.activity().contains(repo), 15000);
        QVERIFY(control.errors().contains(repo));
        // An id that is no repository starts nothing.
        model.loadOnto(QStringLiteral("-x/y"), ollama);
        QVERIFY(!control.activity().contains(QStringLiteral("-x/y")));
    }

    // canLoad needs both a fit and an installed engine; the recorded calls show which actions
    // passed the id check.
    void loadability()
    {
        ChooserFixture fixture;
        auto model = fixture.chooser(false);
        QVERIFY(model->canLoad(textModel(*model, "vis")));  // tight still loads
        // big does not fit 12 GB, so it cannot load.
        QVERIFY(!model->canLoad(textModel(*model, "big")));
        const CatalogModel omnivoice = *CatalogModel::find("mlx-community/OmniVoice-bfloat16");
        // OmniVoice fits, but its engine is not installed, so it cannot load and the hint names
        // what to install.
        QVERIFY(!model->canLoad(omnivoice));
        QCOMPARE(model->installHint(omnivoice), QStringLiteral("Zuerst mlx-audio installieren (Seite „Engines“)."));
        fixture.installedEngines.insert("mlx-audio");
        QVERIFY(model->canLoad(omnivoice));
        // Once mlx-audio is installed the hint is empty.
        QCOMPARE(model->installHint(omnivoice), QString());
        fixture.installedEngines.insert("flux");
        QVERIFY(!model->canLoad(*CatalogModel::find("flux.2-klein-4b")));  // too big for 12 GB

        model->loadCatalogModel(omnivoice);
        // Only this load has a plain owner/name id; the two after it, with "../" and a leading
        // '-', start nothing.
        model->loadOnto("owner/small", Engine::builtIns().first());
        model->loadOnto("../small", Engine::builtIns().first());
        model->loadOnto("-rf/small", Engine::builtIns().first());
        model->openHubPage("owner/small");
        // A path with ".." opens no page either.
        model->openHubPage("owner/../x");
        // One install, one download onto the built-in text engine and one page are recorded, in
        // the order made.
        QCOMPARE(fixture.calls, (QStringList{"install mlx-community/OmniVoice-bfloat16",
                                             "download owner/small → tessro-text",
                                             "open " + fixture.hub.baseUrl() + "/owner/small"}));
    }

    // The row code names what is picked; a trailing '+' on the id marks it as already present, in
    // the engine's folder or downloaded.
    void picks_data()
    {
        QTest::addColumn<QString>("row");  // "text:<key>", "catalogue:<id>", "hub:<id>:<size>"
        QTest::addColumn<PickCase>("pick");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("help");  // what an open box says of itself
        const QString loads = QStringLiteral("Wird am Ende mit „Einrichten und laden“ geladen");
        const QString tooBig = QStringLiteral("Passt nicht in den Speicher dieses Rechners");
        const QString unknown = QStringLiteral("Größe unbekannt – ob es passt, lässt sich nicht sagen");
        // The plan's own text model is listed already, so its box is not usable and says nothing.
        QTest::newRow("the plan's text model") << "text:mid" << PickCase::listed << false << "";
        // Being in the engine's folder too does not change that: listed outranks installed.
        QTest::newRow("the plan's text model, installed too") << "text:mid+" << PickCase::listed << false << "";
        QTest::newRow("text model in the engine's folder") << "text:small+" << PickCase::installed << false << "";
        QTest::newRow("open text model") << "text:small" << PickCase::open << true << loads;
        // A tight model still loads, so its box is open and usable.
        QTest::newRow("tight text model") << "text:vis" << PickCase::open << true << loads;
        // A too big model is open but not usable, and its help says why.
        QTest::newRow("too big text model") << "text:big" << PickCase::open << false << tooBig;
        // The 16 GB plan takes OmniVoice as an extra, so it is listed.
        QTest::newRow("recommended extra") << "catalogue:mlx-community/OmniVoice-bfloat16" << PickCase::listed << false << "";
        // Once downloaded it counts as installed instead of listed.
        QTest::newRow("recommended extra, downloaded")
            << "catalogue:mlx-community/OmniVoice-bfloat16+" << PickCase::installed << false << "";
        QTest::newRow("open catalogue model") << "catalogue:mlx-community/parakeet-tdt-0.6b-v3" << PickCase::open << true << loads;
        QTest::newRow("too big catalogue model") << "catalogue:flux.2-klein-4b" << PickCase::open << false << tooBig;
        // A hub result whose id is the plan's text repository counts as listed.
        QTest::newRow("hub: the plan's model") << "hub:owner/mid:3" << PickCase::listed << false << "";
        QTest::newRow("hub: in the engine's folder") << "hub:org/had+:3" << PickCase::installed << false << "";
        // No size set means the size is still pending, and the box stays unusable until it
        // arrives.
        QTest::newRow("hub: size pending") << "hub:org/x:" << PickCase::open << false << unknown;
        // -1 means the size could not be learned; the box reads the same as pending.
        QTest::newRow("hub: size unknown") << "hub:org/x:-1" << PickCase::open << false << unknown;
        QTest::newRow("hub: measured and fitting") << "hub:org/x:3" << PickCase::open << true << loads;
        // 30 GB is measured but cannot fit 12 usable.
        QTest::newRow("hub: measured and too big") << "hub:org/x:30" << PickCase::open << false << tooBig;
    }

    // Splits the row code on ':' into kind, id and an optional hub size, and uses the '+' flag to
    // place the model where the chooser looks for present ones before asking for the pick.
    void picks()
    {
        QFETCH(QString, row);
        ChooserFixture fixture;
        auto model = fixture.chooser(true);
        const QString kind = row.section(':', 0, 0);
        QString id = row.section(':', 1, 1);
        const bool present = id.endsWith('+');
        id.remove('+');
        ModelChooserModel::Pick pick;
        if (kind == "text") {
            if (present)
                fixture.textEngine.insert("owner/" + id);
            pick = model->pick(textModel(*model, id));
        } else if (kind == "catalogue") {
            if (present)
                fixture.downloaded.insert(id);
            pick = model->pick(*CatalogModel::find(id));
        } else {
            HubModel found = hub(id);
            const QString size = row.section(':', 2, 2);
            // An empty size part leaves sizeGB unset, the pending case.
            if (!size.isEmpty())
                found.sizeGB = size.toDouble();
            if (present)
                fixture.textEngine.insert(id);
            pick = model->pick(found);
        }
        QTEST(pick.kind, "pick");
        QTEST(pick.usable, "usable");
        QTEST(pick.help, "help");
        // A box flips exactly when it is open and usable; in every other case it is fixed.
        QCOMPARE(pick.flips(), pick.kind == PickCase::open && pick.usable);
    }

    // Picks write to the setup runner: text and hub models become extras, catalogue models the
    // wizard's model choice, and the chooser reads its checked states back from there.
    void pickBindings()
    {
        ChooserFixture fixture;
        auto model = fixture.chooser(true);
        QSignalSpy changes(model.get(), &ModelChooserModel::changed);
        // A text model of the list: removed, then appended with its label and size.
        fixture.runner.appendExtra({"owner/small", "alt", 1});
        auto pick = model->pick(textModel(*model, "small"));
        // An extra already present for this repository checks the box, though its label and size
        // differ from the list's.
        QVERIFY(pick.checked);
        pick.set(true);
        // Setting replaces that extra with the list's label and size instead of adding a second
        // one.
        QCOMPARE(fixture.runner.extras(), (QList<SetupRunner::ExtraModel>{{"owner/small", "SMALL", 1.8}}));
        model->pick(textModel(*model, "small")).set(false);
        QVERIFY(fixture.runner.extras().isEmpty());
        QVERIFY(!model->pick(textModel(*model, "small")).checked);
        // A hub model: its name and measured size, 0 while none is known.
        HubModel found = hub("org/Found-4bit");
        found.sizeGB = 2.5;
        model->pick(found).set(true);
        found.id = "org/Other";
        // An unknown size of -1 is stored as 0.
        found.sizeGB = -1;
        model->pick(found).set(true);
        // The label is the id after its owner, and extras keep the order they were added in.
        QCOMPARE(fixture.runner.extras(), (QList<SetupRunner::ExtraModel>{{"org/Found-4bit", "Found-4bit", 2.5},
                                                                          {"org/Other", "Other", 0}}));
        // A catalogue model: the wizard's model choice.
        const CatalogModel parakeet = *CatalogModel::find("mlx-community/parakeet-tdt-0.6b-v3");
        model->pick(parakeet).set(true);
        // The catalogue model goes into the runner's model choice, and the pick reads it back as
        // checked.
        QVERIFY(fixture.runner.isModelChosen(parakeet.id));
        QVERIFY(model->pick(parakeet).checked);
        model->pick(parakeet).set(false);
        QVERIFY(fixture.runner.modelChoice().isEmpty());
        QVERIFY(changes.size() >= 6);  // the chooser follows the runner
    }

    // The key is the id without its owner, lowercased, with the quantisation trimmed from the end;
    // the score ranks variants, lower being better: lmstudio-community 4-bit 0, its 8-bit 1,
    // another owner's 4-bit 2, the rest 3.
    void familyKeys_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("score");
        QTest::newRow("lmstudio 4 bit") << "lmstudio-community/Qwen3.5-2B-MLX-4bit" << "qwen3.5-2b" << 0;
        QTest::newRow("lmstudio 8 bit") << "lmstudio-community/Qwen3-4B-MLX-8bit" << "qwen3-4b" << 1;
        QTest::newRow("mlx 4 bit") << "mlx-community/Qwen3-8B-4bit" << "qwen3-8b" << 2;
        QTest::newRow("music 4 bit") << "mlx-community/MiniMax-Music3-4bit" << "minimax-music3" << 2;
        QTest::newRow("music 8 bit") << "mlx-community/MiniMax-Music3-8bit" << "minimax-music3" << 3;
        QTest::newRow("fp16") << "mlx-community/whisper-large-v3-turbo-asr-fp16" << "whisper-large-v3-turbo-asr" << 3;
        // bf16 is trimmed, but bfloat16 stays part of the key.
        QTest::newRow("bfloat16 is not bf16") << "mlx-community/OmniVoice-bfloat16" << "omnivoice-bfloat16" << 3;
        // An id without an owner keeps its whole name as the base.
        QTest::newRow("no owner") << "flux.2-klein-4b-bf16" << "flux.2-klein-4b" << 3;
        // A trailing "-MLX" is trimmed but the bit count before it is not, and with no trailing
        // bit count the score is 3.
        QTest::newRow("bit count before -mlx stays") << "x/Model-4bit-MLX" << "model-4bit" << 3;
        // From MXFP4 on everything is cut.
        QTest::newRow("mxfp4 and all after") << "x/GPT-OSS-20B-MXFP4-Q8" << "gpt-oss-20b" << 3;
        // From DWQ on everything is cut, leaving the 4bit before it.
        QTest::newRow("dwq and all after") << "x/Qwen3-14B-4bit-DWQ-053125" << "qwen3-14b-4bit" << 3;
    }

    void familyKeys()
    {
        QFETCH(QString, id);
        QTEST(Model::familyKey(hub(id)), "key");
        QTEST(Model::variantScore(hub(id)), "score");
    }

    void collapse_data()
    {
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("output");
        // The 4-bit scores 2 against the 8-bit's 3, so it takes the 8-bit's place at the front,
        // ahead of a/Other.
        QTest::newRow("4 bit replaces 8 bit in place")
            << QStringList{"mlx-community/MiniMax-Music3-8bit", "a/Other", "mlx-community/MiniMax-Music3-4bit"}
            << QStringList{"mlx-community/MiniMax-Music3-4bit", "a/Other"};
        // The later 8-bit scores worse, so it is dropped.
        QTest::newRow("8 bit after 4 bit is dropped")
            << QStringList{"mlx-community/MiniMax-Music3-4bit", "mlx-community/MiniMax-Music3-8bit"}
            << QStringList{"mlx-community/MiniMax-Music3-4bit"};
        // lmstudio-community's 8-bit scores 1, better than the other owner's 4-bit at 2, though
        // that one has fewer bits.
        QTest::newRow("lmstudio wins over every other provider")
            << QStringList{"mlx-community/Qwen3-8B-4bit", "lmstudio-community/Qwen3-8B-MLX-8bit"}
            << QStringList{"lmstudio-community/Qwen3-8B-MLX-8bit"};
        // Both score 3 and share the key model, so the first in the list stays.
        QTest::newRow("equal scores keep the first")
            << QStringList{"a/Model-8bit", "b/Model-6bit"} << QStringList{"a/Model-8bit"};
        QTest::newRow("empty") << QStringList{} << QStringList{};
    }

    // Folds the list by familyKey, keeping the lowest-scoring variant at the place of its family's
    // first entry.
    void collapse()
    {
        QFETCH(QStringList, input);
        QList<HubModel> models;
        for (const QString &id : input)
            models << hub(id);
        QTEST(fieldList(Model::collapseVariants(models), &HubModel::id), "output");
    }

    void resultOrder_data()
    {
        QTest::addColumn<HubSearch::Sort>("sort");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("newest first, undated last") << HubSearch::Sort::createdAt << QStringList{"o/c", "o/a", "o/b", "o/d"};
        QTest::newRow("trending") << HubSearch::Sort::trendingScore << QStringList{"o/b", "o/c", "o/a", "o/d"};
        QTest::newRow("downloads, ties keep their order") << HubSearch::Sort::downloads << QStringList{"o/d", "o/a", "o/b", "o/c"};
    }

    void resultOrder()
    {
        QFETCH(HubSearch::Sort, sort);
        // a: day 2, trending 1, 5 downloads; b: undated, trending 9, 5; c: day 9, trending 3, 5;
        // d: undated, trending 0, 50. Newest first gives c, a, then the undated b and d in input
        // order; downloads put d first and leave a, b, c tied.
        QList<HubModel> models{hub("o/a", day(2), 1, 5), hub("o/b", std::nullopt, 9, 5), hub("o/c", day(9), 3, 5),
                               hub("o/d", std::nullopt, 0, 50)};
        // stable_sort keeps tied models in input order, so resultOrder only has to say whether a
        // goes strictly before b.
        std::stable_sort(models.begin(), models.end(),
                         [sort](const HubModel &a, const HubModel &b) { return Model::resultOrder(sort, a, b); });
        QTEST(fieldList(models, &HubModel::id), "order");
    }

    void hubVisibility_data()
    {
        QTest::addColumn<std::optional<Occasion>>("purpose");
        QTest::addColumn<Limit>("limit");
        QTest::addColumn<bool>("onlyFitting");
        QTest::addColumn<QStringList>("shown");
        // o/text 3 GB, o/vision 3 GB reads images, o/any 30 GB any-to-any, o/pending, o/unknown (-1), o/none (no task).
        const std::optional<Occasion> all;
        // Fitting drops o/any at 30 GB but keeps results whose size is pending or unknown, and the
        // one with no task.
        QTest::newRow("fitting") << all << Limit::all << true
                                 << QStringList{"o/text", "o/vision", "o/pending", "o/unknown", "o/none"};
        QTest::newRow("everything") << all << Limit::all << false
                                    << QStringList{"o/text", "o/vision", "o/any", "o/pending", "o/unknown", "o/none"};
        // Above 20 GB keeps o/any and the two unmeasured results; o/none at 2 GB goes.
        QTest::newRow("above 20 keeps unmeasured") << all << Limit::above20 << false
                                                   << QStringList{"o/any", "o/pending", "o/unknown"};
        // Reading images keeps image-text-to-text and any-to-any results; the task-less one is
        // dropped here.
        QTest::newRow("reading images") << std::optional<Occasion>(Occasion::vision) << Limit::all << false
                                        << QStringList{"o/vision", "o/any"};
        // Text counts the image-reading model and the task-less one as text, and the 5 GB limit
        // keeps the unmeasured.
        QTest::newRow("text") << std::optional<Occasion>(Occasion::text) << Limit::upTo5 << true
                              << QStringList{"o/text", "o/vision", "o/pending", "o/unknown", "o/none"};
        // No hub result serves music.
        QTest::newRow("music hides all") << std::optional<Occasion>(Occasion::music) << Limit::all << false << QStringList{};
    }

    void hubVisibility()
    {
        QFETCH(std::optional<Occasion>, purpose);
        QFETCH(Limit, limit);
        QFETCH(bool, onlyFitting);
        ChooserFixture fixture;
        auto model = fixture.chooser(false);
        model->setPurpose(purpose);
        model->setSizeLimit(limit);
        model->setOnlyFitting(onlyFitting);
        // A size of nullopt is pending and -1 unknown; a task of nullopt means the hub gave none.
        auto make = [](const char *id, std::optional<double> size, std::optional<QString> task) {
            HubModel m = hub(id);
            m.sizeGB = size;
            m.task = task;
            return m;
        };
        QList<HubModel> results{make("o/text", 3, "text-generation"), make("o/vision", 3, "image-text-to-text"),
                                make("o/any", 30, "any-to-any"), make("o/pending", std::nullopt, "text-generation"),
                                make("o/unknown", -1, "text-generation"), make("o/none", 2, std::nullopt)};
        QStringList shown;
        for (const HubModel &m : results)
            if (model->showsHubModel(m))
                shown << m.id;
        QTEST(shown, "shown");
    }

    // The caption joins owner, creation date, downloads with dot separators and license; parts
    // without a value are left out, so a bare result shows its owner and downloads only.
    void hubCaptions()
    {
        ChooserFixture fixture;
        auto model = fixture.chooser(false);
        HubModel m = hub("lmstudio-community/Qwen3.5-2B-MLX-4bit", day(1), 0, 1234567);
        m.license = "apache-2.0";
        QCOMPARE(model->hubCaption(m),
                 QStringLiteral("lmstudio-community · 1. Mai 2024 · 1.234.567 Downloads · apache-2.0"));
        QCOMPARE(model->hubCaption(hub("o/x")), QStringLiteral("o · 0 Downloads"));
    }

    // The defaults are the curated tab, lmstudio-community as hub author, onlyFitting on and no
    // purpose.
    void tabsAndPurposes()
    {
        ChooserFixture fixture;
        auto model = fixture.chooser(false);
        QCOMPARE(model->tab(), Model::Tab::curated);
        QCOMPARE(model->author(), QStringLiteral("lmstudio-community"));
        QVERIFY(model->onlyFitting());
        QVERIFY(!model->purpose());
        model->setPurpose(Occasion::music);
        // The hub has nothing for music, so switching to it drops the music purpose.
        model->setTab(Model::Tab::hub);
        QVERIFY(!model->purpose());
        model->setTab(Model::Tab::curated);
        model->setPurpose(Occasion::vision);
        model->setTab(Model::Tab::hub);
        // A purpose the hub can serve survives the switch, and the way back.
        QCOMPARE(model->purpose(), std::optional<Occasion>(Occasion::vision));
        model->setTab(Model::Tab::curated);
        QCOMPARE(model->purpose(), std::optional<Occasion>(Occasion::vision));
    }

    // Setting the search fields sends nothing; searchHub runs one search, then sizes its results
    // with one request each.
    void directSearch()
    {
        ChooserFixture fixture;
        fixture.hub.setAnswer("GET", "/api/models",
                              FakeEngineServer::Answer::json(json::array(
                                  {hubEntry("mlx-community/MiniMax-Music3-8bit"), hubEntry("org/Small-4bit"),
                                   hubEntry("mlx-community/MiniMax-Music3-4bit"), hubEntry("org/Lost")})));
        fixture.hub.setAnswer("GET", "/api/models/org/Small-4bit",
                              FakeEngineServer::Answer::json({{"siblings", {{{"rfilename", "w"}, {"size", 3e9}}}}}));
        fixture.hub.setAnswer("GET", "/api/models/mlx-community/MiniMax-Music3-4bit",
                              FakeEngineServer::Answer::json({{"siblings", {{{"rfilename", "w"}, {"size", 9.2e9}}}}}));
        auto model = fixture.chooser(false);
        model->setQuery("  minimax ");  // typing starts nothing
        // An empty author sends no author parameter at all.
        model->setAuthor("");
        model->setFormat(HubModel::Format::gguf);
        model->setSort(HubSearch::Sort::downloads);
        QVERIFY(fixture.hub.requests().isEmpty());

        QCoro::waitFor(model->searchHub());
        QVERIFY(!model->searching());
        QVERIFY(!model->failure());
        const auto searches = fixture.hub.requestsTo("/api/models");
        QCOMPARE(searches.size(), 1);
        const QUrlQuery query = queryOf(searches.first());
        QCOMPARE(query.queryItemValue("filter"), QStringLiteral("gguf"));
        QCOMPARE(query.queryItemValue("sort"), QStringLiteral("downloads"));
        // A direct search asks for 72 results.
        QCOMPARE(query.queryItemValue("limit"), QStringLiteral("72"));
        QCOMPARE(query.queryItemValue("search"), QStringLiteral("minimax"));
        QVERIFY(!query.hasQueryItem("author"));
        // The music 8-bit and 4-bit fold to the 4-bit in the 8-bit's place; all have 10 downloads,
        // so the hub's order is kept.
        QCOMPARE(fieldList(model->results(), &HubModel::id),
                 (QStringList{"mlx-community/MiniMax-Music3-4bit", "org/Small-4bit", "org/Lost"}));
        // Every result was sized, in GGUF form: answers without a file list give -1.
        QCOMPARE(fixture.hub.requests().size(), 4);
        QCOMPARE(model->results().at(1).sizeGB, std::optional<double>(-1));  // no ".gguf" file: no size
        // The mlx search sizes from the listed file sizes in bytes, 9.2e9 giving 9.2 and 3e9
        // giving 3; org/Lost has no answer and gets -1.
        model->setFormat(HubModel::Format::mlx);
        QCoro::waitFor(model->searchHub());
        QCOMPARE(model->results().at(0).sizeGB, std::optional<double>(9.2));
        QCOMPARE(model->results().at(1).sizeGB, std::optional<double>(3));
        QCOMPARE(model->results().at(2).sizeGB, std::optional<double>(-1));
        // Results carry the format they were searched for.
        QCOMPARE(model->results().first().format, HubModel::Format::mlx);
    }

    void failedSearch()
    {
        ChooserFixture fixture;
        auto model = fixture.chooser(false);
        fixture.hub.setAnswer("GET", "/api/models", FakeEngineServer::Answer::json(json::array({hubEntry("o/a")})));
        QCoro::waitFor(model->searchHub());
        QCOMPARE(model->results().size(), 1);
        // A 429 answer counts as a failure.
        fixture.hub.setAnswer("GET", "/api/models", FakeEngineServer::Answer::json({{"error", "slow down"}}, 429));
        QCoro::waitFor(model->searchHub());
        QCOMPARE(model->failure(), std::optional<QString>("Hugging Face antwortet gerade nicht."));
        // A failed search leaves no old results behind.
        QVERIFY(model->results().isEmpty());
        QVERIFY(!model->searching());
        QCOMPARE(model->emptyHubText(), QStringLiteral("Keine Treffer."));
        fixture.hub.setAnswer("GET", "/api/models", FakeEngineServer::Answer::json(json::array({hubEntry("o/a")})));
        bool started = false;
        // Records whether any change signal of the next search already sees the failure cleared.
        connect(model.get(), &ModelChooserModel::changed, this, [&] { started = started || !model->failure(); });
        QCoro::waitFor(model->searchHub());
        QVERIFY(started);  // the failure is cleared as the search starts
        QVERIFY(!model->failure());
    }

    // In the wizard the search asks both providers separately, whatever author or format is set,
    // then merges, orders and folds their answers.
    void collectingSearchAsksBothProviders()
    {
        ChooserFixture fixture;
        fixture.hub.setHandler("GET", "/api/models", [](const FakeEngineServer::Request &request) {
            if (queryOf(request).queryItemValue("author") == "lmstudio-community")
                return FakeEngineServer::Answer::json(json::array(
                    {hubEntry("lmstudio-community/Qwen3-8B-MLX-4bit", "2024-05-03T00:00:00.000Z"),
                     hubEntry("lmstudio-community/Gemma")}));
            return FakeEngineServer::Answer::json(json::array(
                {hubEntry("mlx-community/Qwen3-8B-4bit", "2024-05-09T00:00:00.000Z"),
                 hubEntry("mlx-community/Other-8bit", "2024-05-05T00:00:00.000Z")}));
        });
        auto model = fixture.chooser(true);
        model->setAuthor("");  // plays no part here
        // The format set here plays no part either: both requests filter mlx.
        model->setFormat(HubModel::Format::gguf);
        QCoro::waitFor(model->searchHub());
        const auto searches = fixture.hub.requestsTo("/api/models");
        QCOMPARE(searches.size(), 2);
        QStringList authors;
        for (const auto &request : searches) {
            const QUrlQuery query = queryOf(request);
            authors << query.queryItemValue("author");
            QCOMPARE(query.queryItemValue("filter"), QStringLiteral("mlx"));
            // Each provider gets 48 results, newest first.
            QCOMPARE(query.queryItemValue("limit"), QStringLiteral("48"));
            QCOMPARE(query.queryItemValue("sort"), QStringLiteral("createdAt"));
        }
        // The two requests may arrive in either order.
        authors.sort();
        QCOMPARE(authors, (QStringList{"lmstudio-community", "mlx-community"}));
        // Merged newest first: mlx-community Qwen3-8B, Other-8bit, lmstudio-community Qwen3-8B,
        // the undated Gemma; the lmstudio-community variant scores 0 against 2 and takes its
        // family's first place.
        QCOMPARE(fieldList(model->results(), &HubModel::id), (QStringList{"lmstudio-community/Qwen3-8B-MLX-4bit", "mlx-community/Other-8bit",
                                                     "lmstudio-community/Gemma"}));
    }

    // A single failed provider fails the whole search, even when the other answers later with
    // results.
    void collectingSearchFailsWhenOneProviderFails()
    {
        ChooserFixture fixture;
        fixture.hub.setHandler("GET", "/api/models", [](const FakeEngineServer::Request &request) {
            if (queryOf(request).queryItemValue("author") == "mlx-community")
                return FakeEngineServer::Answer::text(500, "[]");
            FakeEngineServer::Answer slow = FakeEngineServer::Answer::json(json::array({hubEntry("lmstudio-community/A")}));
            // The good answer is held back 300 ms, so it lands after the failure and must not undo
            // it.
            slow.delayMs = 300;
            return slow;
        });
        auto model = fixture.chooser(true);
        QCoro::waitFor(model->searchHub());
        QCOMPARE(model->failure(), std::optional<QString>("Hugging Face antwortet gerade nicht."));
        QVERIFY(model->results().isEmpty());
        QVERIFY(!model->searching());
    }

    // Each search has a generation: answers and sizes from an older one are dropped, and only the
    // newest search emits searchFinished.
    void aNewerSearchWins()
    {
        ChooserFixture fixture;
        int sizings = 0;
        fixture.hub.setHandler("GET", "/api/models", [](const FakeEngineServer::Request &request) {
            // The "alt" search answers 400 ms late, so it lands after the "neu" one.
            const bool old = queryOf(request).queryItemValue("search") == "alt";
            FakeEngineServer::Answer answer =
                FakeEngineServer::Answer::json(json::array({hubEntry(old ? "o/old" : "o/new"), hubEntry("o/both")}));
            answer.delayMs = old ? 400 : 0;
            return answer;
        });
        // The first sizing of o/both is slow and large, the second quick and small.
        fixture.hub.setHandler("GET", "/api/models/o/both", [&sizings](const FakeEngineServer::Request &) {
            FakeEngineServer::Answer answer = FakeEngineServer::Answer::json(
                {{"siblings", {{{"rfilename", "w"}, {"size", ++sizings == 1 ? 50e9 : 3e9}}}}});
            answer.delayMs = sizings == 1 ? 400 : 0;
            return answer;
        });
        auto model = fixture.chooser(false);

        // A slow search with "alt" is overtaken by one with "neu".
        model->setQuery("alt");
        // startSearch returns at once and leaves the "alt" search running.
        model->startSearch();
        QVERIFY(model->searching());
        model->setQuery("neu");
        // The spy starts after "alt" began, so its count covers both searches.
        QSignalSpy finished(model.get(), &ModelChooserModel::searchFinished);
        QCoro::waitFor(model->searchHub());
        QCOMPARE(fieldList(model->results(), &HubModel::id), (QStringList{"o/new", "o/both"}));
        // The late answer is in, but the results still hold the "neu" list.
        QVERIFY(fixture.hub.waitUntilAllAnswered());  // the slow "alt" answer is in
        QCOMPARE(fieldList(model->results(), &HubModel::id), (QStringList{"o/new", "o/both"}));
        // The overtaken search emits nothing.
        QCOMPARE(finished.size(), 1);

        // Sizes: an older search's late answer never lands in the newer list.
        sizings = 0;
        model->startSearch();
        // Waits until the first search has asked for that size before the second starts.
        QTRY_VERIFY(sizings == 1);
        QCoro::waitFor(model->searchHub());
        // The second search's quick 3 GB arrives; the first's 50 GB comes later and is dropped.
        QCOMPARE(model->results().at(1).sizeGB, std::optional<double>(3));
        QVERIFY(fixture.hub.waitUntilAllAnswered());
        QCOMPARE(model->results().at(1).sizeGB, std::optional<double>(3));
        QVERIFY(!model->searching());
    }

    // Showing the hub tab starts a search with the defaults and hiding it stops the search; later
    // changes to author, format or sort search again, while the query text does not.
    void theTabStartsAndStopsItsSearch()
    {
        ChooserFixture fixture;
        // The sizing answer waits 2 s, long enough to be pending when the tab is left.
        FakeEngineServer::Answer slowSize = FakeEngineServer::Answer::json({{"siblings", json::array()}});
        slowSize.delayMs = 2000;
        fixture.hub.setAnswer("GET", "/api/models", FakeEngineServer::Answer::json(json::array({hubEntry("o/a")})));
        fixture.hub.setAnswer("GET", "/api/models/o/a", slowSize);
        auto model = fixture.chooser(false);
        model->setHubShown(true);
        // One search and one sizing request.
        QVERIFY(fixture.hub.waitForRequests(2));
        const QUrlQuery first = queryOf(fixture.hub.requests().first());
        QCOMPARE(first.queryItemValue("author"), QStringLiteral("lmstudio-community"));
        QCOMPARE(first.queryItemValue("filter"), QStringLiteral("mlx"));
        QCOMPARE(first.queryItemValue("sort"), QStringLiteral("createdAt"));
        QVERIFY(!first.hasQueryItem("search"));
        QVERIFY(model->searching());
        // The size is still pending.
        QVERIFY(!model->results().first().sizeGB);

        // Leaving the tab stops the search: the pending size becomes unknown.
        model->setHubShown(false);
        QVERIFY(!model->searching());
        // Stopping turns the pending size into -1, unknown.
        QCOMPARE(model->results().first().sizeGB, std::optional<double>(-1));
        QCOMPARE(model->emptyHubText(), QStringLiteral("Keine Treffer, die auf diesen Rechner passen."));

        // Back on the tab, and every change of provider, format or sort, searches again; the text alone does not.
        fixture.hub.setAnswer("GET", "/api/models/o/a", FakeEngineServer::Answer::json({{"siblings", json::array()}}));
        fixture.hub.clearRequests();
        model->setHubShown(true);
        QTRY_VERIFY(!model->searching());
        model->setAuthor("mlx-community");
        QTRY_VERIFY(!model->searching());
        model->setSort(HubSearch::Sort::trendingScore);
        QTRY_VERIFY(!model->searching());
        model->setQuery("qwen");
        // Waits until the event loop is idle, so a search the query might have started would show.
        QVERIFY(waitForIdle());
        QVERIFY(!model->searching());  // a search shows at once that it runs
        const auto searches = fixture.hub.requestsTo("/api/models");
        // Three searches: showing the tab, the author change and the sort change.
        QCOMPARE(searches.size(), 3);
        QCOMPARE(queryOf(searches.last()).queryItemValue("author"), QStringLiteral("mlx-community"));
        QCOMPARE(queryOf(searches.last()).queryItemValue("sort"), QStringLiteral("trendingScore"));
        // The last search ran before the query was set, so it carries no search term.
        QVERIFY(!queryOf(searches.last()).hasQueryItem("search"));
    }
};

TESSRO_TEST_MAIN(TestModelChooserModel)
} // namespace tst_modelchoosermodel
#include "tst_modelchoosermodel.moc"
