/*
 * Shows one text order: the chosen version's answer, the stage bar, the input block and the
 * version table, plus a recipe form for the next version. refresh is the hub. It reloads the order
 * from the tester, picks the shown version from the workspace and redraws the answer and blocks.
 * It rebuilds the recipe only when the shown version changes; otherwise it just updates the
 * recipe's marks. Widgets edit m_form through setForm, which refreshes the recipe. createVersion
 * and regenerate hand the form to the tester and ask the workspace to show the version they start.
 */
#include "ui/pages/text/TextOrderView.h"

#include "core/api/text/TextTester.h"
#include "core/config/Engine.h"
#include "core/config/Role.h"
#include "core/service/JobActions.h"
#include "core/service/TextSlots.h"
#include "ui/widgets/Symbols.h"
#include "ui/widgets/Workspace.h"
#include "ui/pages/text/AttachmentList.h"
#include "ui/pages/text/TextAnswerView.h"
#include "ui/pages/text/TextDialogs.h"
#include "ui/pages/text/TextRecipeParts.h"
#include "ui/pages/text/TextSettings.h"
#include "ui/widgets/OncePerTurn.h"
#include "ui/widgets/ClipboardPasteButton.h"
#include "ui/widgets/Desktop.h"
#include "ui/widgets/EngineModelChip.h"
#include "ui/widgets/GeneratorScreen.h"
#include "ui/widgets/InputBlock.h"
#include "ui/widgets/RecipeDisclosure.h"
#include "ui/widgets/RecipeFooter.h"
#include "ui/widgets/RecipeOptions.h"
#include "ui/widgets/RecipePanel.h"
#include "ui/widgets/RecipeRow.h"
#include "ui/widgets/RecipeSection.h"
#include "ui/widgets/RecipeTextBox.h"
#include "ui/widgets/ResultActions.h"
#include "ui/widgets/Stage.h"
#include "ui/widgets/StageBar.h"
#include "ui/widgets/VersionList.h"
#include "ui/widgets/ViewClock.h"
#include "ui/widgets/ViewStyle.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>


TextOrderView::TextOrderView(const QUuid &orderID, const WindowPieces &pieces, QWidget *parent)
    : OrderFrame(Page::text, pieces, new TextSettings(pieces.textSlots), parent), m_tester(pieces.tester),
      m_choices(*pieces.modelChoices), m_orderID(orderID)
{
    setObjectName(QStringLiteral("textOrderView"));
    m_answerView = new TextAnswerView;
    // The cancel button calls the tester directly; no order or version id is passed with it.
    connect(m_answerView->cancelButton(), &QPushButton::clicked, m_tester, &TextTester::cancel);
    // The stage is as high as the answer: the page scrolls a long one, a short one stays short.
    m_stage = new Stage(0, m_answerView, center());
    m_stage->layout()->setAlignment(m_answerView, Qt::Alignment());  // the answer takes the stage's width
    placeStage(m_stage);

    // Many changes arrive together (every streamed line, a selection): one refresh per turn.
    const auto later = oncePerTurn(this, [this] { refresh(); });
    connect(m_tester, &TextTester::changed, this, later);
    connect(m_tester, &TextTester::liveChanged, this, later);
    connect(&m_workspace, &Workspace::changed, this, later);
    refresh();
}

// Looks up the version the workspace recorded for this order; shownVersion gets nullopt when there
// is none. Returns nothing while the order is missing, for example after it was deleted.
std::optional<TextRequest> TextOrderView::shown() const
{
    if (!m_order)
        return std::nullopt;
    const auto recorded = m_workspace.version().constFind(m_orderID);
    return TextPageModel::shownVersion(*m_order, recorded == m_workspace.version().constEnd()
                                                     ? std::nullopt
                                                     : std::optional<QUuid>(*recorded));
}

QLabel *TextOrderView::answerLabel() const { return m_answerView->answerLabel(); }
QLabel *TextOrderView::errorLabel() const { return m_answerView->errorLabel(); }
QLabel *TextOrderView::statusLabel() const { return m_answerView->statusLabel(); }
QToolButton *TextOrderView::reasoningToggle() const { return m_answerView->reasoningToggle(); }
QLabel *TextOrderView::reasoningLabel() const { return m_answerView->reasoningLabel(); }
QPushButton *TextOrderView::cancelButton() const { return m_answerView->cancelButton(); }

// Live means the tester's current run is this very version, so its texts must come from the tester
// rather than from the stored request.
bool TextOrderView::isLive(const TextRequest &version) const { return m_tester->currentID() == version.id; }

void TextOrderView::showAnswer(const TextRequest &version, bool live)
{
    TextAnswerView::Shown shown;
    // For a live version the answer, reasoning and error are read from the tester's running state,
    // and the stored version's texts are not used.
    shown.answer = live ? m_tester->answer() : version.answer;
    shown.reasoning = live ? m_tester->reasoning() : version.reasoning;
    shown.error = live ? m_tester->error() : version.error;
    shown.live = live;
    // The status is filled whether the version is live or not, falling back to "läuft …" when the
    // tester reports none.
    shown.status = m_tester->status().value_or(QStringLiteral("läuft …"));
    m_answerView->showAnswer(shown);
}

void TextOrderView::showBarAndBlocks(const TextRequest &version, bool live)
{
    QList<StageRules::StageVersion> versions;
    for (const TextRequest &each : m_order->versions)
        versions.append({each.id, each.versionNumber()});
    const QString meta = TextPageModel::meta(version);
    const QString symbol = TextPageModel::metaSymbol(version);
    const QString text = live ? QString() : version.answer;
    const std::optional<QString> file = TextPageModel::answerFile(version, live);
    // The key joins every value the bar is built from: the version id, meta line, symbol, answer
    // length, file, live flag, and each version's id and number. A change in any of them, such as
    // a new version or a streamed answer finishing, gives a different key.
    QString barKey = version.id.toString() + u'|' + meta + u'|' + symbol + u'|' + QString::number(text.size()) + u'|'
        + file.value_or(QString()) + u'|' + QString::number(live);
    for (const auto &v : versions)
        barKey += u'|' + v.id.toString() + u':' + QString::number(v.number);
    showBar(barKey, [&] {
        std::function<bool()> copy;
        std::function<void()> save;
        // Copy and save stay empty when there is no text. That includes every live version,
        // because text is blanked for those above.
        if (!text.isEmpty()) {
            copy = [text] {
                Desktop::shared().copyText(text);
                return true;
            };
            // The version is copied into the lambda, so save writes the answer of the version the
            // bar was built for.
            const TextRequest saved = version;
            save = [this, saved] { saveAnswer(saved); };
        }
        auto *actions = new ResultActions(QStringLiteral("Antwort"), copy, save,
                                          file ? std::optional<QUrl>(QUrl::fromLocalFile(*file)) : std::nullopt);
        return new StageBar(versions, version.id, [this](QUuid id) { select(id); },
                            meta.isEmpty() ? std::nullopt : std::optional<QString>(meta), symbol, actions, center());
    });
    showInput(version.id.toString(), TextPageModel::inputTitle(version), version.prompt,
              TextPageModel::inputDetails(version));

    const QDateTime now = ViewClock::shared().now();
    QList<VersionRow> rows;
    for (const TextRequest &each : m_order->versions)
        rows.append(TextPageModel::versionRow(each, m_order->versions, now));
    // Deleting goes straight to the tester. The view learns of it through the tester's changed
    // signal, like any other change.
    showVersions(rows, version.id, [this](QUuid id) { select(id); },
                 [tester = m_tester](QUuid id) { tester->deleteVersion(id); });
}

void TextOrderView::refresh()
{
    m_order = m_tester->order(m_orderID);
    if (!m_order)
        return;  // deleted: the page puts another view in place
    const TextRequest version = *shown();
    const bool live = isLive(version);
    const QUuid orderID = m_orderID;
    screen()->setOrder(m_order->title(), m_order->orderLabel(),
                       [tester = m_tester, orderID] { tester->deleteOrder(orderID); });
    showAnswer(version, live);
    showBarAndBlocks(version, live);
    // A different version id resets the form from that version and rebuilds the recipe. The same
    // id keeps the user's edits and refreshes only the marks, so switching from version 2 to
    // version 3 discards an unsent wish.
    if (m_shownID != version.id) {
        m_shownID = version.id;
        load(version);
    } else {
        refreshRecipe();
    }
}

// Only records the choice in the workspace; the workspace's changed signal then brings the refresh
// that shows it.
void TextOrderView::select(const QUuid &version) { m_workspace.setVersion(m_orderID, version); }

void TextOrderView::load(const TextRequest &version)
{
    m_form = TextPageModel::Form::from(version);
    buildRecipe(version);
}

// Every form edit from the recipe's widgets goes through here, so the marks, summary and footer
// follow each keystroke or toggle.
void TextOrderView::setForm(const std::function<void(TextPageModel::Form &)> &change)
{
    change(m_form);
    refreshRecipe();
}

void TextOrderView::buildRecipe(const TextRequest &version)
{
    const qint64 base = version.versionNumber();
    RecipePanel *recipe = nextVersionPanel(base);
    recipe->addContent(askBlock(version));
    addOptions(version);
    recipe->addContent(m_options);
    // Order matters: addOptions must have set m_options before it is added as content, and
    // refreshRecipe needs the footer that setRecipe puts in place.
    setRecipe(recipe, [this] { createVersion(); }, [this] { regenerate(); }, TextPageModel::regenerateHelp(base), base);
    refreshRecipe();
}

QWidget *TextOrderView::askBlock(const TextRequest &version)
{
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);

    m_wish = new RecipeTextBox(QStringLiteral("Nachfrage oder Änderungswunsch"),
                               QStringLiteral("Etwa: kürzer, als Tabelle, auf Englisch … – das Gespräch bisher geht mit."),
                               5, 16, false, false, false, content);
    m_wish->setObjectName(QStringLiteral("wishBox"));
    connect(m_wish, &RecipeTextBox::textChanged, this,
            [this](const QString &text) { setForm([&](TextPageModel::Form &form) { form.wish = text; }); });
    stack->addWidget(m_wish);

    auto *attachBlock = new QVBoxLayout;
    attachBlock->setSpacing(6);
    // The list starts from the form's new attachments and reports each edit as a whole list, which
    // replaces the form's list.
    m_attachments = new AttachmentList(m_form.newAttachments, [this](QList<Attachment> list) {
        setForm([&](TextPageModel::Form &form) { form.newAttachments = list; });
    }, content);
    attachBlock->addWidget(m_attachments);
    auto *attachRow = new QHBoxLayout;
    attachRow->setSpacing(8);
    m_attach = TextRecipeParts::attachButton(content);
    m_attach->setToolTip(TextPageModel::attachHelp(version, m_order->versions));
    connect(m_attach, &QPushButton::clicked, this, &TextOrderView::attach);
    attachRow->addWidget(m_attach);
    m_paste = new ClipboardPasteButton(true, content);
    connect(m_paste, &ClipboardPasteButton::pasted, this, &TextOrderView::addFiles);
    attachRow->addWidget(m_paste);
    attachRow->addStretch(1);
    attachBlock->addLayout(attachRow);
    stack->addLayout(attachBlock);

    auto *promptHolder = new QWidget;
    auto *promptLayout = new QVBoxLayout(promptHolder);
    promptLayout->setContentsMargins(0, 0, 0, 0);
    m_prompt = new RecipeTextBox(QStringLiteral("Prompt"), QString(), 3, 14, false, true, false, promptHolder);
    m_prompt->setObjectName(QStringLiteral("promptBox"));
    // The text is set before textChanged is connected, so filling the box does not write back into
    // the form.
    m_prompt->setText(m_form.prompt);
    connect(m_prompt, &RecipeTextBox::textChanged, this,
            [this](const QString &text) { setForm([&](TextPageModel::Form &form) { form.prompt = text; }); });
    promptLayout->addWidget(m_prompt);
    // Names the shown version, for example "Prompt von Version 2 ändern".
    m_promptDisclosure = new RecipeDisclosure(QStringLiteral("Prompt von Version ") + QString::number(version.versionNumber())
                                                  + QStringLiteral(" ändern"),
                                              false, promptHolder, content);
    stack->addWidget(m_promptDisclosure);
    return content;
}

void TextOrderView::addOptions(const TextRequest &version)
{
    // The chip's fallback uses the version's own engine and model. Where the version has none, it
    // uses the resolved engine and model of the role that composerRole gives for the version's
    // role.
    const Role role = TextPageModel::composerRole(version.role);
    m_options = new RecipeOptions(QStringLiteral("Optionen"), {}, false);
    auto *who = new RecipeSection(QStringLiteral("Wer rechnet"), m_options);
    QLabel *roleLabel = RecipeRow::valueLabel(version.role);
    who->addContent(new RecipeRow(QStringLiteral("Anlass"), false, roleLabel, who));
    EngineModelChip::Fallback fallback;
    fallback.label = QStringLiteral("wie Version ") + QString::number(version.versionNumber());
    fallback.engine = version.engine.value_or(role.resolvedEngine().id);
    fallback.model = version.model.value_or(role.model);
    m_chip = new EngineModelChip(m_choices, role, Occasion::text, fallback);
    // Set before choiceChanged is connected, so showing the form's choice does not trigger
    // setForm. An empty choice leaves the fallback in effect.
    m_chip->setChoice(m_form.engine, m_form.model);
    connect(m_chip, &EngineModelChip::choiceChanged, this,
            [this](const std::optional<QString> &engine, const std::optional<QString> &model) {
                setForm([&](TextPageModel::Form &form) {
                    form.engine = engine;
                    form.model = model;
                });
            });
    m_chipRow = new RecipeRow(QStringLiteral("Engine · Modell"), false, m_chip, who);
    who->addContent(m_chipRow);
    m_options->addContent(who);
    const TextRecipeParts::TextSection text = TextRecipeParts::textSection(m_options, m_form.thinking, m_form.system);
    m_thinking = text.thinking;
    m_thinkingRow = text.thinkingRow;
    m_system = text.system;
    connect(m_thinking, &QCheckBox::toggled, this,
            [this](bool on) { setForm([&](TextPageModel::Form &form) { form.thinking = on; }); });
    connect(m_system, &RecipeTextBox::textChanged, this,
            [this](const QString &text) { setForm([&](TextPageModel::Form &form) { form.system = text; }); });
    m_options->addContent(text.section);
}

void TextOrderView::refreshRecipe()
{
    // Nothing is marked until the order exists and a footer is in place, so the recipe's widgets
    // are not used before buildRecipe has made them.
    if (!m_order || !footer())
        return;
    const TextRequest version = *shown();
    // The shown version has changed but refresh has not yet loaded it, so m_form still belongs to
    // the previous version; the marks wait for load.
    if (version.id != m_shownID)
        return;
    const Role role = TextPageModel::composerRole(version.role);
    const bool promptChanged = TextPageModel::promptChanged(m_form, version);
    const bool systemChanged = TextPageModel::systemChanged(m_form, version);
    m_wish->setChanged(TextPageModel::wishGiven(m_form));
    m_attachments->setAttachments(m_form.newAttachments);
    m_attachments->setVisible(!m_form.newAttachments.isEmpty());
    m_attach->setText(m_form.newAttachments.isEmpty() ? QStringLiteral("Anhängen …")
                                                      : QStringLiteral("Weitere anhängen …"));
    m_attach->setAccessibleName(m_attach->text());
    m_attach->setToolTip(TextPageModel::attachHelp(version, m_order->versions));
    m_promptDisclosure->setChanged(promptChanged);
    m_prompt->setChanged(promptChanged);
    m_options->setSummary(TextPageModel::formSummary(m_form, version, role));
    m_options->setChanged(TextPageModel::optionsChanged(m_form, version));
    // The chip row counts as changed whenever the form names an engine, even one equal to the
    // version's.
    m_chipRow->setChanged(m_form.engine.has_value());
    m_thinkingRow->setChanged(TextPageModel::thinkingChanged(m_form, version));
    m_system->setChanged(systemChanged);

    const bool running = m_tester->isRunning();
    const QStringList changes = TextPageModel::changes(m_form, version);
    // While the tester runs, the footer shows its status and both flags are false; the first flag
    // also needs at least one change. The label uses the order's next number, such as "Version 4
    // erzeugen" after three versions.
    refreshFooter({changes, version.versionNumber(),
                   running ? std::optional<QString>(m_tester->status().value_or(QStringLiteral("läuft …"))) : std::nullopt,
                   QStringLiteral("Version ") + QString::number(TextPageModel::nextVersionNumber(*m_order))
                       + QStringLiteral(" erzeugen"),
                   !running && !changes.isEmpty(), !running});
}

void TextOrderView::createVersion()
{
    if (!m_order)
        return;
    const TextRequest version = *shown();
    // createPlan picks the kind. A changed version sends the plan's prompt, a follow-up sends the
    // wish, and same-again sends no prompt. Each kind takes the form's new attachments, engine,
    // model, thinking and system override.
    const TextPageModel::Plan plan = TextPageModel::createPlan(m_form, version);
    const std::optional<QString> system = TextPageModel::systemOverride(m_form, version);
    std::optional<QUuid> id;
    switch (plan.kind) {
    case TextPageModel::Plan::changedVersion:
        id = m_tester->newVersion(version, plan.prompt, m_form.newAttachments, m_form.engine, m_form.model,
                                  m_form.thinking, system);
        break;
    case TextPageModel::Plan::followUp:
        id = m_tester->followUp(version, plan.wish, m_form.newAttachments, m_form.engine, m_form.model, m_form.thinking,
                                system);
        break;
    case TextPageModel::Plan::sameAgain:
        id = m_tester->newVersion(version, std::nullopt, m_form.newAttachments, m_form.engine, m_form.model,
                                  m_form.thinking, system);
        break;
    }
    // With no id the tester started nothing, and the workspace keeps showing the current version.
    if (id)
        m_workspace.showNewVersion(*id, m_orderID, m_store);
}

void TextOrderView::regenerate()
{
    if (!m_order)
        return;
    const TextRequest version = *shown();
    // Only the form's options go with it. The prompt stays the shown version's, and no wish and no
    // attachments are passed, whatever the form holds.
    const std::optional<QUuid> id =
        m_tester->newVersion(version, std::nullopt, {}, m_form.engine, m_form.model, m_form.thinking,
                             TextPageModel::systemOverride(m_form, version));
    if (id)
        m_workspace.showNewVersion(*id, m_orderID, m_store);
}

// A cancelled dialog gives an empty list, which addPaths returns on at once.
void TextOrderView::attach() { addPaths(TextDialogs::pickAttachmentFiles(window())); }

void TextOrderView::addFiles(const QList<QUrl> &files)
{
    QStringList paths;
    for (const QUrl &file : files)
        if (file.isLocalFile())
            paths.append(file.toLocalFile());
    addPaths(paths);
}

void TextOrderView::addPaths(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    // Read off the main thread; the coroutine takes its values as parameters.
    [[maybe_unused]] auto task = [](QPointer<TextOrderView> self, QPointer<JobActions> store, QStringList paths,
                                    QUuid shownID) -> QCoro::Task<void> {
        const Attachment::Loaded loaded = co_await Attachment::load(std::move(paths));
        // Refused files are reported whenever the store still lives, even if the view is gone or
        // the shown version has changed.
        if (!loaded.refused.isEmpty() && store)
            store->setErrorMessage(Attachment::refusalText(loaded.refused));
        // Files for a version that is no longer shown are not added to another one's form.
        if (!self || self->m_shownID != shownID || loaded.attachments.isEmpty())
            co_return;
        self->setForm([&](TextPageModel::Form &form) { form.newAttachments += loaded.attachments; });
        emit self->attachmentsAdded();
    }(QPointer<TextOrderView>(this), m_store, paths, m_shownID.value_or(QUuid()));
}

void TextOrderView::saveAnswer(const TextRequest &version)
{
    if (!m_order)
        return;
    const QString path = TextDialogs::saveFileName(window(), TextPageModel::saveName(*m_order, version));
    if (path.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any existing file at that path as it was.
    QSaveFile file(path);
    const QByteArray bytes = version.answer.toUtf8();
    // A short write counts as a failure, just like a failed open or commit. The error is shown
    // only while the store still exists.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (JobActions *store = m_store)
            store->setErrorMessage(QStringLiteral("Die Antwort ließ sich nicht speichern: ") + file.errorString());
    }
}
