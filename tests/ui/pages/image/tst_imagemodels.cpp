// The Image page's rules without widgets: formats and drafts, the engine and
// model chip, references and paste files, the result helpers, the new-image
// form, the order view with its follow-ups, and the viewer with its zoom.
#include "ImageFixture.h"
#include "core/config/ModelCatalog.h"
#include "core/platform/ClipboardFolder.h"
#include "core/platform/FileCopy.h"
#include "core/service/ImageFormat.h"
#include "core/service/ImageStyles.h"
#include "core/service/store/OrderTexts.h"
#include "ui/pages/image/ImageOrderModel.h"
#include "ui/pages/image/ImageViewerModel.h"
#include "ui/pages/image/NewImageModel.h"
#include "ui/widgets/ClipboardFiles.h"
#include "ui/widgets/EngineModelChip.h"
#include "ui/widgets/ImageCache.h"
#include "ui/widgets/ReferencesRow.h"
#include "ui/widgets/ResultFiles.h"
#include "ui/widgets/StepsMenu.h"

#include <QBuffer>
#include <QFile>
#include <QMimeData>
#include <QTest>

#include <sys/stat.h>
#include "TestPrograms.h"

namespace tst_imagemodels {

using Recipe = ImageOrderModel::Recipe;

namespace {

// Turns each id into its job's seed as decimal text, in the order given, so a whole batch compares
// against one list; a job without a seed shows as "0". findJob's result is dereferenced, so every
// id must belong to a job in the store.
QStringList seeds(const JobStore &store, const QList<QUuid> &ids)
{
    QStringList list;
    for (const QUuid &id : ids)
        list.append(QString::number(store.findJob(id)->seed.value_or(0)));
    return list;
}

// Builds an image job by hand rather than through the fixture, for order and row tests that need a
// chosen version, family and state: always 1024 × 1024 with 4 steps. Only a finished job gets a
// file URL, named after its version (version 2 gives /tmp/v2.png). That file is never written, so
// only helpers that read the URL, and not the picture, can use these jobs.
Job orderJob(const QString &prompt, qint64 number, const std::optional<QUuid> &family, Job::State state)
{
    Job j;
    j.prompt = prompt;
    j.kind = Job::Kind::image;
    j.version = number;
    j.family = family;
    j.width = 1024;
    j.height = 1024;
    j.steps = 4;
    j.state = state;
    if (state.kind == Job::State::Case::finished)
        j.fileURL = QUrl::fromLocalFile(QStringLiteral("/tmp/v%1.png").arg(number));
    return j;
}

// Serialises an image into memory in the given format, so a test can hand exact clipboard bytes to
// the code under test and later compare the written file byte for byte. If saving fails, the
// returned array stays empty.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

// Each private slot is one QtTest case, and a slot ending in _data supplies table rows to the slot
// of the same name, which reads them with QFETCH. Slots that build an ImageFixture get a fresh
// store, workspace and fake services each time, so no case sees another's jobs.
class TestImageModels : public QObject {
    Q_OBJECT

private slots:
    // ---- Formats, styles and the draft ----

    void formatMatch_data()
    {
        // The columns must be added in the same order that each newRow below streams its values,
        // or QFETCH reads the wrong column.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("title");
        QTest::newRow("square") << 1024 << 1024 << "Quadrat";
        QTest::newRow("small") << 512 << 512 << "Klein";
        QTest::newRow("landscape") << 1024 << 768 << "Quer 4:3";
        QTest::newRow("tall") << 768 << 1344 << "Hoch 9:16";
        QTest::newRow("phone portrait") << 704 << 1520 << "Handy Hochformat";
        QTest::newRow("phone landscape") << 1520 << 704 << "Handy Querformat";
        // Sizes that are no preset fall back to the bare "width × height" title; 1024 × 1000
        // matches a preset in one dimension only and still counts as no preset.
        QTest::newRow("no preset") << 1000 << 1000 << "1000 × 1000";
        QTest::newRow("half a preset") << 1024 << 1000 << "1024 × 1000";
        QTest::newRow("bare size") << 1000 << 700 << "1000 × 700";
    }
    void formatMatch()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, title);
        QCOMPARE(ImageFormats::title(width, height), title);
        // Ties preset detection to the title's form: match has a value exactly when the title has
        // no "×". For example 1000 × 700 gives "1000 × 700" and no match, while 1024 × 768 gives
        // "Quer 4:3" and a match.
        QCOMPARE(ImageFormats::match(width, height).has_value(), !title.contains(u'×'));
    }

    void formatsAndStyles()
    {
        // The exact label text puts the preset's name before its size, joined by " · ".
        QCOMPARE(ImageFormats::all().size(), 12);
        QCOMPARE(ImageFormats::label(ImageFormat::wide), QStringLiteral("Breit 16:9 · 1344 × 768"));
        QCOMPARE(ImageFormats::label(ImageFormat::a4Landscape), QStringLiteral("A4 Querformat · 1200 × 848"));
        QSet<QPair<qint64, qint64>> sizes;
        for (ImageFormat format : ImageFormats::all()) {
            // Every preset size is a multiple of 16 in both dimensions; for example A4 landscape
            // is 1200 = 75 × 16 by 848 = 53 × 16.
            QCOMPARE(ImageFormats::width(format) % 16, 0);
            QCOMPARE(ImageFormats::height(format) % 16, 0);
            sizes.insert({ImageFormats::width(format), ImageFormats::height(format)});
        }
        // The set drops duplicate sizes, so a count of 12 proves that no two of the 12 presets
        // share a width and height.
        QCOMPARE(sizes.size(), 12);
        QCOMPARE(ImageStyles::all().size(), 11);
        QCOMPARE(ImageStyles::phrase(QStringLiteral("Aquarell")), QStringLiteral("watercolor painting on paper, soft edges"));
        // "Frei" adds no phrase to the prompt, and a style that is not in the list gives an empty
        // phrase as well.
        QCOMPARE(ImageStyles::phrase(QStringLiteral("Frei")), QString());
        QCOMPARE(ImageStyles::phrase(QStringLiteral("Ölbild")), QString());
    }

    void draftSeeds()
    {
        // The fixture is needed for its store, because submitImage below turns drafts into queued
        // jobs.
        ImageFixture f;
        const JobDraft fresh, other;
        // Each default draft gets its own id, which later lets the form tell a fresh draft apart
        // from a submitted one.
        QVERIFY(fresh.id != other.id);
        QCOMPARE(fresh.role, QStringLiteral("image-generate"));
        QCOMPARE(fresh.style, QStringLiteral("Frei"));
        // Packs both sides into one number so that a single compare checks both: 1024 × 10000 +
        // 1024 = 10241024.
        QCOMPARE(fresh.width * 10000 + fresh.height, 1024 * 10000 + 1024);
        QVERIFY(!fresh.seed && !fresh.engine && !fresh.model && fresh.references.isEmpty());

        JobDraft seeded;
        seeded.prompt = QStringLiteral("x");
        seeded.seed = 7;
        seeded.count = 3;
        // submitImage returns an optional list of new job ids. With seed 7 and count 3, each job
        // takes the next seed in turn, giving 7, 8 and 9.
        const auto ids = f.store->submitImage(seeded);
        QVERIFY(ids);
        QCOMPARE(seeds(*f.store, *ids), QStringList({"7", "8", "9"}));
        JobDraft random = seeded;
        // Without a seed, every job in the batch gets one drawn below 2^32, so it fits in 32
        // unsigned bits.
        random.seed.reset();
        const auto more = f.store->submitImage(random);
        QVERIFY(more);
        for (const QUuid &id : *more)
            QVERIFY(f.store->findJob(id)->seed.value() < 4294967296ULL);
    }

    // ---- Engine and model chip ----

    void chipNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // The limit is 22 characters. One more and the name keeps its first 14 and its last 6
        // characters around an ellipsis, 21 in all: "abcdefghijklmn" + "…" + "rstuvw".
        QTest::newRow("22 characters stay") << "abcdefghijklmnopqrstuv" << "abcdefghijklmnopqrstuv";
        QTest::newRow("23 are cut") << "abcdefghijklmnopqrstuvw" << "abcdefghijklmn…rstuvw";
        // A catalogue label is shortened the same way, 14 characters at the front and 6 at the
        // back.
        QTest::newRow("catalogue label") << "FLUX.2 klein 4B (volle Genauigkeit)" << "FLUX.2 klein 4…gkeit)";
        // Counted and cut by user-perceived characters, never inside one.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        // 21 letters plus a family emoji built from several code points joined by zero-width
        // joiners are 22 user-perceived characters, so the name stays whole although it has many
        // more UTF-16 units.
        QTest::newRow("an emoji sequence is one character") << QString(21, u'a') + family << QString(21, u'a') + family;
        const QString accent = QStringLiteral("e\u0301");
        // 13 letters, an e with a combining accent (one character), 4 b's, the emoji and 5 c's
        // make 24 characters. The first 14 end with the accented e and the last 6 start with the
        // emoji, so only the b's drop and neither cluster is split.
        QTest::newRow("a combining mark stays with its letter")
            << QString(13, u'a') + accent + QString(4, u'b') + family + QString(5, u'c')
            << QString(13, u'a') + accent + QStringLiteral("…") + family + QString(5, u'c');
    }
    void chipNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(EngineModelChip::shortModelName(name), shown);
    }

    void chipLabels()
    {
        ImageFixture f;
        const std::optional<QString> none;
        const std::optional<QString> wolke = QStringLiteral("wolke"), bf16 = QStringLiteral("flux.2-klein-4b-bf16");
        // The label swaps the engine id for its name and the model id for its catalogue label,
        // shortened as in the chipNames rows, while the help text keeps the raw ids for exactness.
        QCOMPARE(EngineModelChip::label(wolke, bf16, std::nullopt, true), QStringLiteral("Wolke · FLUX.2 klein 4…gkeit)"));
        QCOMPARE(EngineModelChip::helpText(wolke, bf16), QStringLiteral("Wolke · flux.2-klein-4b-bf16"));
        // With neither engine nor model, the last argument chooses between the long label naming
        // both fields and the bare "wie Anlass".
        QCOMPARE(EngineModelChip::label(none, none, std::nullopt, true), QStringLiteral("Engine · Modell: wie Anlass"));
        QCOMPARE(EngineModelChip::label(none, none, std::nullopt, false), QStringLiteral("wie Anlass"));
        const EngineModelChip::Fallback base{QStringLiteral("wie Version 3"), QStringLiteral("flux"), QStringLiteral("flux.2-klein-4b")};
        // An engine without a model falls back to the given fallback's title, here the version the
        // order starts from.
        QCOMPARE(EngineModelChip::label(wolke, none, base, false), QStringLiteral("wie Version 3"));
        QCOMPARE(EngineModelChip::helpText(wolke, none),
                 QStringLiteral("Engine und Modell für diesen Auftrag – vorbelegt aus dem Anlass"));
        // The chip is tinted only when the first argument is false and an engine is chosen.
        QVERIFY(EngineModelChip::tinted(false, wolke));
        QVERIFY(!EngineModelChip::tinted(true, wolke));
        QVERIFY(!EngineModelChip::tinted(false, none));
    }

    // Two chips appearing together fetch each engine once; the menu names
    // the entries and which take references.
    void chipLoadsEachEngineOnce()
    {
        ImageFixture f;
        // Replaces the fixture's model list with one where the second entry carries no id, so only
        // bild-1 may appear in the menu.
        f.service.setAnswer("GET", "/v1/models",
                            FakeEngineServer::Answer::json({{"data",
                                                             {{{"id", "bild-1"},
                                                               {"architecture",
                                                                {{"input_modalities", {"text", "image"}},
                                                                 {"output_modalities", {"image"}}}}},
                                                              {{"object", "model"}}}}}));
        const Role role = Roles::defaultRole(Occasion::image);
        auto entries = [&] {
            QStringList lines;
            for (const auto &entry : EngineModelChip::entries(role, Occasion::image, std::nullopt, f.choices.image))
                lines.append(entry.text);
            return lines;
        };
        // Before any load the menu lists the occasion entry and the engine with a "wird geladen …"
        // placeholder for its models.
        QCOMPARE(entries(), QStringList({"Wie Anlass (noch keine Engine)",
                                         "Wolke – externer Anbieter", "wird geladen …"}));
        // Both loads start before either finishes; the single recorded request shows that the
        // second load waits on the first one's fetch instead of sending another.
        auto first = f.choices.image.load();
        auto second = f.choices.image.load();
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(second));
        QCOMPARE(f.service.requests().size(), 1);
        QCOMPARE(entries(), QStringList({"Wie Anlass (noch keine Engine)",
                                         "Wolke – externer Anbieter", "bild-1  ·  nimmt Vorlagen"}));
        const auto entry = f.choices.image.choice(QStringLiteral("wolke"), QStringLiteral("bild-1"));
        // bild-1 takes images because its input modalities include "image"; the service names no
        // maximum, so maxImages stays empty.
        QVERIFY(entry && entry->acceptsImages && !entry->maxImages);
        QCoro::waitFor(f.choices.image.load());
        // A third load after the list is known is answered from what was fetched, so the request
        // count stays at one.
        QCOMPARE(f.service.requests().size(), 1);  // never fetched again
    }

    // A FLUX engine offers the catalogue models whose folders are complete,
    // each taking up to three references.
    void fluxModelsFromTheDisk()
    {
        ImageFixture f;
        // Creates each folder that fluxFolders names for this model and fills it with an empty
        // config.json and model.safetensors; that is what the fetch below must accept as a
        // complete model.
        for (const QString &folder : CatalogModel::fluxFolders(QStringLiteral("flux.2-klein-4b-bf16"), true)) {
            QDir().mkpath(folder);
            QFile(folder + QStringLiteral("/config.json")).open(QIODevice::WriteOnly);
            QFile(folder + QStringLiteral("/model.safetensors")).open(QIODevice::WriteOnly);
        }
        // Engine::find must return an engine for "flux" here, since its result is dereferenced.
        // The expected entry reads as model id, takes references, up to 3.
        const QList<ModelChoice> list = QCoro::waitFor(ModelChoices::fetch(*Engine::find(QStringLiteral("flux")), Occasion::image));
        QCOMPARE(list, QList<ModelChoice>({{QStringLiteral("flux.2-klein-4b-bf16"), true, 3}}));
        // The same engine offers nothing for the speech occasion.
        QCOMPARE(QCoro::waitFor(ModelChoices::fetch(*Engine::find(QStringLiteral("flux")), Occasion::speech)), QList<ModelChoice>());
    }

    // ---- References, menus, paste ----

    void referencesNote_data()
    {
        QTest::addColumn<bool>("accepts");
        // -1 in the table stands for a model that names no maximum and becomes nullopt before the
        // calls.
        QTest::addColumn<int>("max");  // -1: none
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("over");
        QTest::newRow("room") << true << 3 << 0 << "bis zu 3 Vorlagen" << false;
        // Exactly the maximum is still within the limit; only 4 of 3 is over.
        QTest::newRow("full") << true << 3 << 3 << "bis zu 3 Vorlagen" << false;
        QTest::newRow("over") << true << 3 << 4 << "Höchstens 3 Vorlagen." << true;
        QTest::newRow("unknown, empty") << true << -1 << 0 << "Wie viele, sagt der Dienst nicht." << false;
        // With an unknown maximum and references already chosen, no note is shown.
        QTest::newRow("unknown, one") << true << -1 << 1 << "" << false;
        QTest::newRow("refused, empty") << false << -1 << 0 << "Dieses Modell nimmt keine Vorlagen." << false;
        // A model that refuses references warns about the ones kept, but isOverLimit stays false
        // because there is no maximum to exceed.
        QTest::newRow("refused, kept") << false << -1 << 2 << "Dieses Modell nimmt keine Vorlagen – sie würden abgelehnt."
                                       << false;
    }
    void referencesNote()
    {
        QFETCH(bool, accepts);
        QFETCH(int, max);
        QFETCH(int, count);
        QFETCH(QString, note);
        QFETCH(bool, over);
        const std::optional<qint64> maximum = max < 0 ? std::nullopt : std::optional<qint64>(max);
        QCOMPARE(ReferencesRow::note(accepts, maximum, count), note);
        QCOMPARE(ReferencesRow::isOverLimit(maximum, count), over);
    }

    void stepsItems()
    {
        const QList<qint64> options{1, 2, 3, 4, 6, 8, 12};
        // The current value is merged into the options: already present, the list is unchanged; 20
        // goes after 12, and 5 is placed between 4 and 6 so the menu stays sorted.
        QCOMPARE(StepsMenu::items(options, 4), options);
        QCOMPARE(StepsMenu::items(options, 20), QList<qint64>({1, 2, 3, 4, 6, 8, 12, 20}));
        QCOMPARE(StepsMenu::items(options, 5), QList<qint64>({1, 2, 3, 4, 5, 6, 8, 12}));
    }

    // Pasted data: "Eingefügt HH-mm-ss", " 2" and " 3" on a clash; PNG and JPEG
    // byte for byte, TIFF as JPEG; copied files win and only images pass.
    void pasteFiles()
    {
        ImageFixture f;
        // The clipboard folder is derived from XDG_RUNTIME_DIR, so pointing it at the fixture's
        // temporary folder keeps every write inside the test.
        qputenv("XDG_RUNTIME_DIR", f.files.filePath(QStringLiteral("run")).toUtf8());
        QDir().mkpath(f.files.filePath(QStringLiteral("run")));
        // A fixed time makes the names predictable: 14:03:07 becomes "14-03-07".
        const QTime at(14, 3, 7);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        const QByteArray png = encoded(image, "PNG");
        QMimeData data;
        data.setData(QStringLiteral("image/png"), png);
        QStringList names;
        // Three writes of the same data at the same second clash; the first keeps the bare name
        // and the others get " 2" and " 3".
        for (int i = 0; i < 3; ++i)
            names.append(QFileInfo(ClipboardFiles::writeImage(&data, at)->toLocalFile()).fileName());
        QCOMPARE(names, QStringList({"Eingefügt 14-03-07.png", "Eingefügt 14-03-07 2.png", "Eingefügt 14-03-07 3.png"}));
        QFile written(ClipboardFolder::path() + QStringLiteral("/Eingefügt 14-03-07.png"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        // PNG data is written unchanged, byte for byte.
        QCOMPARE(written.readAll(), png);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(ClipboardFolder::path()).constData(), &info), 0);
        // The folder is created for its owner only, mode 0700.
        QCOMPARE(info.st_mode & 0777, 0700u);

        QMimeData tiff;
        tiff.setData(QStringLiteral("image/tiff"), encoded(image, "TIFF"));
        // TIFF data is decoded and saved as JPEG; the name has no suffix because the .jpg does not
        // clash with the earlier .png files.
        const auto jpeg = ClipboardFiles::writeImage(&tiff, at);
        QVERIFY(jpeg);
        QCOMPARE(QFileInfo(jpeg->toLocalFile()).fileName(), QStringLiteral("Eingefügt 14-03-07.jpg"));
        QVERIFY(!QImage(jpeg->toLocalFile(), "JPEG").isNull());

        QMimeData broken;
        broken.setData(QStringLiteral("image/tiff"), QByteArray("no picture"));
        // Data that cannot be decoded as an image writes nothing and gives nullopt.
        QVERIFY(!ClipboardFiles::writeImage(&broken, at));

        const QString a = f.picture(QStringLiteral("a.png")), b = f.picture(QStringLiteral("b.jpg"));
        QFile textFile(f.files.filePath(QStringLiteral("notiz.txt")));
        QVERIFY(textFile.open(QIODevice::WriteOnly));
        QMimeData copied;
        copied.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(textFile.fileName()), QUrl::fromLocalFile(b)});
        copied.setData(QStringLiteral("image/png"), png);
        const int before = QDir(ClipboardFolder::path()).count();
        // When the clipboard holds file URLs they win over the PNG data: only the two image files
        // pass, in order, and the text file is dropped. The unchanged entry count proves that no
        // pasted file was written.
        QCOMPARE(ClipboardFiles::files(&copied, false, at), QList<QUrl>({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)}));
        QCOMPARE(int(QDir(ClipboardFolder::path()).count()), before);
        // Unsetting the variable keeps later cases from writing into this fixture's folder.
        qunsetenv("XDG_RUNTIME_DIR");
    }

    // The clipboard folder is never followed through a symbolic link.
    void clipboardFolderRefusesLink()
    {
        // The runtime folder's clipboard subfolder is made a symbolic link to another folder,
        // which the write below must refuse.
        ImageFixture f;
        const QString run = f.files.filePath(QStringLiteral("run"));
        QDir().mkpath(run);
        QDir().mkpath(f.files.filePath(QStringLiteral("elsewhere")));
        QVERIFY(QFile::link(f.files.filePath(QStringLiteral("elsewhere")), run + QStringLiteral("/Tessro-Zwischenablage")));
        qputenv("XDG_RUNTIME_DIR", run.toUtf8());
        QString error;
        QVERIFY(!ClipboardFolder::write("x", QStringLiteral("png"), QTime(1, 2, 3), &error));
        // The error names the reason, and the linked-to folder gets no file at all.
        QVERIFY2(error.contains(QStringLiteral("kein eigener Ordner")), qPrintable(error));
        QCOMPARE(QDir(f.files.filePath(QStringLiteral("elsewhere"))).entryList(QDir::Files), QStringList());
        qunsetenv("XDG_RUNTIME_DIR");
    }

    // ---- Result helpers ----

    void exportNames_data()
    {
        QTest::addColumn<QString>("prompt");
        // An empty file column means the job has no file URL; version 0 means the job has no
        // version.
        QTest::addColumn<QString>("file");  // empty: none
        QTest::addColumn<int>("version");   // 0: none
        QTest::addColumn<QString>("name");
        // Path and drive characters become hyphens, so ':' and '/' turn into '-' and the title is
        // safe as a file name.
        QTest::newRow("title made safe") << "Katze: Porträt/Studie" << "/x/v2.png" << 2
                                         << "Katze- Porträt-Studie – Version 2.png";
        // A blank title becomes "Bild", and a job without a version counts as version 1.
        QTest::newRow("blank title") << "   " << "/x/a.png" << 0 << "Bild – Version 1.png";
        // A file without an extension leaves the name ending in a bare dot.
        QTest::newRow("no extension") << "Baum" << "/x/datei" << 1 << "Baum – Version 1.";
        // Without a file the extension comes from the default format, png.
        QTest::newRow("no file: format") << "Baum" << "" << 3 << "Baum – Version 3.png";
        // 55 a's, 5 spaces and 10 b's are 70 characters. Cutting at 60 keeps the a's and spaces,
        // the trailing spaces are trimmed and an ellipsis marks the cut.
        QTest::newRow("cut after 60") << QString(QStringLiteral("a").repeated(55) + QStringLiteral("     ") + QStringLiteral("b").repeated(10))
                                      << "/x/a.png" << 1 << QString(QStringLiteral("a").repeated(55) + QStringLiteral("… – Version 1.png"));
        // A NUL character is removed outright, so "A", NUL, "B" becomes "AB".
        QTest::newRow("NUL") << QString(QStringLiteral("A") + QChar(0) + QStringLiteral("B")) << "/x/a.png" << 1
                             << "AB – Version 1.png";
    }
    void exportNames()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, file);
        QFETCH(int, version);
        QFETCH(QString, name);
        Job job;
        job.prompt = prompt;
        job.kind = Job::Kind::image;
        if (version)
            job.version = version;
        if (!file.isEmpty())
            job.fileURL = QUrl::fromLocalFile(file);
        const QString result = OrderTexts::exportFileName(job, {job});
        QCOMPARE(result, name);
        // Whatever the prompt, the name never contains a slash or a NUL.
        QVERIFY(!result.contains(u'/') && !result.contains(QChar(0)));
    }

    void elapsed_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // Below a minute the text shows tenths with a German decimal comma; 59.96 rounds to "60,0
        // s" and still uses the seconds form, because the switch goes by the duration and not by
        // the rounded text.
        QTest::newRow("7.42") << 7.42 << "7,4 s";
        QTest::newRow("59.94") << 59.94 << "59,9 s";
        QTest::newRow("59.96") << 59.96 << "60,0 s";
        // From 60 seconds on, whole seconds are padded to two digits after the minutes: 61.7 gives
        // 1 min 01 s and 125.7 gives 2 min 05 s, so fractions are dropped, not rounded.
        QTest::newRow("60") << 60.0 << "1 min 00 s";
        QTest::newRow("61.7") << 61.7 << "1 min 01 s";
        QTest::newRow("125.7") << 125.7 << "2 min 05 s";
    }
    void elapsed()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        const QDateTime start(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
        Job job;
        job.startedAt = start;
        // The finish time is the start plus the duration in milliseconds; 7.42 becomes 7420 ms.
        job.finishedAt = start.addMSecs(qint64(seconds * 1000));
        QCOMPARE(OrderTexts::elapsedText(job, start), text);
        // Without a start time there is no elapsed text at all.
        job.startedAt.reset();
        QCOMPARE(OrderTexts::elapsedText(job, start), QString());
    }

    // Saving onto the source does nothing; a failing copy keeps the old file.
    void saveCopy()
    {
        ImageFixture f;
        const QString source = f.picture(QStringLiteral("quelle.png"));
        const QByteArray original = [&] { QFile file(source); file.open(QIODevice::ReadOnly); return file.readAll(); }();
        // "./quelle.png" names the same file by another path; the copy reports same and leaves the
        // source byte for byte as it was.
        QCOMPARE(FileCopy::copyReplacing(source, f.files.filePath(QStringLiteral("./quelle.png"))).kind, FileCopy::Result::Case::same);
        QFile check(source);
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), original);

        const QString target = f.files.filePath(QStringLiteral("ziel.png"));
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        // A missing source fails with a message, and the existing target keeps its old content.
        const FileCopy::Result missing = FileCopy::copyReplacing(f.files.filePath(QStringLiteral("fehlt.png")), target);
        QCOMPARE(missing.kind, FileCopy::Result::Case::failed);
        QVERIFY(!missing.message.isEmpty());
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
        old.close();
        // A successful copy replaces the target's content with the source's.
        QVERIFY(FileCopy::copyReplacing(source, target).ok());
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), original);
        // Neither the failed nor the successful copy leaves a temporary or hidden file behind in
        // the folder.
        QCOMPARE(QDir(f.files.path()).entryList({QStringLiteral("*.tmp*"), QStringLiteral(".*")}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    // The save dialog's answer: a copy, nothing when cancelled or onto the
    // file itself, the store's message on a failure.
    void saveDialog()
    {
        ImageFixture f;
        const QString source = f.picture(QStringLiteral("quelle.png"));
        std::optional<QString> answer;
        QString suggested;
        // The save dialog is replaced by a function that records the suggested name and returns
        // the prepared answer; the first call returns nullopt, which stands for cancelling.
        ResultFiles::setSaveDialog([&](QWidget *, const QString &name, const QString &) {
            suggested = name;
            return answer;
        });
        // Cancelling copies nothing and sets no error.
        ResultFiles::saveFileCopy(QUrl::fromLocalFile(source), QStringLiteral("Baum – Version 1.png"), f.store.get());
        QCOMPARE(suggested, QStringLiteral("Baum – Version 1.png"));
        // Choosing the source itself as target is silently skipped: no error, and the picture
        // keeps its 64 × 48 size.
        answer = source;
        ResultFiles::saveFileCopy(QUrl::fromLocalFile(source), suggested, f.store.get());
        QVERIFY(!f.store->errorMessage());
        QVERIFY(QImage(source).size() == QSize(64, 48));
        // An ordinary target gets a full copy of the picture.
        answer = f.files.filePath(QStringLiteral("kopie.png"));
        ResultFiles::saveFileCopy(QUrl::fromLocalFile(source), suggested, f.store.get());
        QCOMPARE(QImage(*answer).size(), QSize(64, 48));
        QVERIFY(!f.store->errorMessage());
        // The folder "fehlt" does not exist, so the copy fails and the store's error message
        // starts with the save failure text.
        answer = f.files.filePath(QStringLiteral("fehlt/kopie.png"));
        ResultFiles::saveFileCopy(QUrl::fromLocalFile(source), suggested, f.store.get());
        QVERIFY(f.store->errorMessage().value_or(QString()).startsWith(QStringLiteral("Das Bild ließ sich nicht speichern: ")));
        // Restores the default dialog so later cases do not use this function.
        ResultFiles::setSaveDialog(nullptr);
    }

    // A version replaced under its file name is read anew; a removed file
    // still serves its last picture; a non-local URL gives nothing.
    void pictureCache()
    {
        ImageFixture f;
        // Clearing first keeps pictures cached by earlier cases out of this one.
        ImageCache::clear();
        const QString path = f.picture(QStringLiteral("version.png"), QSize(10, 10), Qt::red);
        const QUrl url = QUrl::fromLocalFile(path);
        QCOMPARE(ImageCache::image(url).pixelColor(0, 0), QColor(Qt::red));
        QImage replacement(20, 10, QImage::Format_RGB32);
        replacement.fill(Qt::green);
        QVERIFY(replacement.save(path + QStringLiteral(".new"), "PNG"));
        // rename replaces the file under the same path in one step; the next read shows green, so
        // the cache notices the new file instead of serving the red one.
        QVERIFY(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(), QFile::encodeName(path).constData()) == 0);
        QCOMPARE(ImageCache::image(url).pixelColor(0, 0), QColor(Qt::green));
        QVERIFY(QFile::remove(path));
        // After the file is removed, the last picture read, 20 × 10, is still served.
        QCOMPARE(ImageCache::image(url).size(), QSize(20, 10));
        // A URL that is not a local file gives a null image.
        QVERIFY(ImageCache::image(QUrl(QStringLiteral("https://example.org/a.png"))).isNull());
    }

    // ---- New-image form ----

    void formSummary_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("summary");
        // The shipped occasion's image program cannot exist here: its model is not named.
        QTest::newRow("fresh") << "Frei" << 1024 << 1024 << 1 << QStringList({"Quadrat", "4 Schritte"});
        QTest::newRow("style and three") << "Comic" << 1024 << 768 << 3
                                         << QStringList({"Comic", "Quer 4:3", "3 Bilder", "4 Schritte"});
        QTest::newRow("bare size") << "Frei" << 1000 << 700 << 2 << QStringList({"1000 × 700", "2 Bilder", "4 Schritte"});
    }
    void formSummary()
    {
        QFETCH(QString, style);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, count);
        QFETCH(QStringList, summary);
        ImageFixture f;
        JobDraft draft;
        draft.style = style;
        draft.width = width;
        draft.height = height;
        draft.count = count;
        // A model alone does not change the summary; only once an engine is set as well is the
        // model id put in front.
        QCOMPARE(NewImageModel::optionsSummary(draft), summary);
        draft.model = QStringLiteral("eigenes-modell");
        QCOMPARE(NewImageModel::optionsSummary(draft), summary);
        draft.engine = QStringLiteral("wolke");
        QCOMPARE(NewImageModel::optionsSummary(draft), QStringList{"eigenes-modell"} + summary);
    }

    // "Erstellen": the trimmed description goes to the text model, its
    // prompt to count jobs of one new order, the draft starts over and the
    // page shows the order.
    void formSubmits()
    {
        ImageFixture f;
        JobDraft draft;
        // The idea has surrounding whitespace so the test can check that the text model receives
        // the trimmed description.
        draft.idea = QStringLiteral("  Leuchtturm\n");
        draft.count = 3;
        draft.style = QStringLiteral("Aquarell");
        f.workspace.setImageDraft(draft);
        NewImageModel model(f.window());
        // canSubmit refuses when its second argument is true, and refuses an idea made only of
        // whitespace. The local draft changes after it was handed to the workspace, so submit
        // still uses the earlier idea.
        QVERIFY(NewImageModel::canSubmit(draft, false));
        QVERIFY(!NewImageModel::canSubmit(draft, true));
        draft.idea = QStringLiteral(" \n\t ");
        QVERIFY(!NewImageModel::canSubmit(draft, false));
        // submit waits for the text model before creating the jobs.
        QCoro::waitFor(model.submit());
        QCOMPARE(f.text->descriptions, QStringList({"Leuchtturm"}));
        QCOMPARE(f.text->styles, QStringList({"Aquarell"}));
        const QList<Order> orders = f.store->orders(Job::Kind::image);
        QCOMPARE(orders.size(), 1);
        QCOMPARE(orders.first().versions.size(), 3);
        for (const Job &job : orders.first().versions) {
            // Each of the three jobs gets the text model's answer as prompt and keeps the trimmed
            // description as its idea.
            QCOMPARE(job.prompt, f.text->answer);
            QCOMPARE(job.idea.value_or(QString()), QStringLiteral("Leuchtturm"));
        }
        // After submitting, the workspace holds a new empty draft with a new id.
        QCOMPARE(f.workspace.imageDraft().idea, QString());
        QVERIFY(f.workspace.imageDraft().id != draft.id);
        // The image page now shows the new order, and the order's selected version is its first
        // job, whose id the order shares.
        QCOMPARE(f.workspace.order().value(Page::image), orders.first().id);
        QCOMPARE(f.workspace.version().value(orders.first().id), orders.first().id);
        QVERIFY(!model.isWriting() && !model.problem());
    }

    // The text model fails while the box was emptied: the description as it
    // was at the press goes to the image model, with the notice.
    void formPromptFailsWhileBoxEmptied()
    {
        ImageFixture f;
        // The text model fails after 50 ms, and `during` empties the box while it waits, so the
        // failure path must rely on what was captured when submit started.
        f.text->fails = true;
        f.text->delayMs = 50;
        JobDraft draft;
        draft.idea = QStringLiteral(" Leuchtturm ");
        f.workspace.setImageDraft(draft);
        f.text->during = [&] {
            JobDraft emptied = f.workspace.imageDraft();
            emptied.idea.clear();
            f.workspace.setImageDraft(emptied);
        };
        NewImageModel model(f.window());
        QCoro::waitFor(model.submit());
        const QList<Order> orders = f.store->orders(Job::Kind::image);
        QCOMPARE(orders.size(), 1);
        // The trimmed description from the moment of the press becomes both the prompt and the
        // idea.
        QCOMPARE(orders.first().versions.first().prompt, QStringLiteral("Leuchtturm"));
        QCOMPARE(orders.first().versions.first().idea.value_or(QString()), QStringLiteral("Leuchtturm"));
        QCOMPARE(model.problem().value_or(QString()),
                 QStringLiteral("Das Textmodell war nicht erreichbar (") + FakeTextService::failure()
                     + QStringLiteral("). Die Beschreibung ging unverändert an das Bildmodell."));
    }

    // 29 waiting and two wanted: nothing queued, the draft stays.
    void formQueueFull()
    {
        ImageFixture f;
        QList<Job> waiting;
        // 29 queued jobs plus the 2 wanted would be 31, one more than the queue limit of 30 named
        // in the message.
        for (int i = 0; i < 29; ++i)
            waiting.append(f.job(QStringLiteral("w%1").arg(i)));
        for (Job &job : waiting)
            job.state = Job::State::queued();
        f.store->setJobs(waiting);
        JobDraft draft;
        draft.idea = QStringLiteral("Leuchtturm");
        draft.count = 2;
        f.workspace.setImageDraft(draft);
        NewImageModel model(f.window());
        QCoro::waitFor(model.submit());
        QCOMPARE(model.problem().value_or(QString()), QStringLiteral("Die Warteschlange ist voll (30)."));
        // Nothing is queued and the draft is left exactly as it was, so the user can try again.
        QCOMPARE(f.store->jobs().size(), 29);
        QCOMPARE(f.workspace.imageDraft(), draft);
        QVERIFY(!model.isWriting());
    }

    void formRoleAndDrop()
    {
        ImageFixture f;
        // Two extra roles for the image occasion: one asking for 8 steps and one naming no steps.
        Role eight = Roles::defaultRole(Occasion::image);
        eight.name = QStringLiteral("bild-acht");
        eight.id = QUuid::createUuid();
        eight.steps = 8;
        Role plain = Roles::defaultRole(Occasion::image);
        plain.name = QStringLiteral("bild-schlicht");
        plain.id = QUuid::createUuid();
        plain.steps.reset();
        QVERIFY(Settings::saveRoles(Settings::roles() + QList<Role>{eight, plain}));
        NewImageModel model(f.window());
        model.chooseRole(QStringLiteral("bild-acht"));
        QCOMPARE(f.workspace.imageDraft().steps, 8);
        model.chooseRole(QStringLiteral("bild-schlicht"));
        // Choosing a role without steps keeps the draft's previous 8 steps, while the draft now
        // names the new role.
        QCOMPARE(f.workspace.imageDraft().steps, 8);
        QCOMPARE(NewImageModel::role(f.workspace.imageDraft()).name, QStringLiteral("bild-schlicht"));

        const QUrl png = QUrl::fromLocalFile(f.picture(QStringLiteral("drop.png")));
        const QUrl text = QUrl::fromLocalFile(f.files.filePath(QStringLiteral("drop.txt")));
        QFile(text.toLocalFile()).open(QIODevice::WriteOnly);
        // Before the models are loaded, the role's model is not listed, so a drop is refused.
        QVERIFY(!model.addDroppedImages({text, png}));  // the role's model is not listed
        f.loadModels();
        JobDraft draft = f.workspace.imageDraft();
        draft.engine = QStringLiteral("wolke");
        draft.model = QStringLiteral("nur-text");
        f.workspace.setImageDraft(draft);
        // nur-text takes only text input, so references are refused.
        QVERIFY(!model.addDroppedImages({text, png}));
        draft.model = QStringLiteral("bild-1");
        f.workspace.setImageDraft(draft);
        // bild-1 takes images; only the PNG is added and the text file is skipped.
        QVERIFY(model.addDroppedImages({text, png}));
        QCOMPARE(f.workspace.imageDraft().references, QList<QUrl>({png}));
        // discard clears the draft, references included.
        model.discard();
        QCOMPARE(f.workspace.imageDraft().references, QList<QUrl>());
    }

    // ---- Order view ----

    void modelLabels()
    {
        ImageFixture f;
        Job job;
        // A job without engine or model gets the default model's label.
        QCOMPARE(ImageOrderModel::modelLabel(job), QStringLiteral("FLUX.2 klein 4B (8 Bit)"));
        // The image program cannot exist here: a job of it names neither it nor its model.
        job.engine = QStringLiteral("flux");
        job.model = QStringLiteral("flux.2-klein-9b");
        // An engine with a model it has no label for gives an empty label, and the summary then
        // leaves the model out.
        QCOMPARE(ImageOrderModel::modelLabel(job), QString());
        QCOMPARE(ImageOrderModel::optionsSummary(Recipe(), job), (QStringList{"Quadrat", "4 Schritte"}));
        job.engine = QStringLiteral("wolke");
        job.model = QStringLiteral("bild-1");
        // An engine from the settings gives "engine name · model", puts the model first in the
        // summary and uses the cloud symbol.
        QCOMPARE(ImageOrderModel::modelLabel(job), QStringLiteral("Wolke · bild-1"));
        QCOMPARE(ImageOrderModel::optionsSummary(Recipe(), job), (QStringList{"bild-1", "Quadrat", "4 Schritte"}));
        QCOMPARE(ImageOrderModel::metaSymbol(job), QStringLiteral("cloud"));
        // An engine id that is no longer configured shows just the model and falls back to the cpu
        // symbol.
        job.engine = QStringLiteral("weg");
        QCOMPARE(ImageOrderModel::modelLabel(job), QStringLiteral("bild-1"));
        QCOMPARE(ImageOrderModel::metaSymbol(job), QStringLiteral("cpu"));
    }

    void details()
    {
        ImageFixture f;
        Job job;
        job.width = 1024;
        job.height = 768;
        job.steps = 4;
        job.style = QStringLiteral("Frei");
        // The style "Frei" and a missing seed are left out of the details.
        QCOMPARE(ImageOrderModel::detailsText(job), QStringLiteral("1024 × 768 · 4 Schritte"));
        job.references = QStringList({"/a.png"});
        job.style = QStringLiteral("Aquarell");
        job.seed = 7;
        // The order is references, style, size, steps and seed; one reference is singular
        // "Vorlage".
        QCOMPARE(ImageOrderModel::detailsText(job), QStringLiteral("1 Vorlage · Aquarell · 1024 × 768 · 4 Schritte · Startwert 7"));
        job.references = QStringList({"/a.png", "/b.png"});
        job.engine = QStringLiteral("wolke");
        // Two references are plural, and with the wolke engine set the steps are left out.
        QCOMPARE(ImageOrderModel::detailsText(job), QStringLiteral("2 Vorlagen · Aquarell · 1024 × 768 · Startwert 7"));
    }

    void rows()
    {
        ImageFixture f;
        const Job first = orderJob(QStringLiteral("Baum"), 1, std::nullopt, Job::State::finished());
        Job waiting = orderJob(QStringLiteral("Baum"), 2, first.id, Job::State::queued());
        waiting.style = QStringLiteral("Comic");
        Job failed = orderJob(QStringLiteral("Baum"), 3, first.id, Job::State::failed(QStringLiteral("kaputt")));
        // Order::make takes the family's root id and its jobs and returns an optional; marking the
        // first job as regenerating should change its row.
        Order order = *Order::make(first.id, {first, waiting, failed});
        order.regenerating.insert(first.id);
        const QDateTime now = f.clock->now();
        const VersionRow a = ImageOrderModel::row(first, order, now);
        // A finished job being regenerated reads as running while still showing its thumbnail.
        QCOMPARE(a.state, QStringLiteral("wird neu generiert"));
        QVERIFY(a.isRunning && a.isImage && a.thumbnail);
        QCOMPARE(a.settings.value_or(QString()), QStringLiteral("Quadrat · 4 Schritte"));
        const VersionRow b = ImageOrderModel::row(waiting, order, now);
        // A queued job shows "wartet" both as meta and as state, with neither thumbnail nor
        // duration.
        QCOMPARE(b.meta + u'|' + b.state, QStringLiteral("wartet|wartet"));
        QVERIFY(b.isRunning && !b.thumbnail && !b.duration);
        QCOMPARE(b.settings.value_or(QString()), QStringLiteral("Comic · Quadrat · 4 Schritte"));
        const VersionRow c = ImageOrderModel::row(failed, order, now);
        QCOMPARE(c.state, QStringLiteral("gescheitert"));
        // A failed job marks its meta as an error and is not running.
        QVERIFY(c.metaIsError && !c.isRunning);
    }

    // The change list, the wish the origin records, the rewrite message.
    void changeList()
    {
        ImageFixture f;
        Job base = orderJob(QStringLiteral("a lighthouse"), 1, std::nullopt, Job::State::finished());
        base.model = QStringLiteral("flux.2-klein-4b");
        Recipe recipe;
        // The prompt differs from the base only by surrounding whitespace, so after trimming there
        // is nothing to list.
        recipe.prompt = QStringLiteral(" a lighthouse\n");
        recipe.width = 1024;
        recipe.height = 1024;
        QCOMPARE(ImageOrderModel::changes(recipe, base), QStringList());
        recipe.steps = 8;
        QCOMPARE(ImageOrderModel::changes(recipe, base), QStringList({"8 Schritte"}));
        // originWish joins the changes into the text the new version records as its wish.
        QCOMPARE(ImageOrderModel::originWish(recipe, ImageOrderModel::changes(recipe, base)), QStringLiteral("8 Schritte"));
        recipe.previousAsReference = false;
        recipe.replace = true;
        // Not using the previous picture as reference and replacing the version are not listed as
        // changes.
        QCOMPARE(ImageOrderModel::changes(recipe, base), QStringList({"8 Schritte"}));
        recipe.prompt = QStringLiteral("a tower");
        recipe.wish = QStringLiteral(" abends ");
        recipe.engine = QStringLiteral("flux");
        recipe.model = QStringLiteral("flux.2-klein-9b");
        recipe.style = QStringLiteral("Aquarell");
        recipe.width = 768;
        recipe.newSeed = true;
        const QStringList all = ImageOrderModel::changes(recipe, base);
        // Every kind of change in its fixed order: prompt, wish, model label, style, format name,
        // steps, new seed. 768 × 1024 is named by its preset "Hoch 3:4".
        QCOMPARE(all, QStringList({"Prompt", "Wunsch", "FLUX.2 klein 9B", "Stil Aquarell", "Hoch 3:4", "8 Schritte",
                                   "neuer Startwert"}));
        // The origin wish starts with the trimmed wish text and then lists the other changes,
        // leaving out the "Prompt" and "Wunsch" labels.
        QCOMPARE(ImageOrderModel::originWish(recipe, all),
                 QStringLiteral("abends, FLUX.2 klein 9B, Stil Aquarell, Hoch 3:4, 8 Schritte, neuer Startwert"));
        // Another engine with the same model as the base is not reported as a model change.
        recipe.model = QStringLiteral("flux.2-klein-4b");  // another engine, same model: nothing
        QVERIFY(!ImageOrderModel::changes(recipe, base).contains(QStringLiteral("FLUX.2 klein 4B (8 Bit)")));

        // The message gives the first description and later wishes, the previous prompt, the new
        // wish and the instruction to change nothing else, and ends with the style's phrase.
        QCOMPARE(ImageOrderModel::rewriteMessage({QStringLiteral("Leuchtturm"), QStringLiteral("mit Möwen")},
                                                 QStringLiteral("a lighthouse"), QStringLiteral("Im Stil: Aquarell"),
                                                 QStringLiteral("Aquarell")),
                 QStringLiteral("Ursprüngliche Beschreibung: Leuchtturm\nDanach gewünscht: mit Möwen\n\n"
                                "Bisheriger Prompt:\na lighthouse\n\nNeuer Änderungswunsch: Im Stil: Aquarell\n"
                                "Ändere nur, was der neue Wunsch verlangt. Motiv, Aufbau und alles Übrige bleiben – auch "
                                "was frühere Wünsche schon geändert haben, außer der neue Wunsch hebt es auf.\n"
                                "Stil: watercolor painting on paper, soft edges"));
        // With the style "Frei" the message has no style line.
        QVERIFY(!ImageOrderModel::rewriteMessage({}, QStringLiteral("p"), QStringLiteral("w"), QStringLiteral("Frei"))
                     .contains(QStringLiteral("Stil:")));

        Recipe styled;
        styled.prompt = base.prompt;
        styled.style = QStringLiteral("Aquarell");
        // A changed style with the prompt untouched becomes a rewrite wish; once the prompt is
        // edited by hand, there is no rewrite wish.
        QCOMPARE(ImageOrderModel::rewriteWish(styled, base).value_or(QString()), QStringLiteral("Im Stil: Aquarell"));
        styled.prompt = QStringLiteral("edited");
        QVERIFY(!ImageOrderModel::rewriteWish(styled, base));
    }

    void nextReferences()
    {
        ImageFixture f;
        Job base = orderJob(QStringLiteral("p"), 1, std::nullopt, Job::State::finished());
        base.references = QStringList({"/r/a.png", "/r/b.png"});
        Recipe recipe;
        // Four models: up to three references, only one, no stated maximum, and no references at
        // all.
        const ModelChoice three{QStringLiteral("m"), true, 3}, one{QStringLiteral("m"), true, 1},
            unknown{QStringLiteral("m"), true, std::nullopt}, refuses{QStringLiteral("m"), false, std::nullopt};
        // By default the previous result comes first, followed by the base's own references.
        const QList<QUrl> all{*base.fileURL, QUrl::fromLocalFile("/r/a.png"), QUrl::fromLocalFile("/r/b.png")};
        QCOMPARE(ImageOrderModel::references(recipe, base, three), all);
        QCOMPARE(ImageOrderModel::references(recipe, base, unknown), all);
        // A limit of one keeps only the previous result; a model that refuses references, or no
        // model, gets none.
        QCOMPARE(ImageOrderModel::references(recipe, base, one), QList<QUrl>({*base.fileURL}));
        QCOMPARE(ImageOrderModel::references(recipe, base, refuses), QList<QUrl>());
        QCOMPARE(ImageOrderModel::references(recipe, base, std::nullopt), QList<QUrl>());
        recipe.previousAsReference = false;
        // Without the previous picture, the base's references move up, and the limit of one keeps
        // the first of them.
        QCOMPARE(ImageOrderModel::references(recipe, base, one), QList<QUrl>({QUrl::fromLocalFile("/r/a.png")}));
    }

    // Only the steps changed: the prompt goes as it is, the origin says what changed.
    void followUpWithoutRewrite()
    {
        ImageFixture f;
        const Job first = f.finishedImage(QStringLiteral("a lighthouse"), 1);
        Job second = f.finishedImage(QStringLiteral("a lighthouse"), 2, first.id);
        f.store->setJobs({first, second});
        ImageOrderModel model(f.window(), *Order::make(first.id, f.store->familyJobs(first.id)));
        // A new order view selects the latest version, here version 2.
        QCOMPARE(model.selectedVersion().id, second.id);
        Recipe recipe = model.recipe();
        QCOMPARE(recipe.prompt, second.prompt);
        // The primary button stays disabled until the recipe differs from the selected version.
        QVERIFY(!model.primaryEnabled(second));
        recipe.steps = 8;
        model.setRecipe(recipe);
        // The next number continues after the highest version in the order, giving 3.
        QCOMPARE(model.primaryTitle(second), QStringLiteral("Version 3 erzeugen"));
        QVERIFY(model.primaryEnabled(second));
        QCoro::waitFor(model.makeNextVersion(second));
        // A change of steps alone needs no rewrite, so the text model is never asked.
        QCOMPARE(f.text->messages, QStringList());
        const Job made = f.store->jobs().last();
        QCOMPARE(made.version.value_or(0), 3);
        QCOMPARE(made.prompt, QStringLiteral("a lighthouse"));
        QCOMPARE(made.wish.value_or(QString()), QStringLiteral("8 Schritte"));
        QCOMPARE(made.steps, 8);
        // The new version keeps the base's seed 7 because the recipe asks for no new seed.
        QCOMPARE(made.seed.value_or(0), 7u);
        QCOMPARE(made.basedOn.value_or(QUuid()), second.id);
        // The workspace now points the order at the new version.
        QCOMPARE(f.workspace.version().value(first.id), made.id);
        QCOMPARE(model.recipe().steps, 4);  // the recipe starts over from the base

        // Regenerating creates another job marked as regenerated, with the version's prompt
        // unchanged.
        model.regenerate(second);
        const Job again = f.store->jobs().last();
        QVERIFY(again.regenerated.value_or(false));
        QCOMPARE(again.prompt, second.prompt);
    }

    // A wish is rewritten by the text model; while it writes, another version
    // is picked and the recipe preset from it: the job keeps the press's values.
    void followUpKeepsThePress()
    {
        ImageFixture f;
        const Job first = f.finishedImage(QStringLiteral("a lighthouse"), 1);
        Job second = f.finishedImage(QStringLiteral("a red lighthouse"), 2, first.id);
        second.steps = 12;
        second.wish = QStringLiteral("rot");
        second.basedOn = first.id;
        Job firstWithIdea = first;
        firstWithIdea.idea = QStringLiteral("Leuchtturm");
        f.store->setJobs({firstWithIdea, second});
        ImageOrderModel model(f.window(), *Order::make(first.id, f.store->familyJobs(first.id)));
        Recipe recipe = model.recipe();
        recipe.wish = QStringLiteral("abends");
        recipe.steps = 8;
        recipe.replace = true;
        model.setRecipe(recipe);
        f.text->delayMs = 100;
        f.text->answer = QStringLiteral("a red lighthouse at dusk");
        // Runs while the text model waits: another version is selected and the order refreshed,
        // which presets the recipe from version 1.
        f.text->during = [&] {
            model.select(first.id);
            model.setOrder(*Order::make(first.id, f.store->familyJobs(first.id)));
        };
        QCoro::waitFor(model.makeNextVersion(second));
        // The rewrite is asked for with temperature 0.8.
        QCOMPARE(f.text->temperatures, QList<double>({0.8}));
        // The message starts with the first version's idea and the wish recorded on version 2.
        QVERIFY(f.text->messages.first().startsWith(QStringLiteral("Ursprüngliche Beschreibung: Leuchtturm\nDanach gewünscht: rot\n\n")));
        QVERIFY(f.text->messages.first().contains(QStringLiteral("Bisheriger Prompt:\na red lighthouse\n\nNeuer Änderungswunsch: abends")));
        const Job made = f.store->jobs().last();
        QCOMPARE(made.prompt, QStringLiteral("a red lighthouse at dusk"));
        QCOMPARE(made.basedOn.value_or(QUuid()), second.id);
        // With replace set, the new job replaces the version it is based on.
        QCOMPARE(made.replaces.value_or(QUuid()), second.id);
        QCOMPARE(made.steps, 8);
        // The recorded wish joins the new wish with the steps change.
        QCOMPARE(made.wish.value_or(QString()), QStringLiteral("abends, 8 Schritte"));
        // The version picked meanwhile keeps its own preset recipe.
        QCOMPARE(model.selectedVersion().id, first.id);
        // The recipe now reflects version 1, which was selected during the rewrite, and not the
        // values pressed for version 2.
        QCOMPARE(model.recipe().steps, 4);
        QCOMPARE(model.recipe().prompt, first.prompt);
    }

    void followUpFailures()
    {
        ImageFixture f;
        const Job first = f.finishedImage(QStringLiteral("a lighthouse"), 1);
        f.store->setJobs({first});
        ImageOrderModel model(f.window(), *Order::make(first.id, f.store->familyJobs(first.id)));
        Recipe recipe = model.recipe();
        recipe.wish = QStringLiteral("abends");
        model.setRecipe(recipe);
        f.text->fails = true;
        QCoro::waitFor(model.makeNextVersion(first));
        // A failed rewrite reports the error, keeps the wish in the recipe so it can be retried,
        // creates no job and ends the writing state.
        QCOMPARE(model.problem().value_or(QString()), QStringLiteral("Das Textmodell war nicht erreichbar: ") + FakeTextService::failure());
        QCOMPARE(model.recipe().wish, QStringLiteral("abends"));
        QCOMPARE(f.store->jobs().size(), 1);
        QVERIFY(!model.isWriting() && model.primaryEnabled(first));

        QList<Job> jobs{first};
        // 30 queued jobs plus the finished one fill the queue up to its limit of 30.
        for (int i = 0; i < 30; ++i) {
            Job waiting = f.job(QStringLiteral("w%1").arg(i));
            waiting.state = Job::State::queued();
            jobs.append(waiting);
        }
        f.store->setJobs(jobs);
        f.text->fails = false;
        QCoro::waitFor(model.makeNextVersion(first));
        QCOMPARE(model.problem().value_or(QString()), QStringLiteral("Die Warteschlange ist voll (30)."));
        // Regenerating is refused as well: the store still holds the 31 jobs.
        model.regenerate(first);
        QCOMPARE(f.store->jobs().size(), 31);
    }

    // ---- Viewer ----

    // Versions 1 finished, 2 failed, 3 finished: stepping skips 2, the
    // subtitle counts the finished ones.
    void viewerVersions()
    {
        ImageFixture f;
        const Job one = f.finishedImage(QStringLiteral("Baum im Wind"), 1);
        Job two = orderJob(QStringLiteral("Baum im Wind"), 2, one.id, Job::State::failed(QStringLiteral("x")));
        const Job three = f.finishedImage(QStringLiteral("Baum im Wind"), 3, one.id);
        f.store->setJobs({one, two, three});
        // The viewer lists only the finished versions of the family, so 1 and 3 but not the failed
        // 2.
        ImageViewerModel viewer(f.store.get(), one.id);
        QCOMPARE(viewer.versions().size(), 2);
        QCOMPARE(viewer.title(), QStringLiteral("Version 1"));
        QCOMPARE(viewer.subtitle(), QStringLiteral("Baum im Wind · 1024 × 768 · 1 von 2"));
        QVERIFY(!viewer.canStepBack() && viewer.canStepForward());
        // Stepping forward from version 1 skips the failed version 2.
        viewer.step(1);
        QCOMPARE(viewer.title(), QStringLiteral("Version 3"));
        QCOMPARE(viewer.subtitle(), QStringLiteral("Baum im Wind · 1024 × 768 · 2 von 2"));
        QVERIFY(viewer.canStepBack() && !viewer.canStepForward());
        // Stepping past the last version stays on it.
        viewer.step(1);
        QCOMPARE(viewer.title(), QStringLiteral("Version 3"));

        ImageViewerModel failed(f.store.get(), two.id);
        // A failed job is not among the viewer's versions, so there is no current index and no
        // stepping.
        QVERIFY(!failed.currentIndex() && !failed.canStepForward() && !failed.canStepBack());
        f.store->setJobs({one});
        ImageViewerModel single(f.store.get(), one.id);
        QCOMPARE(single.subtitle(), QStringLiteral("Baum im Wind · 1024 × 768"));
        // With the picture at hand, its own size (an engine may answer smaller than asked).
        QCOMPARE(single.subtitle(QSize(384, 384)), QStringLiteral("Baum im Wind · 384 × 384"));
        QVERIFY(!single.canStepBack() && !single.canStepForward());
        ImageViewerModel gone(f.store.get(), three.id);
        // A job no longer in the store gives neither a current job nor versions.
        QVERIFY(!gone.currentJob() && gone.versions().isEmpty());
    }

    void zoom()
    {
        // Fitting takes the smaller ratio of view to image: 1000/2048 = 0.488… and 800/2048 =
        // 0.390625. The percentage is rounded to whole numbers, so 12.5 % shows as 13 %.
        QCOMPARE(ImageZoom::fitting(QSizeF(1000, 800), QSizeF(2048, 2048)).value(), 0.390625);
        QCOMPARE(ImageZoom::percentText(0.390625), QStringLiteral("39 %"));
        QCOMPARE(ImageZoom::percentText(1.0), QStringLiteral("100 %"));
        QCOMPARE(ImageZoom::percentText(0.125), QStringLiteral("13 %"));
        // 1000/250 and 800/200 are both 4, so the fit is 4.
        double m = ImageZoom::fitting(QSizeF(1000, 800), QSizeF(250, 200)).value();
        QCOMPARE(m, 4.0);
        QList<double> steps;
        for (int i = 0; i < 3; ++i)
            steps.append(m = ImageZoom::zoomedIn(m));
        // Each zoom-in multiplies by 1.25: 4 gives 5, 6.25 and 7.8125.
        QCOMPARE(steps, QList<double>({5.0, 6.25, 7.8125}));
        // Zooming in is capped at 16: 15.2587890625 × 1.25 ≈ 19.07 becomes 16, and 16 stays 16.
        QCOMPARE(ImageZoom::zoomedIn(15.2587890625), 16.0);
        QCOMPARE(ImageZoom::zoomedIn(16.0), 16.0);
        // Zooming out divides by 1.25 with a floor of 0.05: 1.0 gives 0.8, and 0.06 gives 0.048,
        // raised to 0.05.
        QCOMPARE(ImageZoom::zoomedOut(0.06), 0.05);
        QCOMPARE(ImageZoom::zoomedOut(1.0), 0.8);
        // Fitting uses the same bounds: 1000/100000 = 0.01 is raised to 0.05 and 80 for a 10 × 10
        // image is lowered to 16.
        QCOMPARE(ImageZoom::fitting(QSizeF(1000, 800), QSizeF(100000, 100000)).value(), 0.05);
        QCOMPARE(ImageZoom::fitting(QSizeF(1000, 800), QSizeF(10, 10)).value(), 16.0);
        // A view with zero width has no fitting scale.
        QVERIFY(!ImageZoom::fitting(QSizeF(0, 800), QSizeF(10, 10)));
    }
};

TESSRO_TEST_MAIN(TestImageModels)
} // namespace tst_imagemodels
#include "tst_imagemodels.moc"
