/*
 * Holds the generator's draft role and derives everything the page shows from it: the string, the
 * engine list, the model options and the status texts. Each mutator replaces the draft, emits
 * changed, and then calls followQuery, which hands the engine-and-occasion key to a ModelQuery.
 * The query's started and answered signals set and clear the loading state and store the engine's
 * model list. answered may also replace the draft's model. parse sets m_keepModel, so the first
 * answer after reading a string keeps the pasted model.
 */
#include "ui/pages/admin/GeneratorPageModel.h"

#include "core/config/EnginePlatform.h"
#include "core/config/ModelCatalog.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "ui/pages/admin/ModelQuery.h"
#include "ui/pages/admin/RoleEditorModel.h"

// m_draft is declared before m_query, so the draft exists when the query is built. The query reads
// the current draft through the lambda.
GeneratorPageModel::GeneratorPageModel(EngineControl *control, QObject *parent)
    : QObject(parent), m_draft(startDraft(Occasion::text)), m_query(new ModelQuery(control, [this] { return m_draft; }, this)),
      m_control(control)
{
    // The line follows engine control (the query asks again by itself).
    if (control)
        connect(control, &EngineControl::changed, this, &GeneratorPageModel::changed);
    // While a query runs, the old list is dropped and the loading flag makes statusLine show the
    // waiting text. modelOptions then offers only the draft's own model.
    connect(m_query, &ModelQuery::started, this, [this] {
        m_engineModels.reset();
        m_loading = true;
        Q_EMIT changed();
    });
    connect(m_query, &ModelQuery::answered, this, &GeneratorPageModel::answered);
}

namespace {

// An engine of this computer whose program cannot exist on this system.
bool notHere(const Engine &engine) { return engine.isOnThisMac() && !EngineKinds::runsHere(engine.kind); }

} // namespace

// Starts from the occasion's default role with a new id and pins the engine it resolves to. If
// that engine is on this computer but its kind cannot run here, both engine and model are cleared.
// Note, fallback and balance are always cleared.
Role GeneratorPageModel::startDraft(Occasion occasion)
{
    Role draft = Roles::defaultRole(occasion);
    draft.id = QUuid::createUuid();
    draft.engine = draft.resolvedEngine().id;
    // An engine that cannot exist here gives the string neither itself nor its model.
    if (notHere(draft.resolvedEngine())) {
        draft.engine.reset();
        draft.model.clear();
    }
    draft.note.reset();
    draft.fallback.reset();
    draft.balance.reset();
    return draft;
}

// An equal draft returns at once, so a presets write that changes nothing emits no signal and asks
// no query.
void GeneratorPageModel::setDraft(const Role &draft)
{
    if (draft == m_draft)
        return;
    m_draft = draft;
    Q_EMIT changed();
    followQuery();
}

QString GeneratorPageModel::produced() const { return Role::specString(m_draft); }

QString GeneratorPageModel::serverAddress() { return Settings::localBaseURL(); }

QString GeneratorPageModel::taskLabel(Occasion occasion) { return RoleEditorModel::taskTitle(occasion); }

// A new task discards the whole draft, engine and model included, and starts again from that
// occasion's defaults.
void GeneratorPageModel::setTask(Occasion occasion)
{
    if (occasion == m_draft.occasion)
        return;
    m_draft = startDraft(occasion);
    Q_EMIT changed();
    followQuery();
}

// The entries are the engines serving the occasion, minus those on this computer whose kind cannot
// run here.
QList<Engine> GeneratorPageModel::engineEntries() const
{
    QList<Engine> entries = Engine::servingOccasion(m_draft.occasion);
    entries.removeIf(notHere);
    return entries;
}

QString GeneratorPageModel::engineSelection() const { return m_draft.resolvedEngine().id; }

// Both choose methods copy the draft, change one field and pass the result through setDraft, so
// equal choices are ignored.
void GeneratorPageModel::chooseEngine(const QString &id)
{
    Role next = m_draft;
    next.engine = id;
    setDraft(next);
}

// Example: with answered models {a, b} and draft model c, the options are {c, a, b}. With no
// answer yet they are {c}. With an empty draft model they are just {a, b}.
QStringList GeneratorPageModel::modelOptions() const
{
    QStringList options = m_engineModels.value_or(QStringList());
    if (!m_draft.model.isEmpty() && !options.contains(m_draft.model))
        options.prepend(m_draft.model);
    return options;
}

// A catalogued model shows its catalogue label; any other id is shown as it is.
QString GeneratorPageModel::modelLabel(const QString &model)
{
    const auto catalogued = CatalogModel::find(model);
    return catalogued ? catalogued->label : model;
}

void GeneratorPageModel::chooseModel(const QString &model)
{
    Role next = m_draft;
    next.model = model;
    setDraft(next);
}

// The checks run in order and the first match wins: loading, then an engine that cannot exist
// here, then an engine reached by URL that gave no answer. Example: a URL engine whose query
// returned nullopt gets silentText in orange, while one that answered gets no line.
std::optional<GeneratorPageModel::StatusLine> GeneratorPageModel::statusLine() const
{
    if (m_loading)
        return StatusLine{QStringLiteral("Frage die Modelle ab …"), ViewStyle::Tint::secondary};
    const Engine engine = m_draft.resolvedEngine();
    if (notHere(engine))
        return StatusLine{engineEntries().isEmpty()
                              ? EngineKinds::noEngineYet(m_draft.occasion)
                              : EngineKinds::noEngineHere(m_draft.occasion) + QStringLiteral(" Oben eine wählen, die hier läuft."),
                          ViewStyle::Tint::orange};
    if (!m_engineModels && EngineKinds::isReachedByURL(engine.kind))
        return StatusLine{RoleEditorModel::silentText(engine, m_control), ViewStyle::Tint::orange};
    return std::nullopt;
}

// A cloud engine without a provider value counts as external, because value_or(true) treats it as
// one.
QString GeneratorPageModel::whoComputes() const
{
    const Engine engine = m_draft.resolvedEngine();
    if (notHere(engine))
        return {};  // nobody yet: the status line says so
    if (engine.kind == EngineKind::tessro)
        return QStringLiteral("Ein anderes Tessro: Modell ist dort ein Anlass.");
    if (engine.kind == EngineKind::cloud && engine.provider.value_or(true))
        return QStringLiteral("Externer Anbieter: Anfragen gehen an ") + engine.name
            + QStringLiteral(", jedes Modell kostet anders.");
    return QStringLiteral("Rechnet auf ")
        + (engine.isOnThisMac() ? QStringLiteral("diesem Rechner") : QStringLiteral("einem anderen Rechner")) + u'.';
}

// Storing the text does not clear an earlier problem; only a later successful parse resets it.
void GeneratorPageModel::setPasted(const QString &text)
{
    if (text == m_pasted)
        return;
    m_pasted = text;
    Q_EMIT changed();
}

// Text made only of blanks cannot be parsed.
bool GeneratorPageModel::canParse() const { return !Settings::trimBlanks(m_pasted).isEmpty(); }

// A failed parse keeps the current draft and only sets the problem text. A successful one pins the
// resolved engine if the string named none. It then sets m_keepModel, so the next answer leaves
// the pasted model even when the engine does not list it.
void GeneratorPageModel::parse()
{
    const std::optional<Role> read = Role::parseSpec(m_pasted.trimmed());
    if (!read) {
        m_pasteProblem = QStringLiteral("Das ist kein Parameter-String (er enthält kein „=“). Ein Anlassname wie "
                                        "„text-generate“ steht unter „Anlässe“.");
        Q_EMIT changed();
        return;
    }
    Role draft = *read;
    if (!draft.engine)
        draft.engine = draft.resolvedEngine().id;
    m_pasteProblem.reset();
    m_keepModel = true;
    m_draft = draft;
    Q_EMIT changed();
    followQuery();
}

// Example: an engine id e1 with the occasion's raw name text gives the key e1text. Any change of
// engine or occasion therefore changes the key.
QString GeneratorPageModel::queryKey() const
{
    return m_draft.resolvedEngine().id + Occasions::rawValue(m_draft.occasion);
}

void GeneratorPageModel::followQuery() { m_query->follow(queryKey()); }

// nullopt stands for no answer. The first answer after a parse only consumes m_keepModel.
// Otherwise, a non-empty list without the draft's model replaces it with the first entry: with {x,
// y} and model z, the model becomes x. An empty list or no answer leaves the model alone.
void GeneratorPageModel::answered(const std::optional<QStringList> &models)
{
    m_engineModels = models;
    m_loading = false;
    if (m_keepModel)
        m_keepModel = false;
    else if (m_engineModels && !m_engineModels->isEmpty() && !m_engineModels->contains(m_draft.model))
        m_draft.model = m_engineModels->first();
    Q_EMIT changed();
}
