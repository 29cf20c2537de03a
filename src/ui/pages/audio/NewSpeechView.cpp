#include "ui/pages/audio/NewSpeechView.h"

#include "core/service/JobStore.h"
#include "ui/pages/audio/AutoplayToggle.h"
#include "ui/pages/audio/LanguageMenu.h"
#include "ui/pages/audio/NewSpeechModel.h"
#include "ui/pages/audio/SpeechSettings.h"
#include "ui/pages/audio/SpeedMenu.h"
#include "ui/pages/audio/VoiceMenu.h"
#include "ui/widgets/EmptyStage.h"
#include "ui/widgets/EngineModelChip.h"
#include "ui/widgets/FormCenter.h"
#include "ui/widgets/GeneratorScreen.h"
#include "ui/widgets/ProblemLine.h"
#include "ui/widgets/RecipeFooter.h"
#include "ui/widgets/RecipeOptions.h"
#include "ui/widgets/RecipePanel.h"
#include "ui/widgets/RecipeRow.h"
#include "ui/widgets/RecipeSection.h"
#include "ui/widgets/RecipeTextBox.h"
#include "ui/widgets/RoleMenu.h"
#include "ui/widgets/ViewStyle.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace {

RecipeRow *speechRow(const QString &label, QWidget *control)
{
    auto *line = new RecipeRow(label, false, control);
    line->setAccessibleName(label);
    return line;
}

} // namespace

NewSpeechView::NewSpeechView(JobStore *store, QWidget *parent)
    : QWidget(parent), m_store(store), m_model(new NewSpeechModel(store, this)),
      m_screen(new GeneratorScreen(Page::speech, this))
{
    setObjectName(QStringLiteral("newSpeechView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_screen);
    m_screen->setStore(store);
    m_screen->setOrder(std::nullopt, std::nullopt, {});
    m_screen->setSettings(new SpeechSettings(store));
    const auto &draft = m_model->draft();

    auto *center = new FormCenter(QStringLiteral("soundwave"), m_model->idleText());
    m_stage = center->stage();
    m_problem = center->problem();
    m_discard = center->discard();
    connect(m_discard, &QPushButton::clicked, m_model, &NewSpeechModel::discard);
    m_screen->setCenter(center);

    auto *recipe = new RecipePanel(QStringLiteral("Neuer Auftrag"), QString());
    m_text = new RecipeTextBox(QStringLiteral("Was soll gesprochen werden?"),
                               QStringLiteral("Der Text, genau so, wie er vorgelesen wird"), 8, 24, false, false, false, recipe);
    m_text->setText(draft.text);
    connect(m_text, &RecipeTextBox::textChanged, this, [this](const QString &text) {
        if (!m_refreshing)
            m_model->setText(text);
    });
    recipe->addContent(m_text);

    m_options = new RecipeOptions(QStringLiteral("Optionen"), m_model->optionsSummary(), false);
    auto *who = new RecipeSection(QStringLiteral("Wer rechnet"));
    m_role = new RoleMenu({Occasion::speech}, draft.roleName);
    m_role->setAccessibleName(QStringLiteral("Anlass"));
    connect(m_role, &RoleMenu::selectionChanged, this, [this](const QString &name) { m_model->setRoleName(name); });
    who->addContent(speechRow(QStringLiteral("Anlass"), m_role));
    m_chip = new EngineModelChip(m_model->role(), Occasion::speech);
    m_chip->setAccessibleName(QStringLiteral("Engine · Modell"));
    connect(m_chip, &EngineModelChip::choiceChanged, this,
            [this](const std::optional<QString> &engine, const std::optional<QString> &model) {
                if (!m_refreshing)
                    m_model->setEngineModel(engine, model);
            });
    who->addContent(speechRow(QStringLiteral("Engine · Modell"), m_chip));
    m_options->addContent(who);

    auto *speech = new RecipeSection(QStringLiteral("Sprache"));
    m_language = new LanguageMenu(draft.language, false);
    connect(m_language, &LanguageMenu::languageChosen, m_model, &NewSpeechModel::setLanguage);
    speech->addContent(speechRow(QStringLiteral("Sprache"), m_language));
    m_voice = new VoiceMenu(m_model->voiceItems(), draft.voice, false);
    connect(m_voice, &VoiceMenu::voiceChosen, m_model, &NewSpeechModel::setVoice);
    speech->addContent(speechRow(QStringLiteral("Stimme"), m_voice));
    m_speed = new SpeedMenu(draft.speed, false);
    connect(m_speed, &SpeedMenu::speedChosen, m_model, &NewSpeechModel::setSpeed);
    speech->addContent(speechRow(QStringLiteral("Tempo"), m_speed));
    m_options->addContent(speech);
    auto *after = new RecipeSection(QStringLiteral("Danach"));
    after->addContent(new AutoplayToggle);
    m_options->addContent(after);
    recipe->addContent(m_options);

    RecipeFooter::Inputs inputs;
    inputs.primaryTitle = QStringLiteral("Erstellen");
    inputs.primary = [this] { m_model->submit(); };
    m_footer = new RecipeFooter(inputs, recipe);
    recipe->setFooter(m_footer);
    m_screen->setRecipe(recipe);

    if (store)
        connect(store, &JobStore::jobsChanged, this, &NewSpeechView::refresh);
    connect(m_model, &NewSpeechModel::changed, this, &NewSpeechView::refresh);
    refresh();
}

void NewSpeechView::refresh()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    const auto &draft = m_model->draft();
    m_problem->setProblem(m_model->problem());
    m_discard->setVisible(m_model->hasOrders());
    if (m_text->text() != draft.text)
        m_text->setText(draft.text);
    m_options->setSummary(m_model->optionsSummary());
    m_role->setSelection(draft.roleName);
    m_chip->setRole(m_model->role());
    m_chip->setChoice(m_model->engineChoice(), m_model->modelChoice());
    m_language->setLanguage(draft.language);
    m_voice->setVoices(m_model->voiceItems(), draft.voice);
    m_speed->setSpeed(draft.speed);
    RecipeFooter::Inputs inputs = m_footer->inputs();
    inputs.primaryEnabled = m_model->canSubmit();
    m_footer->setInputs(inputs);
    m_refreshing = false;
}
