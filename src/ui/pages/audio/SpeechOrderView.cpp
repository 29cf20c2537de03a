/*
 * Shows the "next version" panel of a speech order and binds its widgets to SpeechOrderModel's
 * recipe. buildRecipe creates the text and wish boxes and the options (engine and model, speech,
 * after), and hands the main and regenerate actions to the base. refreshRecipe marks each widget
 * as changed against the selected version, feeds the footer, and lets the voice follow a newly
 * chosen model. Edits go through recipeEditor into the model's recipe.
 */
#include "ui/pages/audio/SpeechOrderView.h"

#include "core/service/JobActions.h"
#include "ui/pages/audio/AudioMenus.h"
#include "ui/pages/audio/AudioVersionTexts.h"
#include "ui/pages/audio/LanguageMenu.h"
#include "ui/pages/audio/SpeechOrderModel.h"
#include "ui/pages/audio/SpeechSettings.h"
#include "ui/pages/audio/SpeedMenu.h"
#include "ui/pages/audio/VoiceMenu.h"
#include "ui/widgets/RecipeOptions.h"
#include "ui/widgets/RecipePanel.h"
#include "ui/widgets/RecipeRow.h"
#include "ui/widgets/RecipeSection.h"
#include "ui/widgets/RecipeTextBox.h"
#include "ui/widgets/ViewStyle.h"

#include <QLabel>
#include <QTimer>

using Recipe = SpeechOrderModel::Recipe;

SpeechOrderView::SpeechOrderView(const WindowPieces &pieces, const Order &order, QWidget *parent)
    : AudioOrderView(pieces, new SpeechOrderModel(pieces, order), Page::speech, new SpeechSettings(pieces), parent)
{
    setObjectName(QStringLiteral("speechOrderView"));
    // The model handed to the base is a SpeechOrderModel, so the static cast recovers its type; it
    // is stored before start() runs.
    m_model = static_cast<SpeechOrderModel *>(orderModel());
    start();
}

QString SpeechOrderView::detailsText(const Job &version) const { return AudioVersionTexts::audioSettingsText(version); }

void SpeechOrderView::buildRecipe()
{
    // The panel is built from the version selected now; its number labels the panel and the
    // regenerate text.
    const Job base = m_model->selectedVersion();
    const Recipe &recipe = m_model->recipe();
    const QString number = QString::number(base.version.value_or(1));
    auto *panel = nextVersionPanel(base.version.value_or(1));
    const auto edit = recipeEditor(m_model);

    // boundText ties the box to Recipe::text; the wish box below is tied to Recipe::wish in the
    // same way.
    m_text = boundText(m_model,
                       new RecipeTextBox(QStringLiteral("Gesprochener Text"), QString(), 5, 20, false, true, false, panel),
                       &Recipe::text);
    panel->addContent(m_text);
    m_wish = boundText(m_model,
                       new RecipeTextBox(QStringLiteral("Oder in Worten: Was soll anders werden?"),
                                         QStringLiteral("Etwa: freundlicher formulieren, kürzer …"), 3, 10, false, false,
                                         false, panel),
                       &Recipe::wish);
    panel->addContent(m_wish);

    m_options = new RecipeOptions(QStringLiteral("Optionen"), {}, false);
    // Engine and model from the chip are written in one edit, so the recipe never holds one
    // without the other from the same choice.
    m_options->addContent(whoSection(base, Occasion::speech, recipe.engine, recipe.model,
                                     [edit](const std::optional<QString> &engine, const std::optional<QString> &model) {
                                         edit([&](Recipe &r) {
                                             r.engine = engine;
                                             r.model = model;
                                         });
                                     }));
    m_options->addContent(speechSection(base, recipe));
    m_options->addContent(afterSection(base, recipe.replace, [edit](bool on) { edit([&](Recipe &r) { r.replace = on; }); }));
    panel->addContent(m_options);

    // The actions capture the model, not the view, and read the selected version at the press, not
    // at build time.
    SpeechOrderModel *model = m_model;
    // makeNextVersion's task is dropped; it finishes on its own even when the view is gone.
    setRecipe(
        panel, [model] { [[maybe_unused]] auto task = model->makeNextVersion(model->selectedVersion()); },
        [model] { model->regenerateVersion(model->selectedVersion()); },
        QStringLiteral("Derselbe Text wie Version ") + number
            + QStringLiteral(", noch einmal gesprochen – mit Stimme, Tempo, Sprache und Engine aus den Parametern."));
    refreshRecipe();
}

RecipeSection *SpeechOrderView::speechSection(const Job &base, const Recipe &recipe)
{
    const auto edit = recipeEditor(m_model);
    auto *speech = new RecipeSection(QStringLiteral("Sprache"));
    m_language = new LanguageMenu(recipe.language, false);
    connect(m_language, &LanguageMenu::languageChosen, this,
            [edit](const QString &code) { edit([&](Recipe &r) { r.language = code; }); });
    m_languageRow = new RecipeRow(QStringLiteral("Sprache"), false, m_language);
    speech->addContent(m_languageRow);
    // Voices are listed for the chosen model or, without one, the version's; m_voiceModel
    // remembers which, so refreshRecipe can notice a new one.
    m_voiceModel = recipe.model ? recipe.model : base.model;
    // A version without a role is treated as "speech-generate" for the offered voices.
    m_voice = new VoiceMenu(AudioMenus::voiceItems(AudioMenus::offeredVoices(m_voiceModel, base.role.value_or(
                                                                                             QStringLiteral("speech-generate"))),
                                                   recipe.voice),
                            recipe.voice, false);
    connect(m_voice, &VoiceMenu::voiceChosen, this, [edit](const QString &voice) { edit([&](Recipe &r) { r.voice = voice; }); });
    m_voiceRow = new RecipeRow(QStringLiteral("Stimme"), false, m_voice);
    speech->addContent(m_voiceRow);
    m_speed = new SpeedMenu(recipe.speed, false);
    connect(m_speed, &SpeedMenu::speedChosen, this, [edit](double speed) { edit([&](Recipe &r) { r.speed = speed; }); });
    m_speedRow = new RecipeRow(QStringLiteral("Tempo"), false, m_speed);
    speech->addContent(m_speedRow);
    return speech;
}

void SpeechOrderView::refreshRecipe()
{
    // Returns while footer() is null.
    if (!footer())
        return;
    const Drawing drawing(this);
    const Job base = m_model->selectedVersion();
    const Recipe &recipe = m_model->recipe();
    m_text->setChanged(SpeechOrderModel::textDiffers(recipe, base));
    m_wish->setChanged(!recipe.wish.trimmed().isEmpty());
    m_options->setSummary(SpeechOrderModel::optionsSummary(recipe, base));
    m_options->setChanged(SpeechOrderModel::optionsChanged(recipe, base));
    refreshShared(base, recipe.engine, recipe.model, recipe.replace);
    const bool language = recipe.language != SpeechOrderModel::versionLanguage(base);
    m_language->setLanguage(recipe.language);
    m_language->setChanged(language);
    m_languageRow->setChanged(language);
    // The voice follows a newly chosen model.
    const std::optional<QString> voiceModel = recipe.model ? recipe.model : base.model;
    const QString roleName = base.role.value_or(QStringLiteral("speech-generate"));
    const QStringList offered = AudioMenus::offeredVoices(voiceModel, roleName);
    // The voice is reconsidered only when the model changes. For example, if the recipe's model
    // goes from A to B and B does not offer the current voice, followModel returns another voice
    // and it is set after this drawing.
    if (voiceModel != m_voiceModel) {
        m_voiceModel = voiceModel;
        const QString voice = AudioMenus::followModel(offered, recipe.voice);
        if (voice != recipe.voice) {
            // After this drawing: the model's change draws again.
            QTimer::singleShot(0, m_model, [model = m_model, voice] {
                Recipe next = model->recipe();
                next.voice = voice;
                model->setRecipe(next);
            });
        }
    }
    const bool voice = recipe.voice != SpeechOrderModel::versionVoice(base);
    // Until the deferred update, the menu shows the new offered list with the current voice.
    m_voice->setVoices(AudioMenus::voiceItems(offered, recipe.voice), recipe.voice);
    m_voice->setChanged(voice);
    m_voiceRow->setChanged(voice);
    const bool speed = recipe.speed != SpeechOrderModel::versionSpeed(base);
    m_speed->setSpeed(recipe.speed);
    m_speed->setChanged(speed);
    m_speedRow->setChanged(speed);

    // The footer gets the change list, the version number, a busy text while the text model
    // rewrites, the main button's title and the enabled states of both buttons.
    refreshFooter({SpeechOrderModel::changes(recipe, base), base.version.value_or(1),
                   m_model->isWriting() ? std::optional<QString>(QStringLiteral("Der Text wird angepasst …"))
                                        : std::nullopt,
                   m_model->primaryTitle(base, recipe.replace), m_model->primaryEnabled(base),
                   m_model->regenerateEnabled(base)});
}
