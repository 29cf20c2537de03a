/*
 * Holds the "next version" recipe of a speech order and turns it into follow-up jobs. The recipe
 * is preset from the selected version. The static helpers compare recipe and version to list the
 * changes, build the summary and decide the main button. makeNextVersion takes a snapshot of the
 * recipe, lets the text model rewrite the text when a wish is given, then picks model, engine and
 * language and queues the job. regenerateVersion queues the version's own text with the recipe's
 * parameters.
 */
#include "ui/pages/audio/SpeechOrderModel.h"

#include "core/config/AudioTexts.h"
#include "core/config/SpeechLanguages.h"
#include "ui/widgets/Workspace.h"
#include "core/service/JobActions.h"
#include "ui/pages/audio/AudioOrders.h"
#include "ui/pages/audio/AudioTextService.h"
#include "ui/pages/audio/AudioVersionTexts.h"
#include "ui/widgets/EngineModelChip.h"

SpeechOrderModel::SpeechOrderModel(const WindowPieces &pieces, const Order &order, QObject *parent)
    : AudioOrderModel(pieces, order, Page::speech, parent)
{
    // The recipe starts out from the selected version's values.
    presetNow(selectedVersion());
}

void SpeechOrderModel::setRecipe(const Recipe &recipe)
{
    // An equal recipe emits nothing, so a no-op edit redraws nothing.
    if (m_recipe == recipe)
        return;
    m_recipe = recipe;
    emit changed();
}

void SpeechOrderModel::presetFromVersion(const Job &version)
{
    // Starting from a default Recipe clears wish, engine, model and replace; only text, language,
    // voice and tempo come from the version.
    m_recipe = Recipe{};
    m_recipe.text = version.prompt;
    m_recipe.language = versionLanguage(version);
    m_recipe.voice = versionVoice(version);
    m_recipe.speed = versionSpeed(version);
    setProblem(std::nullopt);
}

bool SpeechOrderModel::textDiffers(const Recipe &recipe, const Job &version)
{
    // Whitespace at either end does not count as a change.
    return recipe.text.trimmed() != version.prompt.trimmed();
}

QStringList SpeechOrderModel::changes(const Recipe &recipe, const Job &version)
{
    QStringList list;
    if (textDiffers(recipe, version))
        list << QStringLiteral("Text");
    if (!recipe.wish.trimmed().isEmpty())
        list << QStringLiteral("Wunsch");
    // The model counts as a change only when an engine is chosen too and the model differs from
    // the version's.
    if (recipe.engine && recipe.model && recipe.model != version.model)
        list << EngineModelChip::modelName(*recipe.model);
    // Compared against the version's value with its "auto" default. A version without a language
    // and a recipe on "auto" add nothing; "de" adds "Sprache " plus that language's name.
    if (recipe.language != versionLanguage(version))
        list << QStringLiteral("Sprache ")
                    + (recipe.language == QLatin1String("auto") ? QStringLiteral("automatisch")
                                                                : languageName(recipe.language));
    if (recipe.voice != versionVoice(version))
        list << QStringLiteral("Stimme ") + recipe.voice;
    if (recipe.speed != versionSpeed(version))
        list << QStringLiteral("Tempo ") + tempoText(recipe.speed);
    return list;
}

QStringList SpeechOrderModel::optionsSummary(const Recipe &recipe, const Job &version)
{
    QStringList list{recipe.voice,
                     recipe.language == QLatin1String("auto") ? QStringLiteral("Sprache automatisch")
                                                              : languageName(recipe.language)};
    if (recipe.speed != 1.0)
        list << QStringLiteral("Tempo ") + tempoText(recipe.speed);
    if (recipe.replace)
        list << QStringLiteral("ersetzt Version ") + QString::number(version.version.value_or(1));
    return list;
}

bool SpeechOrderModel::optionsChanged(const Recipe &recipe, const Job &version)
{
    // Any chosen engine marks the options as changed, as does "replace".
    return recipe.engine || recipe.language != versionLanguage(version) || recipe.voice != versionVoice(version)
           || recipe.speed != versionSpeed(version) || recipe.replace;
}

QString SpeechOrderModel::nextModel(const Recipe &recipe, const Job &version)
{
    // Fallback chain: recipe, version, then the version's role.
    if (recipe.model)
        return *recipe.model;
    if (version.model)
        return *version.model;
    return AudioOrders::versionRole(version, Occasion::speech).model;
}

QString SpeechOrderModel::jobLanguage(AudioTextService &service, const Recipe &recipe, const Job &version, const QString &text)
{
    // Four cases. "auto" is detected from the text. An unchanged text keeps the chosen language. A
    // new text with the language still the version's is detected, so a text rewritten into English
    // off a "de" version gets the detected code. A language changed by hand is used as chosen.
    if (recipe.language == QLatin1String("auto"))
        return service.languageCode(text);
    if (text == version.prompt)
        return recipe.language;
    if (recipe.language == versionLanguage(version))
        return service.languageCode(text);
    return recipe.language;
}

bool SpeechOrderModel::primaryEnabled(const Job &version) const
{
    // Needs no rewrite in progress, at least one listed change, and canFollowUp for the version.
    return !isWriting() && !changes(m_recipe, version).isEmpty() && canFollowUp(version);
}

Job SpeechOrderModel::buildJob(const Recipe &recipe, const Job &version, const QString &text,
                               const QString &language) const
{
    // The role comes from the version, not the recipe; its name goes into the job.
    const Role role = AudioOrders::versionRole(version, Occasion::speech);
    Job job;
    job.prompt = text;
    job.kind = Job::Kind::speech;
    job.language = language;
    job.voice = recipe.voice;
    job.speed = recipe.speed;
    job.role = role.name;
    job.model = nextModel(recipe, version);
    job.engine = AudioOrders::followUpEngine(recipe.engine, version, *job.model, role);
    return job;
}

QCoro::Task<void> SpeechOrderModel::makeNextVersion(Job version)
{
    // Everything the new version is made of is taken now: a selection or an
    // edit while the text model writes changes nothing of it.
    const Recipe recipe = m_recipe;
    // The change list is taken before any rewrite, so the recorded wish names what the recipe
    // changed.
    const QStringList changeList = changes(recipe, version);
    QString text = recipe.text.trimmed();
    // An empty text box means the version's own text.
    if (text.isEmpty())
        text = version.prompt;
    const QString wish = recipe.wish.trimmed();
    setProblem(std::nullopt);
    // Guards against the model being gone after the co_await.
    const QPointer<AudioOrderModel> self(this);
    if (!wish.isEmpty()) {
        std::shared_ptr<AudioTextService> service = textService();
        // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
        std::function<QCoro::Task<QString>()> ask = [service, text, wish] { return service->reviseSpeechText(text, wish); };
        const std::optional<QString> answer = co_await rewrite(std::move(ask));
        // If the model is gone or the rewrite gave no answer, nothing is queued.
        if (!self || !answer)
            co_return;
        text = *answer;
    }
    // The language is resolved from the final text, after any rewrite, so a rewritten text is
    // detected anew.
    const Job job = buildJob(recipe, version, text, jobLanguage(*textService(), recipe, version, text));
    const std::optional<QUuid> id = queueVersion(job, version, recordedWish(wish, changeList), false, recipe.replace);
    if (id) {
        // On success the recipe is preset again from the version it was built on, and the
        // workspace shows the new version.
        presetNow(version);
        workspace().showNewVersion(*id, order().id, store());
    }
    setWriting(false);
}

void SpeechOrderModel::regenerateVersion(const Job &version)
{
    // Regeneration speaks the version's prompt: "auto" is detected from it, and any other recipe
    // language is used as it stands, without jobLanguage's cases.
    const QString language = m_recipe.language == QLatin1String("auto")
                                 ? textService()->languageCode(version.prompt)
                                 : m_recipe.language;
    const Job job = buildJob(m_recipe, version, version.prompt, language);
    // No wish is recorded for a regeneration.
    if (const std::optional<QUuid> id = queueVersion(job, version, std::nullopt, true, m_recipe.replace))
        workspace().showNewVersion(*id, order().id, store());
}
