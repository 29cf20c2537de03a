// The fit rule at every bound, the lookup of a text model by key, the setup
// plan derived from a list, the measured figures of this computer and the
// German size text.
#include "core/config/ModelCatalog.h"
#include "core/setup/Fit.h"
#include "core/setup/GigabyteText.h"
#include "core/setup/Hardware.h"
#include "core/setup/SetupPlan.h"

#include <QtTest>
#include "TestPrograms.h"

namespace tst_modelfit {

using TextModel = RecommendationList::TextModel;
using Tier = RecommendationList::Tier;

namespace {

// Builds a text model whose label is the key in upper case and whose repo defaults to "owner/"
// plus the key, with an MIT licence, no vision and an empty note. plans() depends on this because
// it expects the plan's repo to be "owner/" + model and its label to be model.toUpper().
TextModel textModel(const QString &key, double gb, const QString &repo = {})
{
    return {key, key.toUpper(), repo.isEmpty() ? QStringLiteral("owner/") + key : repo, gb, QStringLiteral("MIT"),
            false, QString()};
}

// The brace order is memory, chip text, free disk, usable memory. The default disk of 500 is large
// enough that disk space never decides a plan row.
Hardware hardware(qint64 memory, qint64 usable, qint64 disk = 500)
{
    return {memory, QStringLiteral("Testprozessor"), disk, usable};
}

} // namespace

class TestModelFit : public QObject {
    Q_OBJECT
private slots:
    // Each row runs Fits::assess(parallel, disk, memory, size). The rows show that the checks go
    // tooBig first, then noDisk, then tight, then fits, and that a slot count below one counts as
    // one.
    void verdicts_data()
    {
        QTest::addColumn<qint64>("parallel");
        QTest::addColumn<qint64>("disk");
        QTest::addColumn<qint64>("memory");
        QTest::addColumn<double>("size");
        QTest::addColumn<Fit>("verdict");
        // Need of 8 GB with one slot: 1.15 × 8 + 1.5 = 10.7.
        QTest::newRow("need above memory") << qint64(1) << qint64(100) << qint64(10) << 8.0 << Fit::tooBig;
        // A need of 10.7 is within the 11 GB of memory but above 0.75 × 11 = 8.25, so the verdict
        // is tight.
        QTest::newRow("need above three quarters") << qint64(1) << qint64(100) << qint64(11) << 8.0 << Fit::tight;
        // 0.75 × 15 = 11.25 is at least the need of 10.7, so the model fits.
        QTest::newRow("need within three quarters") << qint64(1) << qint64(100) << qint64(15) << 8.0 << Fit::fits;
        // The disk needs at least the size plus 10: 8 + 10 = 18 passes, and 17 in the next row
        // fails.
        QTest::newRow("disk exactly size plus 10") << qint64(1) << qint64(18) << qint64(15) << 8.0 << Fit::fits;
        QTest::newRow("disk one short") << qint64(1) << qint64(17) << qint64(15) << 8.0 << Fit::noDisk;
        // 1.15 × 10 + 1.5 + 0.5 = 13.5 = 0.75 × 18.
        QTest::newRow("need equals three quarters") << qint64(3) << qint64(100) << qint64(18) << 10.0 << Fit::fits;
        // Two slots give 1.15 × 10 + 1.5 + 0.25 = 13.25, which is above 0.75 × 16 = 12, so the
        // verdict is tight.
        QTest::newRow("one extra slot tight") << qint64(2) << qint64(100) << qint64(16) << 10.0 << Fit::tight;
        // 1.15 × 2 + 1.5 = 3.8 exactly: a need equal to the memory is not too big.
        QTest::newRow("need equals memory") << qint64(1) << qint64(100) << qint64(4) << 2.0 << Fit::tight;
        // With 8 GB of memory the need of 10.7 is too big, and that verdict wins even though the
        // disk is empty.
        QTest::newRow("too big wins over disk") << qint64(1) << qint64(0) << qint64(8) << 8.0 << Fit::tooBig;
        // The disk of 5 is below 8 + 10, and the need of 10.7 would only be tight at 11 GB of
        // memory, so noDisk comes first.
        QTest::newRow("disk wins over tight") << qint64(1) << qint64(5) << qint64(11) << 8.0 << Fit::noDisk;
        // Zero slots are assessed as one, so this matches the tight row with 11 GB of memory.
        QTest::newRow("no slots as one") << qint64(0) << qint64(100) << qint64(11) << 8.0 << Fit::tight;
        // Minus five slots also count as one, so 15 GB of memory fits, as in the row with one
        // slot.
        QTest::newRow("negative slots as one") << qint64(-5) << qint64(100) << qint64(15) << 8.0 << Fit::fits;
    }

    // Both verdicts are compared through Fits::rawValue, so they are checked as their raw values.
    void verdicts()
    {
        QFETCH(qint64, parallel);
        QFETCH(qint64, disk);
        QFETCH(qint64, memory);
        QFETCH(double, size);
        QFETCH(Fit, verdict);
        QCOMPARE(Fits::rawValue(Fits::assess(parallel, disk, memory, size)), Fits::rawValue(verdict));
    }

    // The need is 1.15 × size + 1.5, plus 0.25 for each slot beyond the first.
    void memoryNeedAddsAQuarterPerExtraSlot()
    {
        QCOMPARE(Fits::memoryNeed(8, 1), 1.15 * 8 + 1.5);
        // 11.5 + 1.5 + 2 × 0.25 = 13.5.
        QCOMPARE(Fits::memoryNeed(10, 3), 13.5);
        // A negative slot count gives the same need as one slot.
        QCOMPARE(Fits::memoryNeed(10, -2), Fits::memoryNeed(10, 1));
    }

    // The list holds key "b" twice (2 GB, then 3 GB). The lookup must return the first entry and
    // must not ignore case or leading spaces.
    void findTextModelIsExactAndFirst()
    {
        const QList<TextModel> models{textModel("a", 1), textModel("b", 2), textModel("b", 3)};
        QCOMPARE(RecommendationList::findTextModel("b", models)->gb, 2.0);
        QVERIFY(!RecommendationList::findTextModel("B", models));
        QVERIFY(!RecommendationList::findTextModel(" b", models));
    }

    // The tiers are listed out of order (8, 64, 32, 16), so derive() has to pick the largest tier
    // whose minimum the machine's memory reaches. The usable memory then decides the fit. With two
    // slots, mid (5 GB) needs 1.15 × 5 + 1.75 = 7.5, which fits within 0.75 × 12 = 9.
    void plans_data()
    {
        QTest::addColumn<Hardware>("machine");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("measuredRepo");
        QTest::addColumn<double>("measured");
        QTest::addColumn<QString>("model");
        QTest::addColumn<qint64>("parallel");
        QTest::addColumn<bool>("image");
        QTest::addColumn<bool>("music");
        QTest::addColumn<bool>("choice");
        QTest::addColumn<QString>("fit");
        QTest::addColumn<bool>("warned");

        // Tiers 64 (large, music), 32 (medium, music), 16 (mid, image), 8 (small); see plans().
        QTest::newRow("16 GiB takes its own tier") << hardware(16, 12) << "" << "" << 0.0 << "mid" << qint64(2) << false
                                                   << false << false << "fits" << false;
        // With 9 GB usable, the need of 7.5 is above 6.75, so the plan stays on mid but is tight.
        QTest::newRow("tight on its own tier") << hardware(16, 9) << "" << "" << 0.0 << "mid" << qint64(2) << false
                                               << false << false << "tight" << false;
        // The need of 7.5 is above 5, so the plan drops to the 8 tier. Small then needs 1.15 × 1.8
        // + 1.5 = 3.57, which is within 3.75.
        QTest::newRow("16 GiB with too little usable memory falls to 8")
            << hardware(16, 5) << "" << "" << 0.0 << "small" << qint64(1) << false << false << false << "fits" << false;
        // 4 GiB is below every tier, yet the plan still names the smallest tier's model with the
        // verdict tooBig, since 3.57 is above 2.
        QTest::newRow("nothing fits: the smallest tier anyway")
            << hardware(4, 2) << "" << "" << 0.0 << "small" << qint64(1) << false << false << false << "tooBig" << false;
        // The measured 9 GB for owner/mid replaces the list's 5 GB: 1.15 × 9 + 1.75 = 12.1 is
        // above 12, so the plan falls to small.
        QTest::newRow("a measured size passes a tier over")
            << hardware(16, 12) << "" << "owner/mid" << 9.0 << "small" << qint64(1) << false << false << false << "fits"
            << false;
        // 40 GiB passes over the 64 tier and takes medium. The text need is 4.395, and the music
        // peak of 26 plus 4.395 is above the 30 usable, so the tight-music note is expected.
        QTest::newRow("music planned, text and music together tight")
            << hardware(40, 30) << "" << "" << 0.0 << "medium" << qint64(2) << true << true << false << "fits" << true;
        // 26 + (1.15 × 2.3 + 1.5 + 0.25) = 30.395: over 30, under 31.
        QTest::newRow("music planned, text and music together just fit")
            << hardware(40, 31) << "" << "" << 0.0 << "medium" << qint64(2) << true << true << false << "fits" << false;
        // The chosen small model keeps the 32 tier's two slots, image and music. 26 + 1.15 × 1.8 +
        // 1.75 = 29.82 stays within 30, so there is no warning.
        QTest::newRow("the chosen model keeps the tier")
            << hardware(40, 30) << "small" << "" << 0.0 << "small" << qint64(2) << true << true << true << "fits" << false;
        // A chosen key that is not in textModels is ignored: the tier's own model is used and
        // isChoice stays false.
        QTest::newRow("a chosen model missing from the list")
            << hardware(16, 12) << "gone" << "" << 0.0 << "mid" << qint64(2) << false << false << false << "fits" << false;
        QTest::newRow("choosing the tier's own model is no choice")
            << hardware(16, 12) << "mid" << "" << 0.0 << "mid" << qint64(2) << false << false << false << "fits" << false;
        // 80 GiB reaches the 64 tier, but that tier names "missing", which is not in textModels,
        // so derive() moves on to the 32 tier.
        QTest::newRow("a tier naming a missing model is passed over")
            << hardware(80, 60) << "" << "" << 0.0 << "medium" << qint64(2) << true << true << false << "fits" << false;
    }

    // The sizes hash maps a repo to a measured size in GB, and derive() uses that size in place of
    // the list's gb.
    void plans()
    {
        QFETCH(Hardware, machine);
        QFETCH(QString, chosen);
        QFETCH(QString, measuredRepo);
        QFETCH(double, measured);
        QFETCH(QString, model);
        QFETCH(qint64, parallel);
        QFETCH(bool, image);
        QFETCH(bool, music);
        QFETCH(bool, choice);
        QFETCH(QString, fit);
        QFETCH(bool, warned);

        RecommendationList list;
        list.updated = "2026-10-05";
        list.imagePeakGB = 13;
        list.musicPeakGB = 26;
        list.tiers = {Tier{8, "small", 1, false, false, "klein"}, Tier{64, "missing", 4, true, true, "groß"},
                      Tier{32, "medium", 2, true, true, "mittel"}, Tier{16, "mid", 2, true, false, "halb"}};
        list.textModels = {textModel("small", 1.8), textModel("mid", 5.0), textModel("medium", 2.3)};
        QHash<QString, double> sizes;
        if (!measuredRepo.isEmpty())
            sizes.insert(measuredRepo, measured);

        // An empty chosen column stands for no choice, so it becomes std::nullopt.
        const SetupPlan plan = SetupPlan::derive(
            machine, list, chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen), sizes);
        QCOMPARE(plan.textModel, model);
        QCOMPARE(plan.textRepo, "owner/" + model);
        QCOMPARE(plan.textModelLabel, model.toUpper());
        QCOMPARE(plan.parallel, parallel);
        QCOMPARE(plan.image, image);
        QCOMPARE(plan.music, music);
        QCOMPARE(plan.isChoice, choice);
        QCOMPARE(Fits::rawValue(plan.textFit), fit);
        QCOMPARE(plan.note == SetupPlan::tightMusicNote(), warned);
        // Whatever model is picked, the stored need must equal memoryNeed of that model's GB and
        // the plan's slot count.
        QCOMPARE(plan.textNeedGB, Fits::memoryNeed(plan.textModelGB, plan.parallel));
    }

    // The list's only tier has a minimum of 0 and names a model, but textModels is empty. The plan
    // still names that key, using it as the label, with an empty repo, 0 GB, and the tier's slot
    // count and note.
    void fallbackTierWithoutItsModel()
    {
        RecommendationList list;
        list.tiers = {Tier{0, "nirgends", 3, false, false, "Notiz"}};
        const SetupPlan plan = SetupPlan::derive(hardware(16, 12), list, std::nullopt, {});
        QCOMPARE(plan.textModel, QStringLiteral("nirgends"));
        QCOMPARE(plan.textModelLabel, QStringLiteral("nirgends"));
        QVERIFY(plan.textRepo.isEmpty());
        QCOMPARE(plan.textModelGB, 0.0);
        QCOMPARE(plan.parallel, qint64(3));
        QCOMPARE(plan.note, QStringLiteral("Notiz"));
    }

    // fromReadings takes meminfo text, cpuinfo text and free disk bytes. A missing MemTotal gives
    // 0 GB, a missing model name gives unknownChip, and a disk reading of -1 or under 1e9 bytes
    // gives 0.
    void hardwareFromProcTexts_data()
    {
        QTest::addColumn<QByteArray>("meminfo");
        QTest::addColumn<QByteArray>("cpuinfo");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<qint64>("memory");
        QTest::addColumn<qint64>("usable");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<qint64>("disk");

        // 16 GiB = 17.18e9 bytes: 75 % is 12.88e9, rounded down 12.
        QTest::newRow("16 GiB") << QByteArray("MemTotal:       16777216 kB\nMemFree: 1 kB\n")
                                << QByteArray("processor\t: 0\nmodel name\t: AMD Ryzen 7 7840U  w/ Radeon\n"
                                              "processor\t: 1\nmodel name\t: other\n")
                                << qint64(250999999999) << qint64(16) << qint64(12)
                                << QStringLiteral("AMD Ryzen 7 7840U w/ Radeon") << qint64(250);
        // 15.5 GiB rounds (halves away from zero) to 16.
        QTest::newRow("half rounds up") << QByteArray("MemTotal: 16252928 kB\n") << QByteArray("processor : 0\n")
                                        << qint64(-1) << qint64(16) << qint64(12) << Hardware::unknownChip()
                                        << qint64(0);
        QTest::newRow("nothing readable") << QByteArray() << QByteArray() << qint64(999999999) << qint64(0)
                                          << qint64(0) << Hardware::unknownChip() << qint64(0);
    }

    // QTEST compares each field with the column of the given name in the current row.
    void hardwareFromProcTexts()
    {
        QFETCH(QByteArray, meminfo);
        QFETCH(QByteArray, cpuinfo);
        QFETCH(qint64, available);
        const Hardware measured = Hardware::fromReadings(meminfo, cpuinfo, available);
        QTEST(measured.memoryGB, "memory");
        QTEST(measured.usableGB, "usable");
        QTEST(measured.chip, "chip");
        QTEST(measured.freeDiskGB, "disk");
    }

    // detect() reads the real machine, so only bounds can be checked: usable memory must be
    // positive and at most 1.08 times memoryGB.
    void thisComputerIsMeasured()
    {
        const Hardware here = Hardware::detect();
        QVERIFY(here.memoryGB > 0);
        QVERIFY(here.usableGB > 0 && here.usableGB <= here.memoryGB * 1.08);
        QVERIFY(!here.chip.isEmpty());
    }

    // The first argument is the number of decimal places. The text uses a comma for the decimals
    // and a dot between thousands, so 8.25 with one place becomes "8,3".
    void gigabyteTexts()
    {
        QCOMPARE(gigabyteText(1, 12.5), QStringLiteral("12,5 GB"));
        QCOMPARE(gigabyteText(0, 16), QStringLiteral("16 GB"));
        QCOMPARE(gigabyteText(1, 8.25), QStringLiteral("8,3 GB"));
        QCOMPARE(gigabyteText(1, 1234.5), QStringLiteral("1.234,5 GB"));
    }

    // With image and music set, the image model comes first and the music model last, around the
    // two models that are returned either way.
    void recommendedExtrasFollowThePlan()
    {
        auto ids = [](bool image, bool music) {
            QStringList out;
            for (const CatalogModel &m : CatalogModel::recommendedExtras(image, music))
                out << m.id;
            return out;
        };
        QCOMPARE(ids(false, false), (QStringList{"mlx-community/OmniVoice-bfloat16",
                                                 "mlx-community/whisper-large-v3-turbo-asr-fp16"}));
        QCOMPARE(ids(true, true),
                 (QStringList{"flux.2-klein-4b", "mlx-community/OmniVoice-bfloat16",
                              "mlx-community/whisper-large-v3-turbo-asr-fp16", "mlx-community/MiniMax-Music3-4bit"}));
    }
};


// Builds the test program's main function for the TestModelFit class.
TESSRO_TEST_GUILESS_MAIN(TestModelFit)
} // namespace tst_modelfit
#include "tst_modelfit.moc"
