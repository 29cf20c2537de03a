/*
 * Derives the install plan from measured hardware and the recommendation list. It walks the tiers
 * largest minimum first and takes the first one whose memory minimum the machine reaches and whose
 * own text model's need fits the usable memory; if none does, it takes the smallest tier. A chosen
 * text model then replaces the tier's model, but the parallel count and the image and music flags
 * stay the tier's. Image and music are granted only when the tier allows them and the usable
 * memory reaches each peak.
 */
#include "core/setup/SetupPlan.h"

namespace {

// A size measured for the model's repository wins over the listed one; the listed gb is used only
// when the hash has no entry for that repo.
double sizeOf(const RecommendationList::TextModel &model, const QHash<QString, double> &sizes)
{
    return sizes.value(model.repo, model.gb);
}

} // namespace

QString SetupPlan::tightMusicNote()
{
    return QStringLiteral(
        "Text und Musik zugleich passen nicht ganz in den Speicher – während ein Stück entsteht, wird es knapp.");
}

QString SetupPlan::noTiersNote() { return QStringLiteral("Die Empfehlungsliste nennt keine Stufen."); }

SetupPlan SetupPlan::derive(const Hardware &hardware, const RecommendationList &list,
                            const std::optional<QString> &chosenText, const QHash<QString, double> &sizes)
{
    const QList<RecommendationList::Tier> tiers = list.tiersLargestFirst();
    // Even with no model, need and fit are still computed, for a zero-size model at the default
    // parallel of 1.
    if (tiers.isEmpty()) {
        // Without tiers there is nothing to plan: no model (not even a chosen
        // one), one slot, no image or music work.
        SetupPlan plan;
        plan.note = noTiersNote();
        plan.textNeedGB = Fits::memoryNeed(0, plan.parallel);
        plan.textFit = Fits::assess(plan.parallel, hardware.freeDiskGB, hardware.usableGB, 0);
        return plan;
    }
    std::optional<RecommendationList::Tier> tier;
    for (const RecommendationList::Tier &candidate : tiers) {
        // Tiers are skipped if the machine lacks their memory minimum, if their text key is not in
        // the model list, or if their model at the tier's parallel count needs more than the
        // usable memory.
        if (candidate.minMemoryGB > hardware.memoryGB)
            continue;
        const auto model = RecommendationList::findTextModel(candidate.text, list.textModels);
        if (!model || Fits::memoryNeed(sizeOf(*model, sizes), candidate.parallel) > double(hardware.usableGB))
            continue;
        tier = candidate;
        break;
    }
    // No tier fits: the last one in largest-first order, the tier with the smallest minimum, is
    // taken.
    if (!tier && !tiers.isEmpty())
        tier = tiers.last();
    const RecommendationList::Tier chosenTier = tier.value_or(RecommendationList::Tier{});

    std::optional<RecommendationList::TextModel> model;
    bool isChoice = false;
    if (chosenText) {
        model = RecommendationList::findTextModel(*chosenText, list.textModels);
        // The plan counts as a choice only when the chosen key resolves and differs from the
        // tier's own model; an unknown chosen key falls back to the tier's model and is not a
        // choice.
        isChoice = model && model->key != chosenTier.text;
    }
    if (!model)
        model = RecommendationList::findTextModel(chosenTier.text, list.textModels);

    SetupPlan plan;
    plan.textModelGB = model ? sizeOf(*model, sizes) : 0;
    plan.parallel = chosenTier.parallel;
    plan.textNeedGB = Fits::memoryNeed(plan.textModelGB, plan.parallel);
    const double usable = double(hardware.usableGB);
    // Worked example: musicPeakGB 10, textNeedGB 20, usable 28 gives 30 > 28, so the tight-music
    // note replaces the tier's note, while music itself stays granted because 28 ≥ 10.
    plan.note = chosenTier.music && list.musicPeakGB + plan.textNeedGB > usable ? tightMusicNote() : chosenTier.note;
    plan.image = chosenTier.image && usable >= list.imagePeakGB;
    plan.music = chosenTier.music && usable >= list.musicPeakGB;
    plan.textFit = Fits::assess(plan.parallel, hardware.freeDiskGB, hardware.usableGB, plan.textModelGB);
    // Without a resolved model, key and label fall back to the tier's text string while the repo
    // stays empty.
    plan.textModel = model ? model->key : chosenTier.text;
    plan.textRepo = model ? model->repo : QString();
    plan.textModelLabel = model ? model->label : chosenTier.text;
    plan.isChoice = isChoice;
    return plan;
}
