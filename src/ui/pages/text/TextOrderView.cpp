#include "ui/pages/text/TextOrderView.h"

#include "core/api/text/TextTester.h"
#include "core/config/Role.h"
#include "core/service/JobStore.h"
#include "core/service/TextSlots.h"
#include "ui/widgets/Symbols.h"
#include "ui/widgets/Workspace.h"
#include "ui/pages/text/AttachmentList.h"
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
#include "ui/widgets/Spinner.h"
#include "ui/widgets/Stage.h"
#include "ui/widgets/StageBar.h"
#include "ui/widgets/VersionList.h"
#include "ui/widgets/ViewClock.h"
#include "ui/widgets/ViewStyle.h"

#include <QCheckBox>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The card an answer is shown on: the text background, rounded, with a faint shadow.
class AnswerCard : public QFrame {
public:
    explicit AnswerCard(QWidget *parent = nullptr) : QFrame(parent)
    {
        setObjectName(QStringLiteral("answerCard"));
        setAutoFillBackground(false);
        setMaximumWidth(680);
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(8);
        shadow->setOffset(0, 1);
        shadow->setColor(QColor(0, 0, 0, 20));
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::Base));
        p.drawRoundedRect(rect(), 8, 8);
    }
};

QLabel *selectableLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace

TextOrderView::TextOrderView(const QUuid &orderID, JobStore *store, QWidget *parent)
    : QWidget(parent), m_tester(&TextTester::shared()), m_orderID(orderID), m_store(store)
{
    setObjectName(QStringLiteral("textOrderView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_screen = new GeneratorScreen(Page::text, this);
    layout->addWidget(m_screen);
    m_screen->setSettings(new TextSettings(store ? &store->textSlots() : nullptr));

    auto *center = new QWidget;
    m_centerLayout = new QVBoxLayout(center);
    m_centerLayout->setContentsMargins(0, 0, 0, 0);
    m_centerLayout->setSpacing(12);
    m_stage = new Stage(260, buildAnswerCard(), center);
    m_stage->layout()->setAlignment(m_scroll, Qt::Alignment());  // the answer takes the stage's width
    m_centerLayout->addWidget(m_stage);
    m_versions = new VersionList(center);
    m_versions->setContentsMargins(0, 6, 0, 0);
    m_centerLayout->addWidget(m_versions);
    m_screen->setCenter(center);
    m_versions->model()->onSelect = [this](QUuid id) { select(id); };
    m_versions->model()->onDelete = [](QUuid id) { TextTester::shared().deleteVersion(id); };

    // Many changes arrive together (every streamed line, a selection): one refresh per turn.
    const auto later = oncePerTurn(this, [this] { refresh(); });
    connect(m_tester, &TextTester::changed, this, later);
    connect(m_tester, &TextTester::liveChanged, this, later);
    connect(&Workspace::shared(), &Workspace::changed, this, later);
    refresh();
}

std::optional<TextRequest> TextOrderView::shown() const
{
    if (!m_order)
        return std::nullopt;
    const auto recorded = Workspace::shared().version().constFind(m_orderID);
    return TextPageModel::shownVersion(*m_order, recorded == Workspace::shared().version().constEnd()
                                                     ? std::nullopt
                                                     : std::optional<QUuid>(*recorded));
}

bool TextOrderView::isLive(const TextRequest &version) const { return m_tester->currentID() == version.id; }

QWidget *TextOrderView::buildAnswerCard()
{
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("answerScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto *holder = new QWidget;
    auto *outer = new QHBoxLayout(holder);
    outer->setContentsMargins(18, 18, 18, 18);
    auto *card = new AnswerCard(holder);
    outer->addStretch(1);
    outer->addWidget(card, 100);
    outer->addStretch(1);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(28, 22, 28, 22);
    column->setSpacing(12);

    m_progressRow = new QWidget(card);
    auto *progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(8);
    m_spinner = new Spinner(12, m_progressRow);
    progress->addWidget(m_spinner);
    m_status = ViewStyle::label(QString(), ViewStyle::caption(), ViewStyle::Tint::secondary, m_progressRow);
    m_status->setObjectName(QStringLiteral("liveStatus"));
    progress->addWidget(m_status);
    progress->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Abbrechen"), m_progressRow);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setFont(ViewStyle::system(11));
    connect(m_cancel, &QPushButton::clicked, m_tester, &TextTester::cancel);
    progress->addWidget(m_cancel);
    column->addWidget(m_progressRow);

    m_error = selectableLabel(card);
    m_error->setObjectName(QStringLiteral("answerError"));
    ViewStyle::styleLabel(m_error, ViewStyle::system(13), ViewStyle::Tint::red);
    column->addWidget(m_error);

    m_reasoningToggle = new QToolButton(card);
    m_reasoningToggle->setObjectName(QStringLiteral("reasoningToggle"));
    m_reasoningToggle->setText(QStringLiteral("Gedankengang"));
    m_reasoningToggle->setCheckable(true);
    m_reasoningToggle->setAutoRaise(true);
    m_reasoningToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_reasoningToggle->setArrowType(Qt::RightArrow);
    column->addWidget(m_reasoningToggle);
    m_reasoning = selectableLabel(card);
    m_reasoning->setObjectName(QStringLiteral("reasoning"));
    ViewStyle::styleLabel(m_reasoning, ViewStyle::callout(), ViewStyle::Tint::secondary);
    m_reasoning->hide();
    column->addWidget(m_reasoning);
    connect(m_reasoningToggle, &QToolButton::toggled, this, [this](bool open) {
        m_reasoningToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_reasoning->setVisible(open && !m_reasoning->text().isEmpty());
    });

    m_answer = selectableLabel(card);
    m_answer->setObjectName(QStringLiteral("answer"));
    ViewStyle::styleLabel(m_answer, ViewStyle::system(14), ViewStyle::Tint::primary);
    column->addWidget(m_answer);
    column->addStretch(1);

    m_scroll->setWidget(holder);
    // The stage shows through around the card.
    holder->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_scroll->installEventFilter(this);
    return m_scroll;
}

void TextOrderView::showAnswer(const TextRequest &version, bool live)
{
    const QString answer = live ? m_tester->answer() : version.answer;
    const QString reasoning = live ? m_tester->reasoning() : version.reasoning;
    const std::optional<QString> error = live ? m_tester->error() : version.error;
    const bool hasError = error && !error->isEmpty();

    m_progressRow->setVisible(live);
    m_status->setText(m_tester->status().value_or(QStringLiteral("läuft …")));
    m_error->setVisible(hasError);
    m_error->setText(hasError ? QStringLiteral("⚠ ") + *error : QString());
    m_reasoningToggle->setVisible(!reasoning.isEmpty());
    m_reasoning->setText(reasoning);
    m_reasoning->setVisible(!reasoning.isEmpty() && m_reasoningToggle->isChecked());
    if (!answer.isEmpty() || hasError) {
        ViewStyle::setTint(m_answer, ViewStyle::Tint::primary);
        m_answer->setText(answer);
    } else {
        ViewStyle::setTint(m_answer, ViewStyle::Tint::tertiary);
        m_answer->setText(live ? QStringLiteral("…") : QStringLiteral("Keine Antwort."));
    }
    m_shortAnswer = answer.size() < TextPageModel::scrollFrom;
    fitAnswerHeight();
}

void TextOrderView::fitAnswerHeight()
{
    // A short answer keeps its natural height at the card's width (the page
    // scrolls, not the card); a long one scrolls within 260 to 520.
    if (m_shortAnswer) {
        QWidget *content = m_scroll->widget();
        const int width = m_scroll->viewport()->width();
        const int natural = content->hasHeightForWidth() && width > 0 ? content->heightForWidth(width)
                                                                       : content->sizeHint().height();
        m_scroll->setMinimumHeight(std::max(260, std::min(natural, 2000)));
        m_scroll->setMaximumHeight(std::max(260, natural));
    } else {
        m_scroll->setMinimumHeight(260);
        m_scroll->setMaximumHeight(520);
    }
}

bool TextOrderView::eventFilter(QObject *watched, QEvent *event)
{
    // A new width wraps the answer anew.
    if (watched == m_scroll && event->type() == QEvent::Resize)
        fitAnswerHeight();
    return QWidget::eventFilter(watched, event);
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
    QString barKey = version.id.toString() + u'|' + meta + u'|' + symbol + u'|' + QString::number(text.size()) + u'|'
        + file.value_or(QString()) + u'|' + QString::number(live);
    for (const auto &v : versions)
        barKey += u'|' + v.id.toString() + u':' + QString::number(v.number);
    if (barKey != m_barKey || !m_stageBar) {
        m_barKey = barKey;
        std::function<bool()> copy;
        std::function<void()> save;
        if (!text.isEmpty()) {
            copy = [text] {
                Desktop::shared().copyText(text);
                return true;
            };
            const TextRequest saved = version;
            save = [this, saved] { saveAnswer(saved); };
        }
        auto *actions = new ResultActions(QStringLiteral("Antwort"), copy, save,
                                          file ? std::optional<QUrl>(QUrl::fromLocalFile(*file)) : std::nullopt);
        auto *bar = new StageBar(versions, version.id, [this](QUuid id) { select(id); },
                                 meta.isEmpty() ? std::nullopt : std::optional<QString>(meta), symbol, actions,
                                 m_stage->parentWidget());
        if (m_stageBar) {
            m_centerLayout->replaceWidget(m_stageBar, bar);
            m_stageBar->hide();
            m_stageBar->deleteLater();
        } else {
            m_centerLayout->insertWidget(m_centerLayout->indexOf(m_stage) + 1, bar);
        }
        m_stageBar = bar;
    }

    const QString title = TextPageModel::inputTitle(version);
    const std::optional<QString> details = TextPageModel::inputDetails(version);
    const QString inputKey = version.id.toString() + u'|' + title + u'|' + version.prompt + u'|' + details.value_or(QString());
    if (inputKey != m_inputKey || !m_input) {
        m_inputKey = inputKey;
        auto *block = new InputBlock(title, version.prompt, std::nullopt, QStringLiteral("Einzelheiten"), details,
                                     m_stage->parentWidget());
        if (m_input) {
            m_centerLayout->replaceWidget(m_input, block);
            m_input->hide();
            m_input->deleteLater();
        } else {
            m_centerLayout->insertWidget(m_centerLayout->indexOf(m_stageBar) + 1, block);
        }
        m_input = block;
    }

    const QDateTime now = ViewClock::shared().now();
    QList<VersionRow> rows;
    for (const TextRequest &each : m_order->versions)
        rows.append(TextPageModel::versionRow(each, m_order->versions, now));
    m_versions->setRows(rows);
    m_versions->model()->setSelection(version.id);
}

void TextOrderView::refresh()
{
    m_order = m_tester->order(m_orderID);
    if (!m_order)
        return;  // deleted: the page puts another view in place
    const TextRequest version = *shown();
    const bool live = isLive(version);
    const QUuid orderID = m_orderID;
    m_screen->setOrder(m_order->title(), m_order->orderLabel(),
                       [orderID] { TextTester::shared().deleteOrder(orderID); });
    showAnswer(version, live);
    showBarAndBlocks(version, live);
    if (m_shownID != version.id) {
        m_shownID = version.id;
        load(version);
    } else {
        refreshRecipe();
    }
}

void TextOrderView::select(const QUuid &version) { Workspace::shared().setVersion(m_orderID, version); }

void TextOrderView::load(const TextRequest &version)
{
    m_form = TextPageModel::Form::from(version);
    buildRecipe(version);
}

void TextOrderView::setForm(const std::function<void(TextPageModel::Form &)> &change)
{
    change(m_form);
    refreshRecipe();
}

void TextOrderView::buildRecipe(const TextRequest &version)
{
    const qint64 base = version.versionNumber();
    const Role role = TextPageModel::composerRole(version.role);
    auto *recipe = new RecipePanel(QStringLiteral("Nächste Version"), QStringLiteral("aus Version ") + QString::number(base));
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
    m_prompt->setText(m_form.prompt);
    connect(m_prompt, &RecipeTextBox::textChanged, this,
            [this](const QString &text) { setForm([&](TextPageModel::Form &form) { form.prompt = text; }); });
    promptLayout->addWidget(m_prompt);
    m_promptDisclosure = new RecipeDisclosure(QStringLiteral("Prompt von Version ") + QString::number(base)
                                                  + QStringLiteral(" ändern"),
                                              false, promptHolder, content);
    stack->addWidget(m_promptDisclosure);
    recipe->addContent(content);

    m_options = new RecipeOptions(QStringLiteral("Optionen"), {}, false);
    auto *who = new RecipeSection(QStringLiteral("Wer rechnet"), m_options);
    auto *roleLabel = ViewStyle::label(version.role, ViewStyle::caption(), ViewStyle::Tint::secondary);
    who->addContent(new RecipeRow(QStringLiteral("Anlass"), false, roleLabel, who));
    EngineModelChip::Fallback fallback;
    fallback.label = QStringLiteral("wie Version ") + QString::number(base);
    fallback.engine = version.engine.value_or(role.resolvedEngine().id);
    fallback.model = version.model.value_or(role.model);
    m_chip = new EngineModelChip(role, Occasion::text, fallback);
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
    QWidget *textSection = text.section;
    m_options->addContent(textSection);
    recipe->addContent(m_options);

    RecipeFooter::Inputs inputs;
    inputs.base = base;
    inputs.primary = [this] { createVersion(); };
    inputs.regenerate = [this] { regenerate(); };
    inputs.regenerateHelp = TextPageModel::regenerateHelp(base);
    m_footer = new RecipeFooter(inputs, recipe);
    recipe->setFooter(m_footer);
    m_screen->setRecipe(recipe);
    refreshRecipe();
}

void TextOrderView::refreshRecipe()
{
    if (!m_order || !m_footer)
        return;
    const TextRequest version = *shown();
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
    m_chipRow->setChanged(m_form.engine.has_value());
    m_thinkingRow->setChanged(TextPageModel::thinkingChanged(m_form, version));
    m_system->setChanged(systemChanged);

    const bool running = m_tester->isRunning();
    RecipeFooter::Inputs inputs = m_footer->inputs();
    inputs.changes = TextPageModel::changes(m_form, version);
    inputs.status = running ? std::optional<QString>(m_tester->status().value_or(QStringLiteral("läuft …"))) : std::nullopt;
    inputs.busy = running;
    inputs.primaryTitle = QStringLiteral("Version ") + QString::number(TextPageModel::nextVersionNumber(*m_order))
        + QStringLiteral(" erzeugen");
    inputs.primaryEnabled = !running && !inputs.changes.isEmpty();
    inputs.regenerateEnabled = !running;
    m_footer->setInputs(inputs);
}

void TextOrderView::createVersion()
{
    if (!m_order)
        return;
    const TextRequest version = *shown();
    const TextPageModel::Plan plan = TextPageModel::createPlan(m_form, version);
    const std::optional<QString> system = TextPageModel::systemOverride(m_form, version);
    JobStore *store = m_store;
    std::optional<QUuid> id;
    switch (plan.kind) {
    case TextPageModel::Plan::changedVersion:
        id = m_tester->newVersion(version, plan.prompt, m_form.newAttachments, m_form.engine, m_form.model,
                                  m_form.thinking, system, store);
        break;
    case TextPageModel::Plan::followUp:
        id = m_tester->followUp(version, plan.wish, m_form.newAttachments, m_form.engine, m_form.model, m_form.thinking,
                                system, store);
        break;
    case TextPageModel::Plan::sameAgain:
        id = m_tester->newVersion(version, std::nullopt, m_form.newAttachments, m_form.engine, m_form.model,
                                  m_form.thinking, system, store);
        break;
    }
    if (id)
        Workspace::shared().showNewVersion(*id, m_orderID, m_store);
}

void TextOrderView::regenerate()
{
    if (!m_order)
        return;
    const TextRequest version = *shown();
    const std::optional<QUuid> id =
        m_tester->newVersion(version, std::nullopt, {}, m_form.engine, m_form.model, m_form.thinking,
                             TextPageModel::systemOverride(m_form, version), m_store);
    if (id)
        Workspace::shared().showNewVersion(*id, m_orderID, m_store);
}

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
    [[maybe_unused]] auto task = [](QPointer<TextOrderView> self, QPointer<JobStore> store, QStringList paths,
                                    QUuid shownID) -> QCoro::Task<void> {
        const Attachment::Loaded loaded = co_await Attachment::load(std::move(paths));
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
    QSaveFile file(path);
    const QByteArray bytes = version.answer.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (JobStore *store = m_store)
            store->setErrorMessage(QStringLiteral("Die Antwort ließ sich nicht speichern: ") + file.errorString());
    }
}
