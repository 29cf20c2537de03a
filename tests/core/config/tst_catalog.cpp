/*
 * Exercises the model catalog and the readiness checks built on it, with a fresh TestEnv for every
 * test so each file written lands in a throwaway tree. Each test builds an on-disk layout with
 * touch and completeModel. It then asks the catalog, an install helper or an Engine whether a
 * model is present or ready, usually checking the answer before and after one more file appears.
 * The two migration tests run migrateDefaultTextModel against a sibling models folder and check
 * what is moved, removed or kept.
 */
#include "TestEnv.h"
#include "core/config/Engine.h"
#include "core/config/ModelCatalog.h"
#include "core/config/Settings.h"
#include "core/engines/text/TextWorker.h"
#include "core/installs/MusicInstall.h"
#include "core/platform/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_catalog {

namespace {

// Creates the parent folders first, so callers can name a file at any depth. An existing file is
// overwritten with bytes. When executable is set, only the owner execute bit is added, which is
// what the program checks below need to see a runnable file.
void touch(const QString &path, const QByteArray &bytes = QByteArray(), bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

// Writes the smallest layout the completeness rule accepts: a config file and one weights file at
// the top level, as in the "config and weights" row of folderCompleteness_data.
void completeModel(const QString &folder)
{
    touch(folder + "/config.json", "{}");
    touch(folder + "/model.safetensors", "x");
}

// Only the kind varies. The id and name are both "e" and the address is empty, so isModelReady
// answers come from the kind and the files on disk alone.
Engine engine(EngineKind kind) { return Engine{"e", "e", kind, "", {}, {}, {}, {}, {}}; }

} // namespace

class TestCatalog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // init and cleanup run around every test function and every data row, so each one starts in a
    // new environment and cannot see files left by another.
    void init() { m_env = std::make_unique<TestEnv>(); }
    void cleanup() { m_env.reset(); }
    void table();
    void folderCompleteness_data();
    void folderCompleteness();
    void fluxFilesAndReadiness();
    void audioAndMusicFiles();
    void textEngineReadiness();
    void migrationMovesTheTextEncoderOnce();
    void migrationKeepsAFolderThatStillHoldsModels();

private:
    std::unique_ptr<TestEnv> m_env;
};

void TestCatalog::table()
{
    // Pins the catalog's size and order. find matches ids case-sensitively, the 4b entry is the
    // first one, and exactly one entry carries a voice list.
    QCOMPARE(CatalogModel::all().size(), 12);
    QCOMPARE(CatalogModel::find("flux.2-klein-4b"), std::optional<CatalogModel>(CatalogModel::all().first()));
    QCOMPARE(CatalogModel::find("FLUX.2-klein-4b"), std::nullopt);
    const auto tts = *CatalogModel::find("mlx-community/Qwen3-TTS-12Hz-1.7B-CustomVoice-8bit");
    QCOMPARE(tts.voices->size(), 9);
    QCOMPARE(tts.voices->first(), QStringLiteral("serena"));
    int withVoices = 0;
    for (const auto &m : CatalogModel::all())
        withVoices += m.voices.has_value();
    QCOMPARE(withVoices, 1);
    QCOMPARE(CatalogModel::all().last().note, QStringLiteral("Bessere Qualität, etwa 2× Echtzeit. Lizenz wie small."));
    // For the 9b id with the flag false, a single folder under Settings::modelFolder() is
    // returned. For the bf16 id with the flag true, three folders come back.
    QCOMPARE(CatalogModel::fluxFolders("flux.2-klein-9b", false),
             QStringList{Settings::modelFolder() + "/black-forest-labs/FLUX.2-klein-4B-klein4b-8bit"});
    QCOMPARE(CatalogModel::fluxFolders("flux.2-klein-4b-bf16", true).size(), 3);
}

void TestCatalog::folderCompleteness_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("complete");
    // Together the rows fix the rule. A config.json or model_index.json must sit at the top, and
    // some .safetensors file must sit at the top or exactly one folder down. Dot-named weights
    // still count, but a file two levels down does not.
    QTest::newRow("index and weights in a subfolder") << QStringList{"model_index.json", "transformer/a.safetensors"} << true;
    QTest::newRow("config and weights") << QStringList{"config.json", "b.safetensors"} << true;
    QTest::newRow("weights only") << QStringList{"b.safetensors"} << false;
    QTest::newRow("weights two levels down") << QStringList{"config.json", "a/b/c.safetensors"} << false;
    QTest::newRow("weights in a subfolder, no config") << QStringList{"transformer/a.safetensors", "readme.md"} << false;
    QTest::newRow("config only") << QStringList{"config.json"} << false;
    QTest::newRow("hidden weights count") << QStringList{"config.json", ".x.safetensors"} << true;
    QTest::newRow("empty") << QStringList{} << false;
}

void TestCatalog::folderCompleteness()
{
    QFETCH(QStringList, files);
    QFETCH(bool, complete);
    // Every row reuses the same folder name. Rows cannot see each other's files only because init
    // gives each row a fresh TestEnv.
    const QString folder = m_env->root() + "/model";
    QDir().mkpath(folder);
    for (const QString &f : files)
        touch(folder + '/' + f, "x");
    QCOMPARE(isModelFolderComplete(folder), complete);
}

void TestCatalog::fluxFilesAndReadiness()
{
    // Fills every folder that fluxFolders lists for the 4b id with the flag true, then expects the
    // catalog to report that model as downloaded.
    const auto klein = *CatalogModel::find("flux.2-klein-4b");
    const auto nine = *CatalogModel::find("flux.2-klein-9b");
    for (const QString &folder : CatalogModel::fluxFolders(klein.id, true))
        completeModel(folder);
    QVERIFY(CatalogModel::isDownloaded(klein));
    QVERIFY(!CatalogModel::isDownloaded(nine)); // not offered, whatever is on disk
    // downloaded(Occasion::image) lists only the 4b id, matching the two checks above.
    QCOMPARE(CatalogModel::downloaded(Occasion::image), QStringList{"flux.2-klein-4b"});

    QVERIFY(!engine(EngineKind::flux).isModelReady(klein.id)); // program missing
    // A shell stub at fluxExecutablePath with the owner execute bit satisfies the program check.
    // Readiness still needs a catalog id, so an unknown id stays not ready, while a cloud engine
    // accepts any id.
    touch(fluxExecutablePath(), "#!/bin/sh\n", true);
    QVERIFY(engine(EngineKind::flux).isModelReady(klein.id));
    QVERIFY(!engine(EngineKind::flux).isModelReady("unbekannt"));
    QVERIFY(engine(EngineKind::cloud).isModelReady("irgendwas"));
}

void TestCatalog::audioAndMusicFiles()
{
    const QString repo = "mlx-community/whisper-large-v3-turbo-asr-fp16";
    // The model is found through a cache-style snapshot folder whose name joins the repo parts
    // with double dashes. The empty snapshot folder does not count yet; a config.json inside it
    // does.
    const QString snapshot = DataFolder::models() + "/hf/hub/models--mlx-community--whisper-large-v3-turbo-asr-fp16/snapshots/abc";
    QDir().mkpath(snapshot);
    QCOMPARE(CatalogModel::downloaded(Occasion::transcription), QStringList{});
    touch(snapshot + "/config.json", "{}");
    QCOMPARE(CatalogModel::downloaded(Occasion::transcription), QStringList{repo});
    QVERIFY(!engine(EngineKind::mlxAudio).isModelReady(repo)); // no Python environment
    // A python file in the data folder plus an mlx_audio package folder make the audio engine
    // ready; neither of them is run.
    touch(DataFolder::python() + "/bin/python", "", true);
    QDir().mkpath(DataFolder::python() + "/lib/python3.12/site-packages/mlx_audio");
    QVERIFY(engine(EngineKind::mlxAudio).isModelReady(repo));

    // sa3-medium needs all three npz files. With only two present it is still not downloaded.
    const QString mlx = DataFolder::engines() + "/StableAudio3/optimized/mlx/models/mlx/";
    touch(mlx + "dit_medium_f16.npz");
    touch(mlx + "same_l_decoder_f32.npz");
    QVERIFY(!CatalogModel::isDownloaded(*CatalogModel::find("sa3-medium")));
    touch(mlx + "t5gemma_f16.npz");
    QCOMPARE(CatalogModel::downloaded(Occasion::music), QStringList{"sa3-medium"});

    const QString checkpoints = DataFolder::engines() + "/ACE-Step/checkpoints/";
    // Each checkpoint file starts with eight zero bytes followed by a short JSON text. The
    // embedding file first gets markup in that place, and the test expects isModelInstalled to
    // reject the named model until that file is rewritten in the JSON form. So the named model's
    // install status depends on the embedding file too.
    const QByteArray header = QByteArray(8, '\0') + "{\"a\":1}  ";
    for (const char *f : {"acestep-v15-turbo/model.safetensors", "acestep-5Hz-lm-1.7B/model.safetensors",
                          "vae/diffusion_pytorch_model.safetensors"})
        touch(checkpoints + f, header);
    touch(checkpoints + "Qwen3-Embedding-0.6B/model.safetensors", QByteArray(8, '\0') + "<html>   ");
    QVERIFY(!MusicInstall::isModelInstalled("acestep-v15-turbo"));
    touch(checkpoints + "Qwen3-Embedding-0.6B/model.safetensors", header);
    QVERIFY(MusicInstall::isModelInstalled("acestep-v15-turbo"));
    // Installed weights are not enough for this engine: it also needs the python file inside the
    // .venv under the ACE-Step engines folder.
    QVERIFY(!engine(EngineKind::aceStep).isModelReady("acestep-v15-turbo"));
    touch(DataFolder::engines() + "/ACE-Step/.venv/bin/python", "", true);
    QVERIFY(engine(EngineKind::aceStep).isModelReady("acestep-v15-turbo"));
}

void TestCatalog::textEngineReadiness()
{
    // Model names are the folder names, one or two levels below Text, that hold a config.json. The
    // owner level is dropped from the name, and dot folders are skipped.
    const QString models = DataFolder::models() + "/Text";
    touch(models + "/Plain/config.json", "{}");
    touch(models + "/owner/Nested/config.json", "{}");
    touch(models + "/.hidden/config.json", "{}");
    QStringList names = TextEngineInstall::installedModelNames();
    // Sorting here keeps the comparison independent of the order installedModelNames returns.
    names.sort();
    QCOMPARE(names, (QStringList{"Nested", "Plain"}));
    QVERIFY(!engine(EngineKind::tessroText).isModelReady("Plain")); // program missing
    // The program check looks for omlx in the text engine's .venv. After that, readiness accepts
    // the short name Nested but not the owner/Nested path.
    touch(DataFolder::engines() + "/Text/.venv/bin/omlx", "", true);
    QVERIFY(engine(EngineKind::tessroText).isModelReady("Nested"));
    QVERIFY(!engine(EngineKind::tessroText).isModelReady("owner/Nested"));
}

void TestCatalog::migrationMovesTheTextEncoderOnce()
{
    const QString models = Settings::modelFolder();
    // The older folder is the sibling named models next to Settings::modelFolder().
    const QString older = QFileInfo(models).dir().absolutePath() + "/models";
    completeModel(older + "/lmstudio-community/Qwen3-4B-MLX-8bit");
    // A stray .DS_Store does not keep the older folder alive; after the move the folder is deleted
    // entirely.
    touch(older + "/.DS_Store");
    touch(models + "/lmstudio-community/Qwen3-4B-MLX-8bit/partial.txt"); // an incomplete copy is replaced
    // A cache copy of the same model under the home folder is removed by the migration as well.
    const QString cache = QDir::homePath() + "/.cache/huggingface/hub/models--lmstudio-community--Qwen3-4B-MLX-8bit";
    touch(cache + "/blob");

    migrateDefaultTextModel();
    const QString target = models + "/lmstudio-community/Qwen3-4B-MLX-8bit";
    // The complete copy has replaced the partial one, and both the older folder and the cache copy
    // are gone.
    QVERIFY(isModelFolderComplete(target));
    QVERIFY(!QFileInfo::exists(target + "/partial.txt"));
    QVERIFY(!QFileInfo::exists(older));
    QVERIFY(!QFileInfo::exists(cache));
    migrateDefaultTextModel(); // nothing left to do
    QVERIFY(isModelFolderComplete(target));
}

void TestCatalog::migrationKeepsAFolderThatStillHoldsModels()
{
    const QString models = Settings::modelFolder();
    const QString older = QFileInfo(models).dir().absolutePath() + "/models";
    // Here the target already holds a complete copy, and the older folder also holds an unrelated
    // model, so the migration must leave the older folder in place.
    completeModel(models + "/lmstudio-community/Qwen3-4B-MLX-8bit");
    completeModel(older + "/lmstudio-community/Qwen3-4B-MLX-8bit");
    completeModel(older + "/other/model");
    migrateDefaultTextModel();
    // Both complete: nothing is moved, and the older folder still holds models.
    QVERIFY(isModelFolderComplete(older + "/lmstudio-community/Qwen3-4B-MLX-8bit"));
    QVERIFY(QFileInfo::exists(older + "/other/model/config.json"));
}

// The generated moc file is included at the end because TestCatalog, which uses Q_OBJECT, is
// declared in this source file rather than in a header.
TESSRO_TEST_GUILESS_MAIN(TestCatalog)
} // namespace tst_catalog
#include "tst_catalog.moc"
