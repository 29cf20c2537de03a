/*
 * Builds the composer page for a new text order on a GeneratorScreen. The centre holds a hint and
 * a discard button. The recipe holds the prompt, the attachment chips, the attach and paste
 * buttons, the options and a footer with "Erstellen". Every edit goes straight to the TextTester.
 * Every tester signal, every change of the "roles" or "engines" defaults and every show of the
 * page runs refresh, which copies the tester's state back into the widgets. The tester holds the
 * state, and the widgets only mirror it.
 */
#include "ui/pages/text/NewTextView.h"

#include "core/api/text/TextTester.h"
#include "core/platform/UserDefaultsChanges.h"
#include "core/service/TextSlots.h"
#include "ui/widgets/Symbols.h"
#include "ui/widgets/Workspace.h"
#include "ui/pages/text/AttachmentList.h"
#include "ui/pages/text/TextDialogs.h"
#include "ui/pages/text/TextPageModel.h"
#include "ui/pages/text/TextRecipeParts.h"
#include "ui/pages/text/TextSettings.h"
#include "ui/widgets/ClipboardPasteButton.h"
#include "ui/widgets/EmptyStage.h"
#include "ui/widgets/EngineModelChip.h"
#include "ui/widgets/GeneratorScreen.h"
#include "ui/widgets/RecipeFooter.h"
#include "ui/widgets/RecipeOptions.h"
#include "ui/widgets/RecipePanel.h"
#include "ui/widgets/RecipeRow.h"
#include "ui/widgets/RecipeSection.h"
#include "ui/widgets/RecipeTextBox.h"
#include "ui/widgets/RoleMenu.h"
#include "ui/widgets/ViewStyle.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

// The pieces' workspace and model choices are dereferenced here, so both must be non-null.
NewTextView::NewTextView(const WindowPieces &pieces, QWidget *parent)
    : QWidget(parent), m_tester(pieces.tester), m_workspace(*pieces.workspace), m_choices(*pieces.modelChoices)
{
    EngineControl *control = pieces.control;
    Workspace &workspace = *pieces.workspace;
    setObjectName(QStringLiteral("newTextView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_screen = new GeneratorScreen(Page::text, pieces, this);
    layout->addWidget(m_screen);
    m_screen->setSettings(new TextSettings(pieces.textSlots));
    m_screen->setOrder(std::nullopt, std::nullopt, {});

    // Centre: the hint, and "Verwerfen" once there is something to go back to.
    auto *center = new QWidget;
    auto *column = new QVBoxLayout(center);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new EmptyStage(Pages::icon(Page::text), TextPageModel::composerHint(), center));
    m_discard = new QPushButton(QStringLiteral("Verwerfen"), center);
    m_discard->setObjectName(QStringLiteral("discard"));
    m_discard->setFont(ViewStyle::system(11));
    connect(m_discard, &QPushButton::clicked, this, &NewTextView::discard);
    column->addWidget(m_discard, 0, Qt::AlignLeft);
    m_screen->setCenter(center);

    // Recipe: prompt, attachments, options, footer.
    auto *recipe = new RecipePanel(QStringLiteral("Neuer Auftrag"), QString());
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    m_prompt = new RecipeTextBox(QStringLiteral("Was soll das Sprachmodell tun?"),
                                 QStringLiteral("Frage oder Auftrag – Bilder und PDFs lassen sich anhängen"), 8, 24, false,
                                 false, false, content);
    m_prompt->takeFocusOnCompose(Page::text, workspace);
    m_prompt->setObjectName(QStringLiteral("promptBox"));
    // The prompt starts from the tester, so text written earlier reappears when the page is built
    // again.
    m_prompt->setText(m_tester->prompt());
    // Each edit goes into the tester; refresh later sets the tester's text back into the box.
    connect(m_prompt, &RecipeTextBox::textChanged, m_tester, &TextTester::setPrompt);
    stack->addWidget(m_prompt);

    // A removal reaches the tester through this callback. The tester's signal then runs refresh,
    // which finds the list unchanged and keeps the chips.
    m_attachments = new AttachmentList(m_tester->attachments(),
                                       [this](QList<Attachment> list) { m_tester->setAttachments(list); }, content);
    stack->addWidget(m_attachments);

    auto *attachRow = new QHBoxLayout;
    attachRow->setSpacing(8);
    m_attach = TextRecipeParts::attachButton(content);
    m_attach->setToolTip(QStringLiteral("Bild oder PDF anhängen – oder aufs Fenster ziehen"));
    connect(m_attach, &QPushButton::clicked, this, &NewTextView::attach);
    attachRow->addWidget(m_attach);
    m_paste = new ClipboardPasteButton(true, content);
    // Pasted files arrive as URLs; addFiles keeps only the local ones.
    connect(m_paste, &ClipboardPasteButton::pasted, this, &NewTextView::addFiles);
    attachRow->addWidget(m_paste);
    attachRow->addStretch(1);
    stack->addLayout(attachRow);

    m_options = new RecipeOptions(QStringLiteral("Optionen"), optionsSummary(), false, content);
    auto *who = new RecipeSection(QStringLiteral("Wer rechnet"), m_options);
    m_roleMenu = new RoleMenu({Occasion::text, Occasion::vision}, m_tester->role());
    connect(m_roleMenu, &RoleMenu::selectionChanged, m_tester, &TextTester::setRole);
    who->addContent(new RecipeRow(QStringLiteral("Anlass"), false, m_roleMenu, who));
    // The holder stays empty here; rebuildChip adds the engine and model chip during the first
    // refresh.
    auto *chipHolder = new QWidget;
    m_chipHolder = new QHBoxLayout(chipHolder);
    m_chipHolder->setContentsMargins(0, 0, 0, 0);
    who->addContent(new RecipeRow(QStringLiteral("Engine · Modell"), false, chipHolder, who));
    m_options->addContent(who);
    // textSection builds the thinking checkbox and the instruction box, filled with the tester's
    // current values.
    const TextRecipeParts::TextSection text = TextRecipeParts::textSection(m_options, m_tester->thinking(), m_tester->system());
    m_thinking = text.thinking;
    m_system = text.system;
    connect(m_thinking, &QCheckBox::toggled, m_tester, &TextTester::setThinking);
    connect(m_system, &RecipeTextBox::textChanged, m_tester, &TextTester::setSystem);
    QWidget *textSection = text.section;
    m_options->addContent(textSection);
    stack->addWidget(m_options);
    recipe->addContent(content);

    RecipeFooter::Inputs inputs;
    inputs.primaryTitle = QStringLiteral("Erstellen");
    // The primary button is enabled or disabled only in refresh.
    inputs.primary = [this] { create(); };
    m_footer = new RecipeFooter(inputs, control, recipe);
    // Footer fix requests are passed on to the workspace as page requests.
    connect(m_footer, &RecipeFooter::fixRequested, &workspace, &Workspace::requestPage);
    recipe->setFooter(m_footer);
    m_screen->setRecipe(recipe);

    connect(m_tester, &TextTester::composerChanged, this, &NewTextView::refresh);
    connect(m_tester, &TextTester::liveChanged, this, &NewTextView::refresh);
    connect(m_tester, &TextTester::changed, this, &NewTextView::refresh);
    // An occasion that follows another engine (one found answering) shows its model at once.
    UserDefaultsChanges::watch(this, {QStringLiteral("roles"), QStringLiteral("engines")}, [this] { refresh(); });
    // The first refresh fills the widgets and creates the chip.
    refresh();
}

QStringList NewTextView::optionsSummary() const
{
    // The summary uses the same role, resolved by composerRole from the tester's role, that
    // rebuildChip gives the chip.
    return TextPageModel::composerSummary(m_tester->modelChoice(), TextPageModel::composerRole(m_tester->role()),
                                          m_tester->thinking(), m_tester->system());
}

void NewTextView::rebuildChip()
{
    const Role role = TextPageModel::composerRole(m_tester->role());
    // m_chip is a QPointer, so a chip that has been deleted reads as null and a new one is made.
    if (!m_chip) {
        m_chip = new EngineModelChip(m_choices, role, Occasion::text);
        connect(m_chip, &EngineModelChip::choiceChanged, this,
                [this](const std::optional<QString> &engine, const std::optional<QString> &model) {
                    m_tester->setEngineChoice(engine);
                    m_tester->setModelChoice(model);
                });
        m_chipHolder->addWidget(m_chip);
    } else if (m_chipRole != m_tester->role() || m_chip->role() != role) {
        m_chip->setRole(role);
    }
    // The tester's role is remembered so the next call can tell whether it changed.
    m_chipRole = m_tester->role();
    // The choice is set on every call, so the chip shows the tester's engine and model even when
    // the role is unchanged.
    m_chip->setChoice(m_tester->engineChoice(), m_tester->modelChoice());
}

void NewTextView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

void NewTextView::refresh()
{
    m_prompt->setText(m_tester->prompt());
    m_system->setText(m_tester->system());
    m_attachments->setAttachments(m_tester->attachments());
    // With no attachments, the list is hidden and leaves no gap in the stack.
    m_attachments->setVisible(!m_tester->attachments().isEmpty());
    // The box is set only when it differs; a change emits toggled, which writes the same value
    // back to the tester.
    if (m_thinking->isChecked() != m_tester->thinking())
        m_thinking->setChecked(m_tester->thinking());
    if (m_roleMenu->selection() != m_tester->role())
        m_roleMenu->setSelection(m_tester->role());
    rebuildChip();
    m_options->setSummary(optionsSummary());
    // "Verwerfen" shows only when the tester has history.
    m_discard->setVisible(!m_tester->history().isEmpty());

    // The footer's inputs are copied so its title and callback stay; only the enabled flag
    // changes.
    RecipeFooter::Inputs inputs = m_footer->inputs();
    inputs.primaryEnabled = TextPageModel::createEnabled(m_tester->prompt(), m_tester->isRunning());
    m_footer->setInputs(inputs);
}

void NewTextView::create()
{
    // With no id returned, nothing is selected and the composer stays.
    const std::optional<QUuid> id = m_tester->submit();
    if (id)
        m_workspace.select(Page::text, *id, *id);
}

void NewTextView::discard()
{
    // The clearing goes through the tester; its signals then run refresh, which empties the
    // widgets.
    m_tester->setPrompt(QString());
    m_tester->setAttachments({});
    m_workspace.setComposing(Page::text, false);
}

void NewTextView::attach()
{
    const QStringList paths = TextDialogs::pickAttachmentFiles(window());
    m_tester->addAttachments(paths);
}

void NewTextView::addFiles(const QList<QUrl> &files)
{
    QStringList paths;
    // Non-local URLs are dropped; the list goes to the tester even if it is empty.
    for (const QUrl &file : files)
        if (file.isLocalFile())
            paths.append(file.toLocalFile());
    m_tester->addAttachments(paths);
}
