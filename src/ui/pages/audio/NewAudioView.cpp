/*
 * Lays out the frame shared by the new-speech and new-music forms. A generator screen holds the
 * settings, a form center holds stage, problem line and discard button, and a recipe panel sits
 * beside them. The constructor builds this frame. addOptions, reached through the subclass's
 * finish, adds the option groups and footer and connects the store. refreshForm then pushes one
 * snapshot of the model into every shared widget.
 */
#include "ui/pages/audio/NewAudioView.h"

#include "core/service/JobActions.h"
#include "ui/pages/audio/AutoplayToggle.h"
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
#include "ui/widgets/RoleMenu.h"
#include "ui/widgets/Workspace.h"

#include <QPushButton>
#include <QVBoxLayout>

NewAudioView::NewAudioView(const WindowPieces &pieces, Page page, QWidget *settings, const QString &symbol,
                           const QString &idleText, QWidget *parent)
    : QWidget(parent), m_store(pieces.store), m_workspace(*pieces.workspace), m_control(pieces.control),
      m_choices(*pieces.modelChoices), m_screen(new GeneratorScreen(page, pieces, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_screen);
    // The screen starts without an order, since this form only composes new ones.
    m_screen->setOrder(std::nullopt, std::nullopt, {});
    m_screen->setSettings(settings);

    auto *center = new FormCenter(symbol, idleText);
    m_stage = center->stage();
    m_problem = center->problem();
    m_discard = center->discard();
    m_screen->setCenter(center);
    // The recipe panel reaches the screen only in addOptions, after the kind has added its boxes.
    m_recipe = new RecipePanel(QStringLiteral("Neuer Auftrag"), QString());
}

RecipeRow *NewAudioView::row(const QString &label, QWidget *control)
{
    auto *line = new RecipeRow(label, false, control);
    line->setAccessibleName(label);
    return line;
}

void NewAudioView::addOptions(Occasion occasion, const QString &roleName, const Role &role, const QStringList &summary,
                              RecipeSection *kindSection, std::function<void(const QString &)> roleChosen,
                              ChipChoice chipChosen, std::function<void()> submit)
{
    m_options = new RecipeOptions(QStringLiteral("Optionen"), summary, false);
    auto *who = new RecipeSection(QStringLiteral("Wer rechnet"));
    // The role menu offers only the form's own occasion.
    m_role = new RoleMenu({occasion}, roleName);
    m_role->setAccessibleName(QStringLiteral("Anlass"));
    connect(m_role, &RoleMenu::selectionChanged, this, std::move(roleChosen));
    who->addContent(row(QStringLiteral("Anlass"), m_role));
    m_chip = new EngineModelChip(m_choices, role, occasion);
    m_chip->setAccessibleName(QStringLiteral("Engine · Modell"));
    connect(m_chip, &EngineModelChip::choiceChanged, this,
            [this, chipChosen](const std::optional<QString> &engine, const std::optional<QString> &model) {
                // While the subclass sets m_refreshing, chip changes are not passed on. Pushing
                // the model's own choice into the chip therefore does not come back as a user
                // choice.
                if (!m_refreshing)
                    chipChosen(engine, model);
            });
    who->addContent(row(QStringLiteral("Engine · Modell"), m_chip));
    m_options->addContent(who);
    m_options->addContent(kindSection);
    auto *after = new RecipeSection(QStringLiteral("Danach"));
    after->addContent(new AutoplayToggle);
    m_options->addContent(after);
    m_recipe->addContent(m_options);

    RecipeFooter::Inputs inputs;
    inputs.primaryTitle = QStringLiteral("Erstellen");
    // submit becomes the footer's primary action. Status and enabled state are filled in later by
    // refreshForm.
    inputs.primary = std::move(submit);
    m_footer = new RecipeFooter(inputs, m_control, m_recipe);
    // A fix request from the footer asks the workspace to open the requested page.
    connect(m_footer, &RecipeFooter::fixRequested, &m_workspace, &Workspace::requestPage);
    m_recipe->setFooter(m_footer);
    m_screen->setRecipe(m_recipe);
    // Without a store, no job updates arrive and refresh runs only on model changes.
    if (m_store)
        connect(m_store, &JobSource::jobsChanged, this, &NewAudioView::refresh);
}

void NewAudioView::refreshForm(const QString &stageText, const std::optional<QString> &problem, bool hasOrders,
                               const QStringList &summary, const QString &roleName, const Role &role,
                               const std::optional<QString> &engine, const std::optional<QString> &model,
                               const std::optional<QString> &status, bool canSubmit)
{
    m_stage->setText(stageText);
    m_problem->setProblem(problem);
    m_discard->setVisible(hasOrders);
    m_options->setSummary(summary);
    m_role->setSelection(roleName);
    m_chip->setRole(role);
    m_chip->setChoice(engine, model);
    // Starts from the footer's current inputs, so the title and primary action from addOptions
    // stay. busy follows status: any status text means work is under way.
    RecipeFooter::Inputs inputs = m_footer->inputs();
    inputs.status = status;
    inputs.busy = status.has_value();
    inputs.primaryEnabled = canSubmit;
    m_footer->setInputs(inputs);
}
