/*
 * Holds the editable recipe for the next version of a music order and turns it into queued jobs.
 * The recipe is preset from a version and compared field by field with the selected version. Those
 * comparisons give the change list, the options summary and the state of the main button, and the
 * view reads the recipe again on `changed`. makeNextVersion takes a snapshot of the recipe, may
 * have the text service rewrite the caption from the wish, then builds and queues a job.
 * regenerateVersion reuses the version's own caption and lyrics with a fresh seed instead.
 */
#include "ui/pages/audio/MusicOrderModel.h"

#include "core/config/AudioTexts.h"
#include "ui/widgets/Workspace.h"
#include "core/service/JobActions.h"
#include "ui/pages/audio/AudioOrders.h"
#include "ui/pages/audio/AudioTextService.h"
#include "ui/pages/audio/AudioVersionTexts.h"
#include "ui/widgets/EngineModelChip.h"

MusicOrderModel::MusicOrderModel(const WindowPieces &pieces, const Order &order, QObject *parent)
    : AudioOrderModel(pieces, order, Page::music, parent)
{
    // Presets the recipe from the version that is selected when the model is built.
    presetNow(selectedVersion());
}

void MusicOrderModel::setRecipe(const Recipe &recipe)
{
    // Compares all nine fields through the defaulted operator==, so setting an identical recipe
    // emits no `changed` and the view does not refresh.
    if (m_recipe == recipe)
        return;
    m_recipe = recipe;
    emit changed();
}

void MusicOrderModel::presetFromVersion(const Job &version)
{
    // Starting from a default Recipe clears wish, engine, model, new seed and replace. Only
    // caption, lyrics, length and steps are copied from the version.
    m_recipe = Recipe{};
    m_recipe.caption = version.prompt;
    m_recipe.lyrics = version.lyrics.value_or(QString());
    m_recipe.seconds = versionSeconds(version);
    m_recipe.steps = version.steps;
    // Clears any problem notice left from an earlier attempt.
    setProblem(std::nullopt);
}

bool MusicOrderModel::captionDiffers(const Recipe &recipe, const Job &version)
{
    // Both sides are trimmed, so an edit of whitespace only, such as a trailing newline, is no
    // change.
    return recipe.caption.trimmed() != version.prompt.trimmed();
}

bool MusicOrderModel::lyricsDiffer(const Recipe &recipe, const Job &version)
{
    // A version without lyrics compares as empty text, so empty recipe lyrics against such a
    // version count as unchanged.
    return recipe.lyrics.trimmed() != version.lyrics.value_or(QString()).trimmed();
}

QStringList MusicOrderModel::changes(const Recipe &recipe, const Job &version)
{
    // Each entry names one difference for the footer, and an empty list disables the main button
    // in primaryEnabled. Example: seconds 90 against a version without requested length (taken as
    // 60), plus newSeed on, gives "Länge …" and "neuer Startwert".
    QStringList list;
    if (captionDiffers(recipe, version))
        list << QStringLiteral("Stilangabe");
    if (lyricsDiffer(recipe, version))
        list << QStringLiteral("Liedtext");
    if (!recipe.wish.trimmed().isEmpty())
        list << QStringLiteral("Wunsch");
    // A model counts only when an engine was picked as well and the model differs from the
    // version's. A model alone adds nothing.
    if (recipe.engine && recipe.model && recipe.model != version.model)
        list << EngineModelChip::modelName(*recipe.model);
    if (recipe.seconds != versionSeconds(version))
        list << QStringLiteral("Länge ") + AudioTexts::lengthText(recipe.seconds);
    if (recipe.steps != version.steps)
        list << QString::number(recipe.steps) + QStringLiteral(" Schritte");
    if (recipe.newSeed)
        list << QStringLiteral("neuer Startwert");
    return list;
}

// Precedence is the recipe's model, then the version's model, then the model of the version's
// music role.
QString MusicOrderModel::nextModel(const Recipe &recipe, const Job &version)
{
    if (recipe.model)
        return *recipe.model;
    if (version.model)
        return *version.model;
    return AudioOrders::versionRole(version, Occasion::music).model;
}

QStringList MusicOrderModel::optionsSummary(const Recipe &recipe, const Job &version)
{
    QStringList list;
    // The model of an engine that cannot exist here is nothing to name.
    const QString model = nextModel(recipe, version);
    // Checks the engine that followUpEngine would pick for the next job. When isNotHere reports it
    // for this system, the summary starts with the length instead of a model name.
    if (!EngineModelChip::isNotHere(
            AudioOrders::followUpEngine(recipe.engine, version, model, AudioOrders::versionRole(version, Occasion::music))))
        list << EngineModelChip::modelName(model);
    list << AudioTexts::lengthText(recipe.seconds) << QString::number(recipe.steps) + QStringLiteral(" Schritte");
    if (recipe.newSeed)
        list << QStringLiteral("neuer Startwert");
    // A version without a number is named as version 1, the same fallback the panel heading uses.
    if (recipe.replace)
        list << QStringLiteral("ersetzt Version ") + QString::number(version.version.value_or(1));
    return list;
}

bool MusicOrderModel::optionsChanged(const Recipe &recipe, const Job &version)
{
    // Unlike changes, any engine choice counts here, even one that keeps the same model. Caption,
    // lyrics and wish are not considered.
    return recipe.engine || recipe.seconds != versionSeconds(version) || recipe.steps != version.steps
           || recipe.newSeed || recipe.replace;
}

bool MusicOrderModel::primaryEnabled(const Job &version) const
{
    // Needs no caption rewrite running, at least one change, and the base's canFollowUp for this
    // version.
    return !isWriting() && !changes(m_recipe, version).isEmpty() && canFollowUp(version);
}

Job MusicOrderModel::buildJob(const Recipe &recipe, const Job &version, const QString &caption, const QString &lyrics,
                              quint64 seed) const
{
    const Role role = AudioOrders::versionRole(version, Occasion::music);
    Job job;
    job.prompt = caption;
    job.kind = Job::Kind::music;
    job.steps = recipe.steps;
    job.seed = seed;
    job.lyrics = lyrics;
    job.requestedSeconds = recipe.seconds;
    job.role = role.name;
    job.model = nextModel(recipe, version);
    job.engine = AudioOrders::followUpEngine(recipe.engine, version, *job.model, role);
    return job;
}

QCoro::Task<void> MusicOrderModel::makeNextVersion(Job version)
{
    // The recipe is taken now: lyrics, length and the rest stay those of the
    // press, so a caption written for an instrumental piece never goes out
    // with lyrics typed meanwhile.
    const Recipe recipe = m_recipe;
    const QStringList changeList = changes(recipe, version);
    // An empty or whitespace-only caption falls back to the version's prompt, which is used
    // untrimmed.
    QString caption = recipe.caption.trimmed();
    if (caption.isEmpty())
        caption = version.prompt;
    const QString wish = recipe.wish.trimmed();
    setProblem(std::nullopt);
    // The coroutine can resume after the model was destroyed during the rewrite. The check after
    // co_await then stops it from touching members.
    const QPointer<AudioOrderModel> self(this);
    // Only a non-empty wish sends the caption, the current lyrics and the order's earlier wishes
    // to the text service. Its answer replaces the caption. With no answer, or with the model
    // gone, nothing is queued.
    if (!wish.isEmpty()) {
        std::shared_ptr<AudioTextService> service = textService();
        const QStringList earlier = order().wishHistory(version);
        const QString lyrics = recipe.lyrics;
        // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
        std::function<QCoro::Task<QString>()> ask = [service, caption, wish, lyrics, earlier] {
            return service->reviseMusicCaption(caption, wish, lyrics, earlier);
        };
        const std::optional<QString> answer = co_await rewrite(std::move(ask));
        if (!self || !answer)
            co_return;
        caption = *answer;
    }
    // The version's seed is kept unless a new start value was asked for or the version has no
    // seed.
    const quint64 seed = recipe.newSeed || !version.seed ? AudioOrders::randomMusicSeed() : *version.seed;
    const Job job = buildJob(recipe, version, caption, recipe.lyrics, seed);
    const std::optional<QUuid> id
        = queueVersion(job, version, recordedWish(wish, changeList), false, recipe.replace);
    // On success the recipe is preset again from the base version and the new version is shown. A
    // failed queue leaves the recipe untouched.
    if (id) {
        presetNow(version);
        workspace().showNewVersion(*id, order().id, store());
    }
    setWriting(false);
}

void MusicOrderModel::regenerateVersion(const Job &version)
{
    // Caption and lyrics come from the version with a random seed. Steps, length, engine, model
    // and replace come from the current recipe, and no wish is recorded.
    const Job job = buildJob(m_recipe, version, version.prompt, version.lyrics.value_or(QString()),
                             AudioOrders::randomMusicSeed());
    if (const std::optional<QUuid> id = queueVersion(job, version, std::nullopt, true, m_recipe.replace))
        workspace().showNewVersion(*id, order().id, store());
}
