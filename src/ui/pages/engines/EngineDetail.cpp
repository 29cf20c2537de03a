/*
 * Shows and edits one engine, identified by id, in a scrolling pane. build() makes the widgets
 * once from the engine's kind: an "Engine" group with name, address, key, service options and
 * served tasks; a "Zustand" group to install, start, stop, check or uninstall; and either the list
 * of models the engine reports or one catalogue group per served task. Each change of the
 * controller or the page model calls refresh(), which rewrites values and visibility. Edits go
 * through edit(), which changes a copy of the engine freshly looked up by id and hands it to the
 * page model. Checks run as coroutines whose results count only when no newer check has started.
 */
#include "ui/pages/engines/EngineDetail.h"

#include "core/config/EnginePlatform.h"
#include "core/config/ModelCatalog.h"
#include "core/engines/control/EngineCheck.h"
#include "core/engines/control/EngineControl.h"
#include "core/engines/control/EngineFacts.h"
#include "core/engines/control/EngineStatus.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/FrameRules.h"
#include "ui/pages/engines/ActivityView.h"
#include "ui/pages/engines/CatalogRow.h"
#include "ui/pages/engines/DeleteModelButton.h"
#include "ui/pages/engines/EngineTexts.h"
#include "ui/pages/engines/EnginesPageModel.h"
#include "ui/pages/engines/KeyField.h"
#include "ui/pages/engines/ModelUsers.h"
#include "ui/pages/engines/UninstallButton.h"
#include "ui/pages/engines/UsedBy.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "ui/widgets/Layouts.h"
#include "ui/widgets/Spinner.h"
#include "ui/widgets/SymbolLabel.h"
#include "ui/widgets/ViewClock.h"
#include "ui/widgets/ViewStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Green marks success and running state. Orange marks failed checks and warning answers.
const QColor green(52, 199, 89);
const QColor orange(255, 149, 0);

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = ViewStyle::label(text, ViewStyle::caption(), ViewStyle::Tint::secondary, parent);
    label->setWordWrap(true);
    return label;
}

// Beside each "Prüfen": a spinner while a check runs, else the last line with
// its mark, else the last answer of the engine: "antwortet", or, when it does
// not answer, the state its row on the Engines page shows ("nicht installiert",
// "installiert", "nicht erreichbar", "antwortet nicht").
QWidget *makeCheckStatus(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new Spinner(12, box);
    spinner->setObjectName(QStringLiteral("spinner"));
    auto *line = new SymbolLabel(box);
    line->setObjectName(QStringLiteral("line"));
    line->setTextFont(ViewStyle::caption());
    line->setWordWrap(true);
    auto *answer = ViewStyle::label(QString(), ViewStyle::caption(), ViewStyle::Tint::secondary, box);
    answer->setObjectName(QStringLiteral("answer"));
    row->addWidget(spinner);
    row->addWidget(line, 1);
    row->addWidget(answer);
    return box;
}

// At most one of the three parts is visible. A running check shows the spinner; a finished check
// shows its line; otherwise an engine reached by URL with known reachability shows the answer. The
// children are found by the object names set in makeCheckStatus, so both functions must keep the
// same names.
void showCheckStatus(QWidget *box, bool checking, const std::optional<QString> &result, bool ok, const Engine &engine,
                     const std::optional<bool> &reachable, const EngineStatus &rowState)
{
    auto *spinner = box->findChild<Spinner *>(QStringLiteral("spinner"));
    auto *line = box->findChild<SymbolLabel *>(QStringLiteral("line"));
    auto *answer = box->findChild<QLabel *>(QStringLiteral("answer"));
    spinner->setVisible(checking);
    line->setVisible(!checking && result);
    const bool showAnswer = !checking && !result && EngineKinds::isReachedByURL(engine.kind) && reachable;
    answer->setVisible(showAnswer);
    if (!checking && result) {
        line->set(ok ? QStringLiteral("check-circle-fill") : QStringLiteral("exclamation-triangle-fill"), *result, ok ? green : orange);
        line->setAccessibleName(*result);
    }
    if (showAnswer) {
        answer->setText(*reachable ? QStringLiteral("antwortet") : rowState.text);
        const bool warn = !*reachable && rowState.tone == EngineStatus::Tone::orange;
        // The answer is green when the engine answers and orange when it does not answer and its
        // row tone is orange. In every other case it uses the default colour.
        answer->setStyleSheet(*reachable || warn ? QStringLiteral("color: %1").arg((*reachable ? green : orange).name())
                                                 : QString());
        answer->setAccessibleName(answer->text());
    }
    // The box's accessible name follows whichever part is visible and is empty when none is.
    box->setAccessibleName(checking ? QStringLiteral("prüft …") : result ? *result : showAnswer ? answer->text() : QString());
}

// Returns nullopt when the controller has no entry for the id, meaning reachability is not known
// yet. Callers keep this apart from false.
std::optional<bool> reachabilityOf(const EngineControl *control, const QString &id)
{
    const auto found = control->reachable().find(id);
    if (found == control->reachable().end())
        return std::nullopt;
    return *found;
}

} // namespace

// The controller is taken from the page model once and used for the pane's whole life.
EngineDetail::EngineDetail(EnginesPageModel *page, const QString &engineId, HubSearch hubSearch, QWidget *parent)
    : QScrollArea(parent), m_page(page), m_id(engineId), m_hubSearch(std::move(hubSearch)), m_control(page->control())
{
    setObjectName(QStringLiteral("engineDetail"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    build();
    connect(m_control, &EngineControl::changed, this, &EngineDetail::refresh);
    connect(m_page, &EnginesPageModel::changed, this, &EngineDetail::refresh);
    refresh();
    // Once the pane is in place: the refresh may report at once.
    QMetaObject::invokeMethod(this, [this] { refreshTask(); }, Qt::QueuedConnection);
}

// The engine is looked up by id on every call, so edits made elsewhere are seen at once. Without a
// page model, or without a matching id, the result is a default Engine carrying only the id.
Engine EngineDetail::engine() const
{
    if (m_page)
        for (const Engine &e : m_page->engines())
            if (e.id == m_id)
                return e;
    Engine none;
    none.id = m_id;
    return none;
}

// The order matters: refresh() pairs m_occasionToggles[i] with entry i, and toggled() returns
// occasions in this order.
const QList<Occasion> &EngineDetail::manualOccasionChoices()
{
    static const QList<Occasion> choices{Occasion::text, Occasion::vision, Occasion::image, Occasion::speech};
    return choices;
}

// The result always follows the order of manualOccasionChoices and has no duplicates; occasions
// outside the choices are dropped. For example, manual {speech, text} with image turned on gives
// {text, image, speech}.
QList<Occasion> EngineDetail::toggled(const QList<Occasion> &manual, Occasion occasion, bool on)
{
    QList<Occasion> result;
    for (Occasion o : manualOccasionChoices()) {
        const bool member = o == occasion ? on : manual.contains(o);
        if (member)
            result << o;
    }
    return result;
}

// Does nothing once the page model is gone. Otherwise the change is applied to a fresh copy, so
// two quick edits each start from the model's current engine.
void EngineDetail::edit(const std::function<void(Engine &)> &change)
{
    if (!m_page)
        return;
    Engine e = engine();
    change(e);
    m_page->updateEngine(e);
}

// Called only from the constructor, so which sections and fields exist follows the engine's kind
// at that moment. Fields a kind does not get stay null, and refresh() checks them before use.
void EngineDetail::build()
{
    const Engine e = engine();
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(14);
    setWidget(content);
    column->addWidget(buildEngineSection(e, content));
    column->addWidget(buildStateSection(e, content));
    if (EngineKinds::isReachedByURL(e.kind))
        column->addWidget(buildModelsSection(e, content));
    else
        addCatalogSections(column);
    column->addStretch(1);
}

namespace {
// Fields as wide as what they hold, not as the window: an address line of
// 1,100 px is hard to read.
constexpr int fieldWidth = 600;
} // namespace

QGroupBox *EngineDetail::buildEngineSection(const Engine &e, QWidget *content)
{
    m_engineBox = new QGroupBox(QStringLiteral("Engine"), content);
    auto *engineColumn = new QVBoxLayout(m_engineBox);
    m_engineForm = new QFormLayout;
    m_engineForm->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    engineColumn->addLayout(m_engineForm);
    m_name = new QLineEdit(e.name, m_engineBox);
    m_name->setAccessibleName(QStringLiteral("Name"));
    // textEdited fires only on user input, not on setText, so refresh() writing an outside change
    // back into the field does not loop into another edit.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &t) { edit([&](Engine &x) { x.name = t; }); });
    m_name->setMaximumWidth(fieldWidth);
    m_engineForm->addRow(QStringLiteral("Name"), m_name);
    if (EngineKinds::isReachedByURL(e.kind)) {
        m_address = new QLineEdit(e.baseURL, m_engineBox);
        m_address->setAccessibleName(QStringLiteral("Adresse"));
        m_address->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        if (e.kind == EngineKind::cloud)
            m_address->setPlaceholderText(QStringLiteral("etwa ") + EngineTexts::firstExampleAddress() + QStringLiteral(" oder ")
                                          + EngineTexts::secondExampleAddress());
        connect(m_address, &QLineEdit::textEdited, this, [this](const QString &t) { edit([&](Engine &x) { x.baseURL = t; }); });
        // Return in the address field asks the controller to refresh the engine as currently
        // stored.
        connect(m_address, &QLineEdit::returnPressed, this, [this] { m_control->refresh(engine()); });
        m_address->setMaximumWidth(fieldWidth);
        m_engineForm->addRow(QStringLiteral("Adresse"), m_address);
    }
    if (e.kind == EngineKind::tessro || e.kind == EngineKind::cloud) {
        // Only Tessro and cloud engines get a key field; the placeholder tells which kind of key
        // is meant.
        m_key = new KeyField(e.key.value_or(QString()),
                             e.kind == EngineKind::cloud ? QStringLiteral("API-Schlüssel des Dienstes")
                                                         : QStringLiteral("dort unter „Anwendungen“ anlegen"),
                             m_engineBox);
        connect(m_key, &KeyField::edited, this, [this](const QString &t) { edit([&](Engine &x) { x.key = t; }); });
        // Submitting the key starts the same connection check as the "Prüfen" button.
        connect(m_key, &KeyField::submitted, this, &EngineDetail::startCheck);
        m_key->setMaximumWidth(fieldWidth);
        m_engineForm->addRow(QStringLiteral("Schlüssel"), m_key);
    }
    if (EngineKinds::isReachedByURL(e.kind)) {
        m_connectionRow = new QWidget(m_engineBox);
        // As wide as the fields above it: "Prüfen" ends where they end.
        m_connectionRow->setMaximumWidth(fieldWidth);
        auto *row = new QHBoxLayout(m_connectionRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        QWidget *status = makeCheckStatus(m_connectionRow);
        // m_checkStatus gathers every check status box. Engines reached by URL get one here and
        // the others one in the state section. refresh() updates all of them alike.
        m_checkStatus << status;
        m_connectionCheck = new QPushButton(QStringLiteral("Prüfen"), m_connectionRow);
        m_connectionCheck->setObjectName(QStringLiteral("connectionCheck"));
        connect(m_connectionCheck, &QPushButton::clicked, this, &EngineDetail::startCheck);
        row->addWidget(status, 1);
        row->addWidget(m_connectionCheck);
        m_engineForm->addRow(QStringLiteral("Verbindung"), m_connectionRow);
    }
    if (e.kind == EngineKind::cloud)
        addServiceRows();
    m_served = new QLabel(m_engineBox);
    m_served->setObjectName(QStringLiteral("servedOccasions"));
    m_served->setWordWrap(true);
    m_served->setToolTip(e.kind == EngineKind::cloud ? QStringLiteral("Aus der Modellliste des Dienstes erkannt – soweit Tessro es "
                                                                      "nutzen kann (Text, Bild erkennen, Bild generieren).")
                                                     : QStringLiteral("Legt die Art der Engine fest."));
    // A service names "Aufgaben" once: the list follows its picker without a label of its own.
    m_engineForm->addRow(e.kind == EngineKind::cloud ? QString() : QStringLiteral("Aufgaben"), m_served);
    m_engineFooter = caption(QString(), m_engineBox);
    engineColumn->addWidget(m_engineFooter);
    return m_engineBox;
}

// Only cloud engines get these rows. refresh() uses a non-null m_provider as the sign that
// m_occasionMode, the toggles and m_dialect exist too.
void EngineDetail::addServiceRows()
{
    m_provider = new QCheckBox(QStringLiteral("Externer Anbieter"), m_engineBox);
    m_provider->setToolTip(QStringLiteral("An: ein kommerzieller Dienst mit Abo (Abacus, OpenAI …) – kostet, Daten gehen an "
                                          "Dritte. Aus: ein anderer Rechner, etwa der eines Freundes."));
    connect(m_provider, &QCheckBox::clicked, this, [this](bool on) { edit([&](Engine &x) { x.provider = on; }); });
    m_engineForm->addRow(QString(), m_provider);
    m_occasionMode = new QComboBox(m_engineBox);
    m_occasionMode->setAccessibleName(QStringLiteral("Aufgaben"));
    m_occasionMode->addItems({QStringLiteral("aus der Modellliste erkennen"), QStringLiteral("selbst festlegen")});
    m_occasionMode->setToolTip(QStringLiteral("Manche Dienste sagen in ihrer Modellliste nicht, was ihre Modelle können – dann "
                                              "hier selbst festlegen."));
    // Index 1 starts a manual list from the detected occasions, but only when none is stored yet.
    // Index 0 deletes the manual list, so detection applies again and the manual choices are lost.
    connect(m_occasionMode, &QComboBox::activated, this, [this](int index) {
        edit([&](Engine &x) {
            if (index == 1) {
                if (!x.manualOccasions)
                    x.manualOccasions = x.occasions.value_or(QList<Occasion>{});
            } else {
                x.manualOccasions.reset();
            }
        });
    });
    m_occasionMode->setMaximumWidth(fieldWidth);
    m_engineForm->addRow(QStringLiteral("Aufgaben"), m_occasionMode);
    for (Occasion o : manualOccasionChoices()) {
        auto *toggle = new QCheckBox(FrameRules::occasionLabel(o), m_engineBox);
        toggle->setContentsMargins(16, 0, 0, 0);
        connect(toggle, &QCheckBox::clicked, this, [this, o](bool on) {
            // Each toggle rebuilds the whole manual list through toggled(), starting from an empty
            // list when there is none.
            edit([&](Engine &x) { x.manualOccasions = toggled(x.manualOccasions.value_or(QList<Occasion>{}), o, on); });
        });
        m_occasionToggles << toggle;
        m_engineForm->addRow(QString(), toggle);
    }
    m_dialect = new QComboBox(m_engineBox);
    m_dialect->setAccessibleName(QStringLiteral("Bilder über"));
    // The item order must follow ImageDialect's numeric values: the handler below converts the
    // index directly to the enum, and refresh() converts the enum back to an index.
    for (ImageDialect d : {ImageDialect::automatic, ImageDialect::images, ImageDialect::chat})
        m_dialect->addItem(EngineTexts::dialectLabel(d));
    m_dialect->setToolTip(QStringLiteral("Automatisch: erst die Bilder-Schnittstelle von OpenAI, sonst der Chat mit "
                                         "Bildausgabe (Abacus, OpenRouter). Tessro merkt sich, was geklappt hat."));
    connect(m_dialect, &QComboBox::activated, this, [this](int index) {
        edit([&](Engine &x) {
            if (index == 0)
                x.imageDialect.reset();
            else
                x.imageDialect = ImageDialect(index);
        });
    });
    m_dialect->setMaximumWidth(fieldWidth);
    m_dialectRow = m_dialect;
    m_engineForm->addRow(QStringLiteral("Bilder über"), m_dialect);
}

// Builds the installed and running labels, the activity view, the main button, an optional check
// button with its status, and the uninstall slot. refresh() decides what is visible and enabled.
QGroupBox *EngineDetail::buildStateSection(const Engine &e, QWidget *content)
{
    m_stateBox = new QGroupBox(QStringLiteral("Zustand"), content);
    auto *stateColumn = new QVBoxLayout(m_stateBox);
    auto *stateForm = new QFormLayout;
    stateForm->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_installed = new QLabel(m_stateBox);
    m_installedLabel = new QLabel(QStringLiteral("Installiert"), m_stateBox);
    stateForm->addRow(m_installedLabel, m_installed);
    m_running = new QLabel(m_stateBox);
    stateForm->addRow(QStringLiteral("Läuft"), m_running);
    stateColumn->addLayout(stateForm);
    stateColumn->addWidget(new ActivityView(m_id, m_control, m_stateBox));
    m_stateButtons = new QWidget(m_stateBox);
    auto *buttons = new QHBoxLayout(m_stateButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    m_mainButton = new QPushButton(m_stateButtons);
    m_mainButton->setObjectName(QStringLiteral("stateButton"));
    // The engine is read again at click time. Only a definite "not installed" installs; an unknown
    // state goes on to stop or start depending on whether the engine runs.
    connect(m_mainButton, &QPushButton::clicked, this, [this] {
        const Engine now = engine();
        if (EngineControl::isInstalled(now) == false)
            m_control->install(now);
        else if (m_control->isRunning(now))
            m_control->stop(now);
        else
            m_control->start(now);
    });
    buttons->addWidget(m_mainButton);
    // Engines not reached by URL have no connection row, so their check button and status sit here
    // instead.
    if (!EngineKinds::isReachedByURL(e.kind)) {
        m_stateCheck = new QPushButton(QStringLiteral("Prüfen"), m_stateButtons);
        m_stateCheck->setObjectName(QStringLiteral("stateCheck"));
        connect(m_stateCheck, &QPushButton::clicked, this, &EngineDetail::startCheck);
        buttons->addWidget(m_stateCheck);
        QWidget *status = makeCheckStatus(m_stateButtons);
        m_checkStatus << status;
        buttons->addWidget(status, 1);
    }
    buttons->addStretch(1);
    // The uninstall button sits in its own slot widget so refresh() can hide it whenever the
    // engine is not definitely installed.
    m_uninstallSlot = new QWidget(m_stateButtons);
    auto *slot = new QHBoxLayout(m_uninstallSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    slot->addWidget(new UninstallButton(e, m_control, m_uninstallSlot));
    buttons->addWidget(m_uninstallSlot);
    stateColumn->addWidget(m_stateButtons);
    m_stateFooter = caption(QString(), m_stateBox);
    m_stateFooter->setObjectName(QStringLiteral("stateFooter"));
    stateColumn->addWidget(m_stateFooter);
    return m_stateBox;
}

// Only engines reached by URL get this section. Its rows are filled later by rebuildModels(),
// called from refresh().
QGroupBox *EngineDetail::buildModelsSection(const Engine &e, QWidget *content)
{
    m_modelsBox = new QGroupBox(EngineTexts::modelsHeader(e.kind), content);
    m_modelsBox->setObjectName(QStringLiteral("modelsSection"));
    auto *modelsColumn = new QVBoxLayout(m_modelsBox);
    m_modelRows = new QWidget(m_modelsBox);
    // The layout is owned by m_modelRows through its constructor argument. rebuildModels() reaches
    // it again through layout().
    new QVBoxLayout(m_modelRows);
    m_modelRows->layout()->setContentsMargins(0, 0, 0, 0);
    modelsColumn->addWidget(m_modelRows);
    m_loadRow = new QWidget(m_modelsBox);
    auto *load = new QHBoxLayout(m_loadRow);
    load->setContentsMargins(0, 0, 0, 0);
    m_loadField = new QLineEdit(m_loadRow);
    m_loadField->setAccessibleName(QStringLiteral("Modell laden"));
    m_loadField->setPlaceholderText(EngineTexts::loadPlaceholder(e.kind));
    m_loadField->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_loadButton = new QPushButton(QStringLiteral("Laden"), m_loadRow);
    // Every keystroke refreshes the pane so the "Laden" button follows whether the field holds any
    // non-blank text.
    connect(m_loadField, &QLineEdit::textChanged, this, &EngineDetail::refresh);
    // The field's text is passed as typed. The button is enabled only when its trimmed text is not
    // empty.
    connect(m_loadButton, &QPushButton::clicked, this, [this] { m_control->downloadModel(m_loadField->text(), engine()); });
    load->addWidget(new QLabel(QStringLiteral("Modell laden"), m_loadRow));
    load->addWidget(m_loadField, 1);
    load->addWidget(m_loadButton);
    if (m_hubSearch) {
        // Nothing comes back: loads started in the chooser show in this list when they end.
        m_hubButton = new QPushButton(QStringLiteral("Auf Hugging Face suchen …"), m_loadRow);
        connect(m_hubButton, &QPushButton::clicked, this, [this] {
            m_hubSearch(window());
        });
        load->addWidget(m_hubButton);
    }
    modelsColumn->addWidget(m_loadRow);
    m_modelsFooter = caption(QString(), m_modelsBox);
    modelsColumn->addWidget(m_modelsFooter);
    return m_modelsBox;
}

// Makes one group per served occasion, in the engine's order, holding the catalogue models of the
// same engine kind and occasion. An occasion without catalogue models gets no group. Rows are
// built once here and keep themselves up to date.
void EngineDetail::addCatalogSections(QVBoxLayout *into)
{
    const Engine e = engine();
    for (Occasion occasion : e.servedOccasions()) {
        QList<CatalogModel> rows;
        for (const CatalogModel &m : CatalogModel::all())
            if (m.engine == e.kind && m.occasion == occasion)
                rows << m;
        if (rows.isEmpty())
            continue;
        auto *box = new QGroupBox(FrameRules::occasionLabel(occasion), widget());
        box->setObjectName(QStringLiteral("catalogSection"));
        auto *list = new QVBoxLayout(box);
        for (const CatalogModel &m : rows)
            list->addWidget(new CatalogRow(e, m, true, m_control, box));
        into->addWidget(box);
    }
}

// Builds a text key from everything the rows show: names, reachability (−1 when unknown), busy,
// delete permission, engine name, task lists, and the state text when no name is listed. Rows are
// rebuilt only when this key differs from the last one. For example, a progress report that
// changes nothing here leaves the rows alone.
void EngineDetail::rebuildModels(const QString &state)
{
    if (!m_modelRows)
        return;
    const Engine e = engine();
    const QStringList names = m_control->models().value(e.id);
    const std::optional<bool> reachable = reachabilityOf(m_control, e.id);
    const bool busy = m_control->activity().contains(e.id);
    const auto occasions = m_control->modelOccasions().value(e.id);
    const bool deletes = EngineControl::canDeleteModels(e);
    // Rebuilt only when what they show changed, so a progress report does not
    // throw away an open confirmation's button.
    QString shown = names.join(u'\n') + u'|' + QString::number(reachable ? int(*reachable) : -1) + u'|' + QString::number(busy)
                    + u'|' + QString::number(deletes) + u'|' + e.name + u'|' + (names.isEmpty() ? state : QString());
    for (auto it = occasions.begin(); it != occasions.end(); ++it) {
        shown += u'|' + it.key();
        for (Occasion o : it.value())
            shown += u',' + Occasions::rawValue(o);
    }
    if (shown == m_shownModels)
        return;
    m_shownModels = shown;
    // The old rows are disposed of later, not at once, so a click handler or confirmation tied to
    // them is not destroyed during the call.
    Layouts::disposeLater(m_modelRows->layout());
    // The cast holds because buildModelsSection created this layout as a QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(m_modelRows->layout());
    if (names.isEmpty()) {
        // Unknown reachability counts as not reachable for the message.
        QLabel *none = ViewStyle::label(EngineTexts::noModelsText(reachable == true, state), font(), ViewStyle::Tint::secondary,
                                        m_modelRows);
        none->setObjectName(QStringLiteral("noModels"));
        layout->addWidget(none);
        return;
    }
    const QList<Role> roles = Settings::roles();
    QPointer<EngineControl> control(m_control);
    QPointer<EngineDetail> self(this);
    for (const QString &name : names) {
        auto *row = new QWidget(m_modelRows);
        row->setObjectName(QStringLiteral("modelRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        // One line, cut with "…" where the pane is narrower than a long name
        // (a service's ids run past a hundred characters): the pane never scrolls sideways.
        auto *label = new ClampedLabel(name, 1, row);
        label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        label->setAccessibleName(name);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setMinimumWidth(80);
        line->addWidget(label, 1);
        // Task captions appear only for cloud engines with an entry for this model. An entry with
        // an empty list reads "von Tessro nicht nutzbar".
        if (e.kind == EngineKind::cloud && occasions.contains(name)) {
            QStringList titles;
            for (Occasion o : occasions.value(name))
                titles << FrameRules::occasionLabel(o);
            QLabel *uses = caption(titles.isEmpty() ? QStringLiteral("von Tessro nicht nutzbar") : titles.join(QStringLiteral(", ")), row);
            // One line as wide as its text: the row has the room, and a wrapped
            // label would be squeezed into a narrow column beside the free width.
            uses->setWordWrap(false);
            line->addWidget(uses);
        }
        line->addWidget(new UsedBy(e.id, name, row));
        // Only where Tessro can remove the model: a service's list offers nothing to delete.
        if (deletes) {
            // The delete action looks the engine up again through the pane when clicked and does
            // nothing once the pane or the controller is gone.
            auto *remove = new DeleteModelButton(name, ModelUsers::ofModel(roles, e.id, name), [control, self, name] {
                if (control && self)
                    control->deleteModel(self->engine(), name);
            }, row);
            remove->setEnabled(!busy);
            line->addWidget(remove);
        }
        layout->addWidget(row);
    }
}

// Does nothing without a page model. Otherwise it reads the engine and controller facts once and
// writes them into all three sections. The models list is last because it uses the row state
// computed here.
void EngineDetail::refresh()
{
    if (!m_page)
        return;
    const Engine e = engine();
    const std::optional<bool> installed = EngineControl::isInstalled(e);
    const bool running = m_control->isRunning(e);
    const bool busy = m_control->activity().contains(e.id);
    const std::optional<bool> reachable = reachabilityOf(m_control, e.id);

    // Fields keep what the user types; only an outside change is written in.
    if (m_name->text() != e.name && !m_name->hasFocus())
        m_name->setText(e.name);
    if (m_address && m_address->text() != e.baseURL && !m_address->hasFocus())
        m_address->setText(e.baseURL);
    // The key field is only overwritten while the user is not typing in it.
    if (m_key && !m_key->field()->hasFocus())
        m_key->setKey(e.key.value_or(QString()));
    if (m_connectionCheck)
        m_connectionCheck->setEnabled(!m_checking && !busy);
    if (m_provider) {
        // An engine with no provider setting shows as an external provider.
        m_provider->setChecked(e.provider.value_or(true));
        m_occasionMode->setCurrentIndex(e.manualOccasions ? 1 : 0);
        for (qsizetype i = 0; i < m_occasionToggles.size(); ++i) {
            m_occasionToggles[i]->setVisible(e.manualOccasions.has_value());
            // Toggle i stands for manualOccasionChoices()[i]. Every toggle is hidden, and none is
            // checked, while no manual list exists.
            m_occasionToggles[i]->setChecked(e.manualOccasions && e.manualOccasions->contains(manualOccasionChoices()[i]));
        }
        const bool images = e.servedOccasions().contains(Occasion::image);
        m_dialect->setVisible(images);
        // The dialect picker and its form label hide together whenever the engine serves no image
        // task.
        if (auto *label = m_engineForm->labelForField(m_dialect))
            label->setVisible(images);
        m_dialect->setCurrentIndex(int(e.imageDialect.value_or(ImageDialect::automatic)));
    }
    QStringList served;
    for (Occasion o : e.servedOccasions())
        served << FrameRules::occasionLabel(o);
    m_served->setText(served.join(QStringLiteral(", ")));
    m_served->setAccessibleName(m_served->text());
    m_engineFooter->setText(EngineTexts::engineFooter(e));

    // The state section is shown only for engines running on this machine.
    m_stateBox->setVisible(e.isOnThisMac());
    // When the installation state is unknown, the "Installiert" row is hidden entirely rather than
    // showing "nein".
    m_installedLabel->setVisible(installed.has_value());
    m_installed->setVisible(installed.has_value());
    m_installed->setText(installed == true ? QStringLiteral("ja") : QStringLiteral("nein"));
    // Unknown reachability is passed as false to the running text.
    m_running->setText(EngineTexts::runningText(e, running, reachable.value_or(false)));
    m_running->setStyleSheet(running ? QStringLiteral("color: %1").arg(green.name()) : QString());
    m_stateButtons->setEnabled(!busy);
    // A program that does not exist for this system cannot be installed or started.
    const bool absentHere = installed == false && !EngineKinds::runsHere(e.kind);
    m_mainButton->setEnabled(!absentHere);
    // A service Tessro neither starts nor stops gets no start or stop button that would do nothing.
    m_mainButton->setVisible(installed == false || EngineKinds::isStartedByTessro(e.kind));
    if (absentHere)
        m_installed->setText(QStringLiteral("nein – ") + EngineKinds::notHereText());
    m_mainButton->setText(installed == false ? QStringLiteral("Installieren") : running ? QStringLiteral("Stoppen") : QStringLiteral("Starten"));
    if (m_stateCheck)
        m_stateCheck->setEnabled(!m_checking);
    m_uninstallSlot->setVisible(installed == true);
    // The help of a service or another Tessro already stands under "Engine".
    const bool helpAbove = e.kind == EngineKind::cloud || e.kind == EngineKind::tessro;
    m_stateFooter->setText(helpAbove ? QString() : EngineTexts::helpText(e));
    m_stateFooter->setVisible(!helpAbove);

    // The same status the engine's row shows on the Engines page feeds both the check answer and
    // the empty model list.
    const EngineStatus rowState = EngineStatus::of(e, EngineFacts::of(*m_control));
    for (QWidget *status : m_checkStatus)
        showCheckStatus(status, m_checking, m_checkResult, m_checkOK, e, reachable, rowState);

    if (m_modelsBox) {
        m_modelsFooter->setText(EngineTexts::modelsFooter(e));
        m_loadRow->setVisible(e.isOnThisMac() && installed == true);
        // "Laden" needs a name that is not blank after trimming, and no running operation for this
        // engine.
        m_loadButton->setEnabled(!Settings::trimBlanks(m_loadField->text()).isEmpty() && !busy);
        // With no model listed, the engine's state as its row says it: one source for it.
        rebuildModels(rowState.text);
    }
}

void EngineDetail::startCheck() { check(); }

// Each check takes a new generation number. For example, a second click bumps it from 1 to 2, so
// when the first check ends its line with generation 1 is dropped and the spinner stays until
// check 2 reports.
QCoro::Task<void> EngineDetail::check()
{
    QPointer<EngineDetail> self(this);
    const quint64 generation = ++m_checkGeneration;
    const QString id = m_id;
    m_checking = true;
    // The old line is cleared before refresh() so the spinner shows alone while the check runs.
    m_checkResult.reset();
    refresh();
    // EngineCheck reads the engine through this function, so it sees edits made during the check.
    // If the pane is gone, it gets an engine carrying only the id.
    std::function<Engine()> current = [self, id] {
        if (self)
            return self->engine();
        Engine gone;
        gone.id = id;
        return gone;
    };
    EngineControl *control = m_control;
    const std::shared_ptr<StoreClock> clock = ViewClock::sharedPointer();
    // Only locals and the guarded pointer are used across the suspension; members are touched
    // again only after the pane is known to exist.
    const EngineCheck::Line line = co_await EngineCheck::run(current, control, clock);
    // A pane that went away, or a newer check, leaves this line unseen.
    if (!self || self->m_checkGeneration != generation || self->m_id != id)
        co_return;
    m_checkResult = line.text;
    m_checkOK = line.ok;
    m_checking = false;
    refresh();
}

// Called once, queued after construction. It clears any check line so the status shows the
// controller's answer, asks the controller to refresh this engine, and refreshes the pane
// afterwards only if it still exists.
QCoro::Task<void> EngineDetail::refreshTask()
{
    m_checkResult.reset();
    refresh();
    QPointer<EngineDetail> self(this);
    const Engine now = engine();
    co_await m_control->refresh(now);
    if (self)
        self->refresh();
}
