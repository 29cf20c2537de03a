/*
 * Builds the Image page's new-order form inside a GeneratorScreen and keeps it in step with the
 * workspace's image draft. Every control edits the draft through edit, which reads the draft,
 * applies one change and writes it back. refresh pulls the whole draft back into every widget. It
 * runs on draft, job, model-state, model-list and settings changes. While refresh runs, the
 * m_refreshing flag makes edit ignore the signals that the widget setters fire, so showing the
 * draft never writes it back. Prompt writing and queueing belong to NewImageModel, and the view
 * only shows its isWriting and problem.
 */
#include "ui/pages/image/NewImageView.h"

#include "core/platform/UserDefaultsChanges.h"
#include "core/service/JobDraft.h"
#include "core/service/JobActions.h"
#include "ui/widgets/Workspace.h"
#include "ui/pages/image/NewImageModel.h"
#include "ui/widgets/EmptyStage.h"
#include "ui/widgets/EngineModelChip.h"
#include "ui/widgets/FormCenter.h"
#include "ui/widgets/GeneratorScreen.h"
#include "ui/widgets/ImageFormatMenu.h"
#include "ui/widgets/ImageSettings.h"
#include "ui/widgets/ImageStyleMenu.h"
#include "ui/widgets/OccasionReady.h"
#include "ui/widgets/ProblemLine.h"
#include "ui/widgets/RecipeFooter.h"
#include "ui/widgets/RecipeMenu.h"
#include "ui/widgets/RecipeOptions.h"
#include "ui/widgets/RecipePanel.h"
#include "ui/widgets/RecipeRow.h"
#include "ui/widgets/RecipeSection.h"
#include "ui/widgets/RecipeTextBox.h"
#include "ui/widgets/ReferencesRow.h"
#include "ui/widgets/RoleMenu.h"
#include "ui/widgets/StepsMenu.h"
#include "ui/widgets/SymbolLabel.h"
#include "ui/widgets/ViewStyle.h"

#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString idleText = QStringLiteral(
    "Beschreibe rechts bei den Parametern, was auf dem Bild zu sehen sein soll – gern auf Deutsch. Tessro schreibt daraus "
    "den englischen Prompt für das Bildmodell.");
const QString writingText = QStringLiteral("Der Prompt wird geschrieben – wartet auf das Textmodell …");
// The steps offered in the steps menu.
const QList<qint64> stepChoices{1, 2, 3, 4, 6, 8, 12};

// Wraps a control in a labelled recipe row whose accessible name is that label.
RecipeRow *row(const QString &label, QWidget *control)
{
    auto *line = new RecipeRow(label, false, control);
    line->setAccessibleName(label);
    return line;
}

} // namespace

NewImageView::NewImageView(const WindowPieces &pieces, QWidget *parent)
    : QWidget(parent), m_store(pieces.store), m_workspace(*pieces.workspace), m_choices(pieces.modelChoices->image),
      m_model(new NewImageModel(pieces, this)), m_screen(new GeneratorScreen(Page::image, pieces, this))
{
    JobActions *store = pieces.store;
    EngineControl *control = pieces.control;
    Workspace &workspace = *pieces.workspace;
    ModelChoiceLists &choices = *pieces.modelChoices;
    setObjectName(QStringLiteral("newImageView"));
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_screen);
    m_screen->setOrder(std::nullopt, std::nullopt, {});
    m_screen->setSettings(new ImageSettings(pieces));
    // Without a store the form starts from a default draft and every edit is dropped.
    const JobDraft draft = store ? m_workspace.imageDraft() : JobDraft();

    // The stage, the last problem and "Verwerfen".
    auto *center = new FormCenter(QStringLiteral("image"), idleText);
    m_stage = center->stage();
    m_problem = center->problem();
    m_discard = center->discard();
    // Discard goes straight to the model; the view refreshes from the draft and composing changes
    // that follow.
    connect(m_discard, &QPushButton::clicked, m_model, &NewImageModel::discard);
    m_screen->setCenter(center);

    // The recipe.
    auto *recipe = new RecipePanel(QStringLiteral("Neuer Auftrag"), QString());
    m_idea = new RecipeTextBox(QStringLiteral("Was soll auf dem Bild zu sehen sein?"),
                               QStringLiteral("Etwa: ein Leuchtturm im Morgennebel, Möwen über dem Wasser …"), 8, 20, false,
                               false, false, recipe);
    m_idea->takeFocusOnCompose(Page::image, workspace);
    m_idea->setText(draft.idea);
    connect(m_idea, &RecipeTextBox::textChanged, this, [this](const QString &text) {
        // Each keystroke writes the idea into the draft, which comes back through refresh.
        edit([&](JobDraft &d) { d.idea = text; });
    });
    recipe->addContent(m_idea);

    auto *references = new RecipeSection(QStringLiteral("Vorlagen"));
    m_references = new ReferencesRow(draft.references, false, std::nullopt);
    connect(m_references, &ReferencesRow::referencesChanged, this, [this](const QList<QUrl> &list) {
        edit([&](JobDraft &d) { d.references = list; });
    });
    references->addContent(m_references);
    recipe->addContent(references);

    m_options = new RecipeOptions(QStringLiteral("Optionen"), NewImageModel::optionsSummary(draft), false);
    auto *who = new RecipeSection(QStringLiteral("Wer rechnet"));
    m_role = new RoleMenu({Occasion::image}, draft.role);
    m_role->setAccessibleName(QStringLiteral("Anlass"));
    // Role choice goes through the model so a role's steps preset is applied together with the
    // name.
    connect(m_role, &RoleMenu::selectionChanged, this, [this](const QString &name) { m_model->chooseRole(name); });
    who->addContent(row(QStringLiteral("Anlass"), m_role));
    m_chip = new EngineModelChip(choices, NewImageModel::role(draft), Occasion::image);
    // Passes the draft's own engine and model, which may be empty; the chip also knows the role
    // for its fallback.
    m_chip->setChoice(draft.engine, draft.model);
    connect(m_chip, &EngineModelChip::choiceChanged, this,
            [this](const std::optional<QString> &engine, const std::optional<QString> &model) {
                edit([&](JobDraft &d) {
                    d.engine = engine;
                    d.model = model;
                });
            });
    who->addContent(row(QStringLiteral("Engine · Modell"), m_chip));
    m_options->addContent(who);

    auto *picture = new RecipeSection(QStringLiteral("Bild"));
    m_style = new ImageStyleMenu(draft.style, false);
    m_style->setAccessibleName(QStringLiteral("Stil"));
    connect(m_style, &ImageStyleMenu::styleChosen, this, [this](const QString &style) {
        edit([&](JobDraft &d) { d.style = style; });
    });
    picture->addContent(row(QStringLiteral("Stil"), m_style));
    m_format = new ImageFormatMenu(draft.width, draft.height, false);
    m_format->setAccessibleName(QStringLiteral("Format"));
    connect(m_format, &ImageFormatMenu::sizeChosen, this, [this](qint64 width, qint64 height) {
        edit([&](JobDraft &d) {
            d.width = width;
            d.height = height;
        });
    });
    picture->addContent(row(QStringLiteral("Format"), m_format));
    m_count = new RecipeMenu(QString::number(draft.count), false);
    m_count->setAccessibleName(QStringLiteral("Anzahl"));
    m_count->menu()->addSection(QStringLiteral("Anzahl"));
    // Count choices are 1 to 4; each action captures its count by value.
    for (qint64 count = 1; count <= 4; ++count) {
        QAction *action = m_count->menu()->addAction(QString::number(count));
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, count] { edit([&](JobDraft &d) { d.count = count; }); });
    }
    picture->addContent(row(QStringLiteral("Anzahl"), m_count));
    m_steps = new StepsMenu(draft.steps, stepChoices, false);
    m_steps->setAccessibleName(QStringLiteral("Schritte"));
    connect(m_steps, &StepsMenu::stepsChosen, this, [this](qint64 steps) { edit([&](JobDraft &d) { d.steps = steps; }); });
    picture->addContent(row(QStringLiteral("Schritte"), m_steps));
    m_options->addContent(picture);
    recipe->addContent(m_options);

    RecipeFooter::Inputs inputs;
    inputs.primaryTitle = QStringLiteral("Erstellen");
    // The returned task is dropped; progress and errors reach the form through the model's changed
    // signal and refresh.
    inputs.primary = [this] { [[maybe_unused]] auto task = m_model->submit(); };
    m_footer = new RecipeFooter(inputs, control, recipe);
    // The footer's fix request is handed to the workspace as a page request.
    connect(m_footer, &RecipeFooter::fixRequested, &workspace, &Workspace::requestPage);
    recipe->setFooter(m_footer);
    m_screen->setRecipe(recipe);

    // Draft and job signals exist only with a store, so without one the form refreshes just from
    // model, model-list and settings changes.
    if (store)
        connect(&workspace, &Workspace::imageDraftChanged, this, &NewImageView::refresh);
    if (store)
        connect(store, &JobSource::jobsChanged, this, &NewImageView::refresh);
    connect(m_model, &NewImageModel::changed, this, &NewImageView::refresh);
    connect(&m_choices, &ModelChoices::changed, this, &NewImageView::refresh);
    // An occasion that follows another engine shows that engine's model and facts at once.
    UserDefaultsChanges::watch(this, {QStringLiteral("roles"), QStringLiteral("engines")}, [this] { refresh(); });
    refresh();
}

void NewImageView::edit(const std::function<void(JobDraft &)> &change)
{
    // Widget setters called by refresh fire their change signals; this guard keeps them from
    // writing a half-updated draft back.
    if (m_refreshing || !m_store)
        return;
    // Read-modify-write of the whole draft, so one edit never drops another field's value.
    JobDraft draft = m_workspace.imageDraft();
    change(draft);
    m_workspace.setImageDraft(draft);
}

void NewImageView::refresh()
{
    // A refresh triggered from inside a refresh is dropped; the outer pass already reads the
    // current draft.
    if (m_refreshing)
        return;
    m_refreshing = true;
    const JobDraft draft = m_store ? m_workspace.imageDraft() : JobDraft();
    const bool writing = m_model->isWriting();
    m_stage->setText(writing ? writingText : idleText);
    m_problem->setProblem(m_model->problem());
    // Discard is shown only when the store has image orders to return to.
    m_discard->setVisible(m_store && !m_store->orders(Job::Kind::image).isEmpty());

    // The text is set only when it differs, so the box is not rewritten when its own edit comes
    // back as a draft change.
    if (m_idea->text() != draft.idea)
        m_idea->setText(draft.idea);
    const std::optional<ModelChoice> entry = NewImageModel::modelChoice(draft, m_choices);
    m_references->setReferences(draft.references);
    // References are allowed only for a listed model that takes images, with that model's image
    // limit, and only when its engine is available here.
    m_references->setModel(entry && entry->acceptsImages, entry ? entry->maxImages : std::nullopt,
                           NewImageModel::hasEngineHere(draft));
    m_options->setSummary(NewImageModel::optionsSummary(draft));
    m_role->setSelection(draft.role);
    m_chip->setRole(NewImageModel::role(draft));
    m_chip->setChoice(draft.engine, draft.model);
    m_style->setStyle(draft.style);
    m_format->setSize(draft.width, draft.height);
    m_count->setValue(QString::number(draft.count));
    // Exactly the action whose text equals the count is checked.
    for (QAction *action : m_count->menu()->actions())
        action->setChecked(action->text() == QString::number(draft.count));
    m_steps->setSteps(draft.steps);

    // Starts from the footer's current inputs, so the title and primary action set in the
    // constructor are kept.
    RecipeFooter::Inputs inputs = m_footer->inputs();
    inputs.status = writing ? std::optional<QString>(QStringLiteral("Der Prompt wird geschrieben …")) : std::nullopt;
    inputs.busy = writing;
    // Example: an idea of only spaces, or a prompt still being written, leaves "Erstellen"
    // disabled.
    inputs.primaryEnabled = NewImageModel::canSubmit(draft, writing);
    m_footer->setInputs(inputs);
    m_refreshing = false;
}

void NewImageView::dragEnterEvent(QDragEnterEvent *event)
{
    // Any URL drag is accepted on entry; whether the files are wanted is decided only on drop.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void NewImageView::dropEvent(QDropEvent *event)
{
    // The model decides; the drop is ignored when the draft's model takes no images or there is no
    // store.
    if (m_model->addDroppedImages(event->mimeData()->urls()))
        event->acceptProposedAction();
    else
        event->ignore();
}
