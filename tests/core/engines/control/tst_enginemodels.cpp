// Deleting and downloading models through engine control, with recording
// tools, a fake model hub and the real Trash of the test's folders.
#include "ControlFixture.h"
#include "FakeEngineServer.h"
#include "TestFiles.h"
#include "core/installs/MusicInstall.h"
#include "core/installs/OMLXInstall.h"
#include "core/installs/TextEngineInstall.h"

#include <QScopeGuard>
#include <QtTest>
#include <csignal>
#include "TestPrograms.h"

namespace tst_enginemodels {

using json = nlohmann::ordered_json;

namespace {

// A folder with what makes a model folder complete.
void makeModelFolder(const QString &folder)
{
    // Both a config.json and a safetensors file are written. The contents are minimal because
    // these tests only check which folders reach the Trash, not what the folders hold.
    writeFile(folder + "/config.json", "{}");
    writeFile(folder + "/model.safetensors", "w");
}


} // namespace

// Each private slot is one QtTest case, and a slot ending in _data supplies the rows for the slot
// of the same name. Every case builds its own ControlFixture, so its fake tools, recorded calls,
// errors and Trash belong to that case alone. Expected ::trashed() lists are written in sorted
// order.
class TestEngineModels : public QObject {
    Q_OBJECT
private slots:
    // ---- LM Studio ----

    void lmStudioDeletion_data()
    {
        QTest::addColumn<QString>("listedPath");  // path of "pub/model" in `lms ls`; "-" not listed
        QTest::addColumn<QByteArray>("manifest");  // empty: none
        QTest::addColumn<QString>("downloads");    // downloadsFolder relative to home; empty: none
        QTest::addColumn<QStringList>("present");  // folders under the models folder ("hub:" under hub/models)
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("trashed");
        // Three sources, one of which has ".." as its user. The first row expects the two real
        // sources to be trashed and "escape" never to reach the Trash.
        const QByteArray withSources = R"({"dependencies":[{"sources":[{"user":"lmstudio-community","repo":"m-GGUF"},
            {"user":"..","repo":"escape"},{"user":"mlx-community","repo":"m-4bit"}]}]})";
        // Worked case: the sources lmstudio-community/m-GGUF and mlx-community/m-4bit are trashed,
        // and then the manifest's own folder hub/models/pub/model is trashed too. That gives the
        // sorted names m-4bit, m-GGUF and model. The decoy x/escape must survive.
        QTest::newRow("manifest sources, then the manifest")
            << "pub/model" << withSources << "" << QStringList{"lmstudio-community/m-GGUF", "mlx-community/m-4bit", "hub:pub/model", "x/escape"}
            << "" << QStringList{"m-4bit", "m-GGUF", "model"};
        // A manifest whose dependency list is empty gives nothing to delete, so deletion is
        // refused with the fixed-to-LM-Studio message and nothing is trashed.
        QTest::newRow("a manifest alone is LM Studio's own")
            << "pub/model" << QByteArray(R"({"dependencies":[]})") << "" << QStringList{"hub:pub/model"}
            << "pub/model gehört fest zu LM Studio und lässt sich nicht löschen." << QStringList{};
        // The listed path names a .gguf file, and the folder that holds it (m-GGUF) is what gets
        // trashed.
        QTest::newRow("a gguf file goes with its folder")
            << "pub/m-GGUF/m-Q4.gguf" << QByteArray() << "" << QStringList{"pub/m-GGUF"} << "" << QStringList{"m-GGUF"};
        QTest::newRow("a model folder") << "pub/m-mlx" << QByteArray() << "" << QStringList{"pub/m-mlx"} << ""
                                        << QStringList{"m-mlx"};
        // With "Elsewhere" the test writes settings.json with downloadsFolder set to
        // home/Elsewhere. The model folder exists only there, so deletion has to follow that
        // setting.
        QTest::newRow("downloadsFolder redirects") << "pub/m-mlx" << QByteArray() << "Elsewhere" << QStringList{"pub/m-mlx"}
                                                   << "" << QStringList{"m-mlx"};
        // The model is listed, but no folder exists under the models folder. It is refused like a
        // manifest-only model.
        QTest::newRow("nothing on disk") << "pub/m-mlx" << QByteArray() << "" << QStringList{}
                                         << "pub/model gehört fest zu LM Studio und lässt sich nicht löschen." << QStringList{};
        // "-" leaves pub/model out of the listing. The folder on disk is then ignored and the "not
        // found in LM Studio" error is expected.
        QTest::newRow("not listed") << "-" << QByteArray() << "" << QStringList{"pub/m-mlx"}
                                    << "pub/model ist in LM Studio nicht zu finden." << QStringList{};
        // Listed paths that climb out of the models folder or are absolute get the same "not
        // found" error, and nothing is trashed.
        QTest::newRow("a path climbing out") << "../../Documents" << QByteArray() << "" << QStringList{}
                                             << "pub/model ist in LM Studio nicht zu finden." << QStringList{};
        QTest::newRow("an absolute path") << "/etc" << QByteArray() << "" << QStringList{}
                                          << "pub/model ist in LM Studio nicht zu finden." << QStringList{};
    }
    void lmStudioDeletion()
    {
        QFETCH(QString, listedPath);
        QFETCH(QByteArray, manifest);
        QFETCH(QString, downloads);
        QFETCH(QStringList, present);
        QFETCH(QString, error);
        QFETCH(QStringList, trashed);
        ControlFixture fixture;
        const QString lmHome = fixture.home() + "/.lmstudio";
        // The models folder is lmHome/models unless the row redirects downloads to a folder under
        // home.
        const QString models = downloads.isEmpty() ? lmHome + "/models" : fixture.home() + "/" + downloads;
        if (!downloads.isEmpty())
            writeFile(lmHome + "/settings.json", QByteArray::fromStdString(json{{"downloadsFolder", models.toStdString()}}.dump()));
        // An unrelated entry is always listed, so the lookup must pick pub/model by its modelKey
        // and not take the first entry.
        json listing = json::array({{{"modelKey", "other"}, {"path", "pub/other"}}});
        if (listedPath != "-")
            listing.push_back({{"modelKey", "pub/model"}, {"path", listedPath.toStdString()}});
        writeFile(fixture.env.root() + "/listing.json", QByteArray::fromStdString(listing.dump()));
        // The fake lms answers "ls" by printing the listing file and exits 0 for every other
        // subcommand. fixture.record collects each invocation.
        FakeTools::write(EngineControl::lmsPath(), fixture.record,
                         "[ \"$1\" = ls ] && cat '" + fixture.env.root().toUtf8() + "/listing.json'\nexit 0\n");
        // A "hub:" entry (prefix stripped by mid(4)) becomes a manifest under hub/models. Any
        // other entry becomes a folder with a weights file under the models folder.
        for (const QString &folder : present) {
            if (folder.startsWith("hub:"))
                writeFile(lmHome + "/hub/models/" + folder.mid(4) + "/manifest.json", manifest);
            else
                writeFile(models + "/" + folder + "/weights.bin", "w");
        }

        // deleteModel is a coroutine, and QCoro::waitFor runs the event loop until it finishes, so
        // the checks below see its final state.
        QCoro::waitFor(fixture.control.deleteModel(ControlFixture::builtIn("lmstudio"), "pub/model"));
        QCOMPARE(fixture.control.errors().value("lmstudio"), error);
        // The leading :: reaches the helper from TestFiles, which the fetched local variable
        // trashed would otherwise hide.
        QCOMPARE(::trashed(), trashed);
        // Every row, refusals included, expects "lms unload pub/model" as the first recorded call,
        // ahead of the listing.
        QCOMPARE(fixture.calls().value(0), "lms unload pub/model");
        if (!present.contains("x/escape"))
            return;
        // Only the row with the ".." source reaches this check. It confirms that the folder under
        // models/x stayed in place.
        QVERIFY(QFileInfo::exists(models + "/x/escape"));  // the source climbing out was skipped
    }

    // ---- oMLX and the built-in text engine ----

    void omlxModelIsFoundOneLevelDown()
    {
        ControlFixture fixture;
        const QString folder = OMLXInstall::modelFolder();
        // The owner folder is hidden, so this qwen must be passed over even though it has a
        // config.json.
        writeFile(folder + "/.hidden/qwen/config.json", "{}");
        // This qwen has no config.json, so it does not count as a model folder.
        writeFile(folder + "/noconfig/qwen/weights.bin", "w");
        // The one qualifying match: a visible owner folder one level below the model folder,
        // holding a config.json.
        writeFile(folder + "/mlx-community/qwen/config.json", "{}");
        FakeTools::write(fixture.home() + "/.omlx/bin/omlx", fixture.record);
        const Engine omlx = ControlFixture::builtIn("omlx");
        QCoro::waitFor(fixture.control.deleteModel(omlx, "qwen"));
        QVERIFY(!fixture.control.errors().contains("omlx"));
        QVERIFY(!QFileInfo::exists(folder + "/mlx-community/qwen"));
        QVERIFY(QFileInfo::exists(folder + "/.hidden/qwen"));
        // The restart with a 90-second timeout is the only tool call; the folder itself is removed
        // without invoking omlx.
        QCOMPARE(fixture.calls(), QStringList{"omlx restart --timeout 90"});
        // Once mlx-community/qwen is gone, neither remaining candidate qualifies. The second
        // deletion therefore reports that the qwen folder is not found in the model folder.
        QCoro::waitFor(fixture.control.deleteModel(omlx, "qwen"));
        QCOMPARE(fixture.control.errors().value("omlx"), "Der Ordner von qwen ist in " + folder + " nicht zu finden.");
    }

    void textModelGoesAndARunningEngineReloads()
    {
        ControlFixture fixture;
        FakeEngineServer engine;
        QVERIFY(engine.listen());
        // The text engine's admin calls go to the fake server on this port.
        qputenv("TESSRO_TEXT_ENGINE_PORT", QByteArray::number(engine.port()));
        engine.setAnswer("POST", "/admin/api/login", FakeEngineServer::Answer::text(200, "{}"));
        engine.setAnswer("POST", "/admin/api/reload", FakeEngineServer::Answer::text(200, "{}"));
        const QString models = DataFolder::models() + "/Text";
        writeFile(models + "/owner/alpha/config.json", "{}");
        // With the engine marked as running, deletion must log in and then ask for a reload.
        fixture.engines->textRunning = true;
        const Engine text = ControlFixture::builtIn("tessro-text");
        QCoro::waitFor(fixture.control.deleteModel(text, "alpha"));
        QVERIFY(!fixture.control.errors().contains("tessro-text"));
        QCOMPARE(::trashed(), QStringList{"alpha"});
        // The login body carries api_key equal to TextEngineInstall::apiKey(). If the key were
        // absent, value() would yield "" and the comparison would fail.
        QCOMPARE(engine.requestsTo("/admin/api/login").value(0).json().value("api_key", ""),
                 TextEngineInstall::apiKey().toStdString());
        // Exactly one reload follows the single successful deletion.
        QCOMPARE(engine.requestsTo("/admin/api/reload").size(), 1);
        QCoro::waitFor(fixture.control.deleteModel(text, "alpha"));
        // The second deletion finds nothing under models/Text and reports that alpha is not there.
        QCOMPARE(fixture.control.errors().value("tessro-text"), "alpha liegt nicht in " + models + ".");
        qunsetenv("TESSRO_TEXT_ENGINE_PORT");
    }

    void deletionOfAnEngineElsewhereDoesNothing()
    {
        ControlFixture fixture;
        Engine ollama = ControlFixture::builtIn("ollama");
        // A LAN address marks this Ollama as one on another machine, so deletion should do nothing
        // at all.
        ollama.baseURL = "http://192.168.1.20:11434";
        QCoro::waitFor(fixture.control.deleteModel(ollama, "llama3"));
        // fixture.refreshed staying empty is the sign that no activity ran for the remote engine.
        QVERIFY(fixture.refreshed.isEmpty());
        // A local Ollama removes its model with its own tool.
        FakeTools::write(fixture.home() + "/Applications/Ollama/bin/ollama", fixture.record, "echo nicht da >&2; exit 1\n");
        QCoro::waitFor(fixture.control.deleteModel(ControlFixture::builtIn("ollama"), "llama3"));
        QCOMPARE(fixture.calls(), QStringList{"ollama rm llama3"});
        // The error shows the tool name, its exit status in parentheses and its stderr text.
        QCOMPARE(fixture.control.errors().value("ollama"), "ollama scheiterte (1): nicht da");
    }

    // ---- catalogue models ----

    void fluxFoldersGoWithTheLastModel()
    {
        ControlFixture fixture;
        const QString base = Settings::modelFolder() + "/";
        // Two klein-4B variants, a shared decoder and a Qwen text encoder. The last two are shared
        // by both variants.
        for (const char *folder : {"black-forest-labs/FLUX.2-klein-4B-klein4b-8bit", "black-forest-labs/FLUX.2-klein-4B-klein4b-bf16",
                                   "black-forest-labs/FLUX.2-small-decoder", "lmstudio-community/Qwen3-4B-MLX-8bit"})
            makeModelFolder(base + folder);
        // A loaded image model must be stopped and unloaded before its files go.
        fixture.store->setModelLoaded(true);
        // The 8-bit variant goes first. The bf16 variant is still installed, so only the 8-bit
        // folder is trashed.
        QCoro::waitFor(fixture.control.deleteCatalogModel(*CatalogModel::find("flux.2-klein-4b")));
        QVERIFY(!fixture.control.errors().contains("flux.2-klein-4b"));
        QCOMPARE(::trashed(), QStringList{"FLUX.2-klein-4B-klein4b-8bit"});
        QCOMPARE(fixture.engines->calls, QStringList{"stopImage"});
        QVERIFY(!fixture.store->isModelLoaded());
        // The last one takes the shared folders along; a working store keeps its program.
        fixture.store->setWorking(true);
        // Deleting bf16 removes the last variant, so the decoder and the Qwen folder follow it.
        // The Trash then holds all four folders.
        QCoro::waitFor(fixture.control.deleteCatalogModel(*CatalogModel::find("flux.2-klein-4b-bf16")));
        QCOMPARE(::trashed(), QStringList({"FLUX.2-klein-4B-klein4b-8bit", "FLUX.2-klein-4B-klein4b-bf16",
                                           "FLUX.2-small-decoder", "Qwen3-4B-MLX-8bit"}));
        // The list of engine calls is unchanged after the second deletion: it still holds only the
        // one stopImage from the first.
        QCOMPARE(fixture.engines->calls, QStringList{"stopImage"});
    }

    void aRowThatIsNotAvailableIsLeftAlone()
    {
        ControlFixture fixture;
        const CatalogModel nine = *CatalogModel::find("flux.2-klein-9b");
        // The 9B row is present in the catalogue but marked unavailable.
        QVERIFY(!nine.available);
        // A klein-4B folder exists on disk, so the checks also show that a refused row touches no
        // neighbouring model's files.
        makeModelFolder(Settings::modelFolder() + "/black-forest-labs/FLUX.2-klein-4B-klein4b-8bit");
        QCoro::waitFor(fixture.control.deleteCatalogModel(nine));
        // Deletion and installation both stop at the same "not available" message.
        QCOMPARE(fixture.control.errors().value(nine.id), nine.label + " ist nicht verfügbar.");
        QCoro::waitFor(fixture.control.installCatalogModel(nine));
        QCOMPARE(fixture.control.errors().value(nine.id), nine.label + " ist nicht verfügbar.");
        QVERIFY(::trashed().isEmpty());
        QVERIFY(fixture.engines->calls.isEmpty());
    }

    void stableAudioSharesItsTextEncoder_data()
    {
        QTest::addColumn<bool>("otherInstalled");
        QTest::addColumn<QStringList>("left");
        // With the small model installed, only the medium model's three files are removed. The
        // shared t5gemma encoder and the small model's files remain.
        QTest::newRow("the other model stays") << true << QStringList{"dit_sm-music_f16.npz", "same_s_decoder_f32.npz", "t5gemma_f16.npz"};
        // With no other model installed, t5gemma goes too, and only the small dit file stays. The
        // small decoder was never written for this row.
        QTest::newRow("the last model") << false << QStringList{"dit_sm-music_f16.npz"};
    }
    void stableAudioSharesItsTextEncoder()
    {
        QFETCH(bool, otherInstalled);
        QFETCH(QStringList, left);
        ControlFixture fixture;
        const QString weights = DataFolder::engines() + "/StableAudio3/optimized/mlx/models/mlx";
        // The medium model's weights are links into the hub cache; the small one's are files.
        const QString cache = DataFolder::models() + "/hf/blobs";
        QVERIFY(QDir().mkpath(weights));
        // Each medium weight is a real blob in the cache and a symlink in the weights folder.
        for (const char *file : {"dit_medium_f16.npz", "same_l_decoder_f32.npz", "same_l_encoder_f32.npz", "t5gemma_f16.npz"}) {
            writeFile(cache + "/" + file, "blob");
            QVERIFY(QFile::link(cache + "/" + file, weights + "/" + file));
        }
        // The small model is installed with its decoder beside it.
        writeFile(weights + "/dit_sm-music_f16.npz", "x");
        // The small model counts as installed only when its decoder is present; the check that
        // follows confirms this for each row.
        if (otherInstalled)
            writeFile(weights + "/same_s_decoder_f32.npz", "x");
        QCOMPARE(MusicInstall::isModelInstalled("sa3-sm-music"), otherInstalled);
        QCoro::waitFor(fixture.control.deleteCatalogModel(*CatalogModel::find("sa3-medium")));
        QVERIFY(!fixture.control.errors().contains("sa3-medium"));
        // Files | System also lists dangling links. A link left behind after its target went to
        // the Trash would therefore show up here.
        QCOMPARE(QDir(weights).entryList(QDir::Files | QDir::System), left);
        // The link targets went to the Trash, the links themselves are gone.
        QStringList expected{"dit_medium_f16.npz", "same_l_decoder_f32.npz", "same_l_encoder_f32.npz"};
        // Worked case: with the other model installed, 3 targets are trashed; without it, t5gemma
        // makes 4. The list is sorted to match the sorted order of ::trashed().
        if (!otherInstalled)
            expected << "t5gemma_f16.npz";
        expected.sort();
        QCOMPARE(::trashed(), expected);
    }

    void audioAndMusicCatalogueFolders()
    {
        ControlFixture fixture;
        // OmniVoice lives as a hub-cache folder named models--owner--repo.
        const QString cache = DataFolder::models() + "/hf/hub/models--mlx-community--OmniVoice-bfloat16";
        writeFile(cache + "/snapshots/1/config.json", "{}");
        writeFile(DataFolder::engines() + "/ACE-Step/checkpoints/vae/x", "x");
        QCoro::waitFor(fixture.control.deleteCatalogModel(*CatalogModel::find("mlx-community/OmniVoice-bfloat16")));
        // Nothing for parakeet exists on disk. Its deletion must still end without an error and
        // add nothing to the Trash.
        QCoro::waitFor(fixture.control.deleteCatalogModel(*CatalogModel::find("mlx-community/parakeet-tdt-0.6b-v3")));
        QCoro::waitFor(fixture.control.deleteCatalogModel(*CatalogModel::find("acestep-v15-turbo")));
        // ACE-Step's whole checkpoints folder is trashed, along with the OmniVoice cache folder.
        QCOMPARE(::trashed(), QStringList({"checkpoints", "models--mlx-community--OmniVoice-bfloat16"}));
        // Two stopAudio calls across the three deletions.
        QCOMPARE(fixture.engines->calls, QStringList({"stopAudio", "stopAudio"}));
        for (const char *id : {"mlx-community/OmniVoice-bfloat16", "mlx-community/parakeet-tdt-0.6b-v3", "acestep-v15-turbo"})
            QVERIFY(!fixture.control.errors().contains(id));
    }

    // ---- downloads ----

    void percentages_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("activity");  // empty: unchanged
        // Worked case: 45.7% gives progress 0.457, and the text is the prefix plus the
        // whole-number part, "p: 45 %".
        QTest::newRow("a decimal") << "pulling 8eeb52dfb3bb: 45.7% ▕██ ▏ 2.1 GB" << "0.457 p: 45 %";
        QTest::newRow("a space before the sign") << "downloading 45.7 %" << "0.457 p: 45 %";
        // Only the first percentage in a line is used.
        QTest::newRow("the first of two") << "12% of 80%" << "0.12 p: 12 %";
        // 100 maps to progress 1.
        QTest::newRow("all of it") << "100 %" << "1 p: 100 %";
        QTest::newRow("no percentage") << "verifying sha256 digest" << "";
        // Two spaces before the sign do not match, so the earlier activity stays.
        QTest::newRow("two spaces") << "50  %" << "";
    }
    void percentages()
    {
        QFETCH(QString, line);
        QFETCH(QString, activity);
        ControlFixture fixture;
        // A starting activity with no progress and the text "vorher" lets rows without a match
        // show that nothing changed.
        fixture.control.report("percent", std::nullopt, "vorher");
        fixture.control.parseProgress(line, "percent", "p: ");
        const EngineControl::Activity now = fixture.control.activity().value("percent");
        // Progress, when present, is printed before the text, so each row compares a single
        // string.
        QCOMPARE(now.progress ? QString::number(*now.progress) + " " + now.text : now.text, activity.isEmpty() ? "vorher" : activity);
    }

    void progressLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // The line format is the word PROGRESS, a fraction, then optional text that is passed on
        // as is.
        QTest::newRow("fraction and words") << "PROGRESS 0.42 lädt die Gewichte" << true << 0.42 << "lädt die Gewichte";
        QTest::newRow("fraction only") << "PROGRESS 1" << true << 1.0 << "";
        // Without a number after PROGRESS the callback never runs, so seen stays empty.
        QTest::newRow("no number") << "PROGRESS viel" << false << 0.0 << "";
        // The keyword must be uppercase; "progress" is not reported.
        QTest::newRow("another word") << "progress 0.5 x" << false << 0.0 << "";
        QTest::newRow("another line") << "Fetching 3 files" << false << 0.0 << "";
    }
    void progressLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, reported);
        QFETCH(double, value);
        QFETCH(QString, text);
        // An empty optional records that the callback was never called.
        std::optional<std::pair<std::optional<double>, QString>> seen;
        EngineControl::parseProgressLine(line, [&](std::optional<double> v, QString t) { seen = std::pair(v, t); });
        QCOMPARE(seen.has_value(), reported);
        if (seen) {
            QCOMPARE(seen->first, std::optional<double>(value));
            QCOMPARE(seen->second, text);
        }
    }

    // `ollama pull` asks Ollama's server: a download starts it first and waits
    // for it; one that never answers fails the download with a clear text.
    void ollamaPullWaitsForItsServer_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::newRow("started for the pull") << true;
        QTest::newRow("never answers") << false;
    }
    void ollamaPullWaitsForItsServer()
    {
        QFETCH(bool, answers);
        ControlFixture fixture;
        // Longer scaled seconds where a real program has to come up in time.
        fixture.control.setSecondForTesting(answers ? 200 : 10);
        const QString models = fixture.env.root() + "/models";
        const QString starts = fixture.env.root() + "/starts";
        // The fake Ollama script writes pulled model names to one file and its server starts to
        // another.
        qputenv("FAKE_OLLAMA_MODELS", models.toUtf8());
        qputenv("FAKE_OLLAMA_RECORD", starts.toUtf8());
        // The scope guard clears both variables even when a check fails early.
        const auto unset = qScopeGuard([] {
            qunsetenv("FAKE_OLLAMA_MODELS");
            qunsetenv("FAKE_OLLAMA_RECORD");
        });
        // The fake Ollama refuses a pull while no server answers, as the real one does.
        const QByteArray fake = "exec /usr/bin/python3 '" TESSRO_FAKE_OLLAMA "' \"$@\"\n";
        FakeTools::write(fixture.home() + "/Applications/Ollama/bin/ollama", fixture.record,
                         answers ? fake : "[ \"$1\" = serve ] && exit 0\n" + fake);
        // A free port guarantees that nothing answers at this address until serve starts.
        const QString address = "http://127.0.0.1:" + QString::number(freePort());
        const Engine engine = ControlFixture::engine("ollama", EngineKind::ollama, address);
        ActivityLog log(fixture.control, "ollama");
        QCoro::waitFor(fixture.control.downloadModel("llama3", engine));
        // The server started for the pull ends with the test.
        for (const QString &line : FakeTools::calls(starts)) {
            // Parsing without exceptions turns unreadable lines into a discarded value, on which
            // contains() is false, so they are skipped.
            const json start = json::parse(line.toStdString(), nullptr, false);
            // Only a record of a "serve" start that carries a pid is sent SIGTERM.
            if (start.contains("pid") && start["start"] == json::array({"serve"}))
                ::kill(start["pid"].get<int>(), SIGTERM);
        }
        QVERIFY(log.saw("Ollama wird gestartet …"));
        if (answers) {
            // The server is started, and only then is the model pulled.
            QCOMPARE(fixture.calls(), QStringList({"ollama serve", "ollama pull llama3"}));
            QVERIFY2(!fixture.control.errors().contains("ollama"), qPrintable(fixture.control.errors().value("ollama")));
            // The fake writes each pulled name to the models file, so this proves the pull
            // actually ran.
            QCOMPARE(FakeTools::calls(models), QStringList{"llama3"});
        } else {
            // With no server answering, the pull is never invoked, and the error names the address
            // it waited on.
            QCOMPARE(fixture.calls(), QStringList{"ollama serve"});
            QCOMPARE(fixture.control.errors().value("ollama"),
                     "Ollama antwortet nicht unter " + address
                         + " – das Modell lässt sich ohne laufendes Ollama nicht laden.");
        }
    }

    void toolDownloadsShowTheirPercentages()
    {
        ControlFixture fixture;
        // The fake lms prints a decimal percentage, pauses, then prints a percentage with a space
        // before the sign.
        FakeTools::write(EngineControl::lmsPath(), fixture.record, "echo '  12.5% done'; sleep 0.1; echo '80 %'\n");
        FakeTools::write(fixture.home() + "/Applications/Ollama/bin/ollama", fixture.record, "echo 'pulling 33%'\n");
        // An Ollama that answers: its pull runs at once.
        FakeEngineServer running;
        QVERIFY(running.listen());
        // Answering both listing endpoints makes this Ollama count as running, so its pull starts
        // without a serve.
        for (const char *path : {"/api/tags", "/v1/models"})
            running.setAnswer("GET", path, FakeEngineServer::Answer::json({{"models", json::array()}, {"data", json::array()}}));
        Engine ollamaEngine = ControlFixture::builtIn("ollama");
        ollamaEngine.baseURL = running.baseUrl();
        ActivityLog lm(fixture.control, "lmstudio");
        // The name is trimmed, so the recorded call is "lms get qwen3-4b --mlx -y".
        QCoro::waitFor(fixture.control.downloadModel(" \tqwen3-4b ", ControlFixture::builtIn("lmstudio")));
        // Worked case: "12.5% done" becomes progress 0.125 with the text "qwen3-4b: 12 %", and "80
        // %" becomes 0.8.
        QCOMPARE(lm.texts, QStringList({"startet …", "0 qwen3-4b wird geladen …", "0.125 qwen3-4b: 12 %", "0.8 qwen3-4b: 80 %"}));
        ActivityLog ollama(fixture.control, "org/m-GGUF");
        // A GGUF catalogue model is pulled by Ollama through hf.co/. An MLX one is fetched by lms
        // from its Hugging Face address.
        QCoro::waitFor(fixture.control.downloadCatalogModel("org/m-GGUF", ollamaEngine));
        QCOMPARE(ollama.texts, QStringList({"startet …", "0 wird geladen …", "0.33 33 %"}));
        QCoro::waitFor(fixture.control.downloadCatalogModel("org/m-mlx", ControlFixture::builtIn("lmstudio")));
        QCOMPARE(fixture.calls(), QStringList({"lms get qwen3-4b --mlx -y", "ollama pull hf.co/org/m-GGUF",
                                               "lms get https://huggingface.co/org/m-mlx -y"}));
        // Only blanks: nothing starts. FLUX has no download by name.
        QCoro::waitFor(fixture.control.downloadModel("  ", ControlFixture::builtIn("lmstudio")));
        ActivityLog flux(fixture.control, "flux");
        // FLUX shows the start of a download, records no tool call and no error.
        QCoro::waitFor(fixture.control.downloadModel("x", ControlFixture::builtIn("flux")));
        QCOMPARE(flux.texts, QStringList({"startet …", "0 x wird geladen …"}));
        QVERIFY(!fixture.control.errors().contains("flux"));
        // Still three calls: the blank name and the FLUX download started no tools.
        QCOMPARE(fixture.calls().size(), 3);
        // Where MLX cannot run, LM Studio loads the model's other files.
        fixture.control.setPlatformRuleForTesting({});
        QCoro::waitFor(fixture.control.downloadModel("qwen/qwen3-4b", ControlFixture::builtIn("lmstudio")));
        QCOMPARE(fixture.calls().last(), QStringLiteral("lms get qwen/qwen3-4b -y"));
    }

    void hubDownloadsForOMLXAndTheBuiltInEngine()
    {
        ControlFixture fixture;
        FakeEngineServer hub;
        QVERIFY(hub.listen());
        qputenv("TESSRO_MODEL_HUB", hub.baseUrl().toUtf8());
        // The text engine's admin endpoints are served by the same fake as the hub.
        qputenv("TESSRO_TEXT_ENGINE_PORT", QByteArray::number(hub.port()));
        // The repository lists a single config.json of 2 bytes.
        hub.setAnswer("GET", "/api/models/org/tiny", FakeEngineServer::Answer::json({{"siblings", {{{"rfilename", "config.json"}, {"size", 2}}}}}));
        hub.setAnswer("GET", "/org/tiny/resolve/main/config.json", FakeEngineServer::Answer::text(200, "{}", "application/json"));
        hub.setAnswer("POST", "/admin/api/login", FakeEngineServer::Answer::text(200, "{}"));
        hub.setAnswer("POST", "/admin/api/reload", FakeEngineServer::Answer::text(200, "{}"));
        FakeTools::write(fixture.home() + "/.omlx/bin/omlx", fixture.record);

        ActivityLog omlx(fixture.control, "omlx");
        QCoro::waitFor(fixture.control.downloadModel("org/tiny", ControlFixture::builtIn("omlx")));
        QVERIFY(!fixture.control.errors().contains("omlx"));
        QVERIFY(OMLXInstall::hasModel("org/tiny"));
        // The first entry is skipped. 2 bytes round to "0 MB von 0 MB", progress holds at 0.99
        // before the rescan, and oMLX is then told to re-read its models.
        QCOMPARE(omlx.texts.mid(1), QStringList({"0 org/tiny wird geladen …", "0 org/tiny: 0 MB von 0 MB",
                                                "0.99 org/tiny: 0 MB von 0 MB", "org/tiny: oMLX liest die Modelle neu ein …"}));
        // oMLX is restarted once after the files arrive.
        QCOMPARE(fixture.calls(), QStringList{"omlx restart --timeout 90"});
        ActivityLog catalogue(fixture.control, "org/tiny");
        QCoro::waitFor(fixture.control.downloadCatalogModel("org/tiny", ControlFixture::builtIn("omlx")));
        QCOMPARE(catalogue.texts.last(), "oMLX liest die Modelle neu ein …");

        // The built-in engine's models; a running engine re-reads them.
        fixture.engines->textRunning = true;
        QCoro::waitFor(fixture.control.downloadModel("org/tiny", ControlFixture::builtIn("tessro-text")));
        QVERIFY(TextEngineInstall::hasModel("org/tiny"));
        // One reload for the running built-in engine after its download.
        QCOMPARE(hub.requestsTo("/admin/api/reload").size(), 1);
        // An unknown repository.
        QCoro::waitFor(fixture.control.downloadCatalogModel("org/unknown", ControlFixture::builtIn("tessro-text")));
        // The hub has no answer for org/unknown, so the error says that Hugging Face does not know
        // the repository or does not answer.
        QCOMPARE(fixture.control.errors().value("org/unknown"), "Hugging Face kennt org/unknown nicht oder antwortet nicht.");
        qunsetenv("TESSRO_MODEL_HUB");
        qunsetenv("TESSRO_TEXT_ENGINE_PORT");
    }

    void hasModel()
    {
        ControlFixture fixture;
        const Engine ollama = ControlFixture::builtIn("ollama");
        // The engine's reported names mix case, an hf.co/ prefix and tags.
        fixture.control.setReachability(ollama.id, true, {"HF.co/Org/M-GGUF:Q4_K_M", "llama3:8b"});
        // "org/m-gguf" is expected to match "HF.co/Org/M-GGUF:Q4_K_M", while plain "llama3" is
        // expected not to match "llama3:8b".
        QVERIFY(fixture.control.hasModel("org/m-gguf", ollama));
        QVERIFY(!fixture.control.hasModel("llama3", ollama));
        const Engine lm = ControlFixture::builtIn("lmstudio");
        writeFile(fixture.home() + "/Elsewhere/pub/m/x", "x");
        // The folder exists only under Elsewhere, which LM Studio does not yet point to, so the
        // model is not found.
        QVERIFY(!fixture.control.hasModel("pub/m", lm));
        writeFile(fixture.home() + "/.lmstudio/settings.json",
                  QByteArray::fromStdString(json{{"downloadsFolder", (fixture.home() + "/Elsewhere").toStdString()}}.dump()));
        // After downloadsFolder points to Elsewhere, the same folder makes the model count as
        // present.
        QVERIFY(fixture.control.hasModel("pub/m", lm));
        QVERIFY(!fixture.control.hasModel("pub/m", ControlFixture::builtIn("flux")));
    }

    void audioModelsArriveThroughPython()
    {
        ControlFixture fixture;
        FakeEngineServer hub;
        QVERIFY(hub.listen());
        qputenv("TESSRO_MODEL_HUB", hub.baseUrl().toUtf8());
        const CatalogModel omni = *CatalogModel::find("mlx-community/OmniVoice-bfloat16");
        QCoro::waitFor(fixture.control.installCatalogModel(omni));
        // Without the mlx-audio package in the Python environment, installation asks for mlx-audio
        // first.
        QCOMPARE(fixture.control.errors().value(omni.id), "Zuerst mlx-audio installieren.");
        // Under this system's own rule the service cannot come: what gives speech here instead.
        fixture.control.setPlatformRuleForTesting({});
        QCoro::waitFor(fixture.control.installCatalogModel(omni));
        QCOMPARE(fixture.control.errors().value(omni.id),
                 "Für Sprache gibt es hier noch keine Engine. Sprache kommt hier von einem Dienst oder einem anderen Rechner: "
                 "auf der Seite „Engines“ mit „Engine hinzufügen“ eintragen.");
        // A rule that accepts every engine kind restores normal installation.
        fixture.control.setPlatformRuleForTesting([](EngineKind) { return true; });

        // The Python environment, and a download that leaves the model's files.
        writeFile(DataFolder::python() + "/lib/python3.12/site-packages/mlx_audio/__init__.py", "");
        // The fake Python appends HF_HOME and HF_HUB_DISABLE_XET to the record. It exits early
        // when NO_FILES is set; otherwise it builds the snapshot folder from its third argument,
        // with / replaced by --, and writes config.json after a short pause.
        FakeTools::write(DataFolder::python() + "/bin/python", fixture.record,
                         "echo \"$HF_HOME $HF_HUB_DISABLE_XET\" >> '" + fixture.record.toUtf8() + "'\n"
                         "[ -n \"$NO_FILES\" ] && exit 0\n"
                         "d=\"$HF_HOME/hub/models--$(echo \"$3\" | sed 's|/|--|g')/snapshots/1\"\n"
                         "mkdir -p \"$d\"; sleep 0.1; echo '{}' > \"$d/config.json\"\n");
        // A listed size of 4000000 bytes gives the final text "… von 4 MB".
        hub.setAnswer("GET", "/api/models/" + omni.id.toUtf8(),
                      FakeEngineServer::Answer::json({{"siblings", {{{"rfilename", "config.json"}, {"size", 4000000}}}}}));
        ActivityLog log(fixture.control, omni.id);
        QCoro::waitFor(fixture.control.installCatalogModel(omni));
        QVERIFY(!fixture.control.errors().contains(omni.id));
        const QStringList calls = fixture.calls();
        // Two record lines: the Python invocation and the environment line it appended.
        QCOMPARE(calls.size(), 2);
        // The id travels as an argument, never inside the program.
        QCOMPARE(calls[0], "python -c import sys; from huggingface_hub import snapshot_download; "
                           "snapshot_download(sys.argv[1], max_workers=8) " + omni.id);
        // HF_HOME is models/hf, and HF_HUB_DISABLE_XET is 1.
        QCOMPARE(calls[1], DataFolder::models() + "/hf 1");
        QVERIFY(!log.texts.isEmpty());
        QVERIFY2(log.texts.last().endsWith(" von 4 MB"), qPrintable(log.texts.last()));

        // A download that ends without the files is no success.
        qputenv("NO_FILES", "1");
        // Removing the cache keeps the earlier download's files from counting as a success.
        QDir(DataFolder::models() + "/hf").removeRecursively();
        QCoro::waitFor(fixture.control.installCatalogModel(omni));
        // The call succeeds, but without files on disk installation reports OmniVoice as
        // incomplete after loading.
        QCOMPARE(fixture.control.errors().value(omni.id), "OmniVoice ist nach dem Laden unvollständig.");
        qunsetenv("NO_FILES");
        qunsetenv("TESSRO_MODEL_HUB");
    }

    void catalogueInstallNeedsAnEngineOfItsKind()
    {
        ControlFixture fixture;
        // Only a FLUX engine is registered, so no mlx-audio engine exists.
        Settings::saveEngines({ControlFixture::builtIn("flux")});
        const CatalogModel omni = *CatalogModel::find("mlx-community/OmniVoice-bfloat16");
        const QString refused = QStringLiteral("Keine Engine der Art „mlx-audio“ eingetragen – zuerst auf der Seite „Engines“ hinzufügen.");
        QCoro::waitFor(fixture.control.installCatalogModel(omni));
        QCOMPARE(fixture.control.errors().value(omni.id), refused);
        // Deletion is refused with the same message as installation.
        QCoro::waitFor(fixture.control.deleteCatalogModel(omni));
        QVERIFY(fixture.refreshed.isEmpty());  // no activity ran
        QCOMPARE(fixture.control.errors().value(omni.id), refused);
        // No activity entry is left for the model.
        QVERIFY(!fixture.control.activity().contains(omni.id));
    }
};

TESSRO_TEST_MAIN(TestEngineModels)
} // namespace tst_enginemodels
#include "tst_enginemodels.moc"
