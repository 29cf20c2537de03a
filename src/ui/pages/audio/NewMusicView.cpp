#include "ui/pages/audio/NewMusicView.h"

#include "core/service/JobStore.h"
#include "ui/pages/audio/AutoplayToggle.h"
#include "ui/pages/audio/LengthMenu.h"
#include "ui/pages/audio/MusicSettings.h"
#include "ui/pages/audio/NewMusicModel.h"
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
#include "ui/widgets/StepsMenu.h"
#include "ui/widgets/ViewStyle.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString preparingText = QStringLiteral("Die Beschreibung wird für das Musikmodell übertragen …");
const QList<qint64> stepChoices{8, 15, 20, 30, 40, 50, 60};

RecipeRow *row(const QString &label, QWidget *control)
{
    auto *line = new RecipeRow(label, false, control);
    line->setAccessibleName(label);
    return line;
}

} // namespace

NewMusicView::NewMusicView(JobStore *store, QWidget *parent)
    : QWidget(parent), m_store(store), m_model(new NewMusicModel(store, this)), m_screen(new GeneratorScreen(Page::music, this))
{
    setObjectName(QStringLiteral("newMusicView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_screen);
    m_screen->setStore(store);
    m_screen->setOrder(std::nullopt, std::nullopt, {});
    m_screen->setSettings(new MusicSettings(store));
    const auto &draft = m_model->draft();

    auto *center = new FormCenter(QStringLiteral("music-note"), m_model->idleText());
    m_stage = center->stage();
    m_problem = center->problem();
    m_discard = center->discard();
    connect(m_discard, &QPushButton::clicked, m_model, &NewMusicModel::discard);
    m_screen->setCenter(center);

    auto *recipe = new RecipePanel(QStringLiteral("Neuer Auftrag"), QString());
    m_caption = new RecipeTextBox(QStringLiteral("Was für Musik soll entstehen?"),
                                  QStringLiteral("Etwa: ruhige Klaviermusik für ein Wartezimmer"), 5, 14, false, false, false,
                                  recipe);
    m_caption->setText(draft.caption);
    connect(m_caption, &RecipeTextBox::textChanged, this, [this](const QString &text) {
        if (!m_refreshing)
            m_model->setCaption(text);
    });
    recipe->addContent(m_caption);
    m_lyrics = new RecipeTextBox(QStringLiteral("Liedtext"), QStringLiteral("leer lassen für instrumental – [verse] … [chorus] …"),
                                 4, 16, false, false, true, recipe);
    m_lyrics->setText(draft.lyrics);
    connect(m_lyrics, &RecipeTextBox::textChanged, this, [this](const QString &text) {
        if (!m_refreshing)
            m_model->setLyrics(text);
    });
    recipe->addContent(m_lyrics);

    m_options = new RecipeOptions(QStringLiteral("Optionen"), m_model->optionsSummary(), false);
    auto *who = new RecipeSection(QStringLiteral("Wer rechnet"));
    m_role = new RoleMenu({Occasion::music}, draft.roleName);
    m_role->setAccessibleName(QStringLiteral("Anlass"));
    connect(m_role, &RoleMenu::selectionChanged, this, [this](const QString &name) { m_model->setRoleName(name); });
    who->addContent(row(QStringLiteral("Anlass"), m_role));
    m_chip = new EngineModelChip(m_model->role(), Occasion::music);
    m_chip->setAccessibleName(QStringLiteral("Engine · Modell"));
    connect(m_chip, &EngineModelChip::choiceChanged, this,
            [this](const std::optional<QString> &engine, const std::optional<QString> &model) {
                if (!m_refreshing)
                    m_model->setEngineModel(engine, model);
            });
    who->addContent(row(QStringLiteral("Engine · Modell"), m_chip));
    m_options->addContent(who);
    auto *music = new RecipeSection(QStringLiteral("Musik"));
    m_length = new LengthMenu(draft.seconds, false);
    connect(m_length, &LengthMenu::secondsChosen, m_model, &NewMusicModel::setSeconds);
    music->addContent(row(QStringLiteral("Länge"), m_length));
    m_steps = new StepsMenu(draft.steps, stepChoices, false);
    m_steps->setAccessibleName(QStringLiteral("Schritte"));
    connect(m_steps, &StepsMenu::stepsChosen, m_model, &NewMusicModel::setSteps);
    music->addContent(row(QStringLiteral("Schritte"), m_steps));
    m_options->addContent(music);
    auto *after = new RecipeSection(QStringLiteral("Danach"));
    after->addContent(new AutoplayToggle);
    m_options->addContent(after);
    recipe->addContent(m_options);

    RecipeFooter::Inputs inputs;
    inputs.primaryTitle = QStringLiteral("Erstellen");
    inputs.primary = [this] { [[maybe_unused]] auto task = m_model->submit(); };
    m_footer = new RecipeFooter(inputs, recipe);
    recipe->setFooter(m_footer);
    m_screen->setRecipe(recipe);

    if (store)
        connect(store, &JobStore::jobsChanged, this, &NewMusicView::refresh);
    connect(m_model, &NewMusicModel::changed, this, &NewMusicView::refresh);
    refresh();
}

void NewMusicView::refresh()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    const auto &draft = m_model->draft();
    const bool preparing = m_model->isPreparing();
    m_stage->setText(preparing ? preparingText : m_model->idleText());
    m_problem->setProblem(m_model->problem());
    m_discard->setVisible(m_model->hasOrders());
    if (m_caption->text() != draft.caption)
        m_caption->setText(draft.caption);
    if (m_lyrics->text() != draft.lyrics)
        m_lyrics->setText(draft.lyrics);
    m_options->setSummary(m_model->optionsSummary());
    m_role->setSelection(draft.roleName);
    m_chip->setRole(m_model->role());
    m_chip->setChoice(m_model->engineChoice(), m_model->modelChoice());
    m_length->setSeconds(draft.seconds);
    m_steps->setSteps(draft.steps);
    RecipeFooter::Inputs inputs = m_footer->inputs();
    inputs.status = preparing ? std::optional<QString>(QStringLiteral("Die Beschreibung wird übertragen …")) : std::nullopt;
    inputs.busy = preparing;
    inputs.primaryEnabled = m_model->canSubmit();
    m_footer->setInputs(inputs);
    m_refreshing = false;
}
