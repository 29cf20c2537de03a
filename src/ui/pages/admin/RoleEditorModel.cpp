/*
 * Holds the occasion editor's logic without widgets. It reads the occasion through the binding's
 * getter and applies each edit through write. The name is kept as unsaved text, so a name that is
 * empty after cleaning, or that another occasion already uses, stays in the field without being
 * stored, and nameMessage says why. A ModelQuery fetches the chosen engine's model list. Its
 * answer, or its absence while asking, shapes the model picker's options and labels and the
 * warning line. Changes in engine control are passed on as changed.
 */
#include "ui/pages/admin/RoleEditorModel.h"

#include "core/config/EnginePlatform.h"
#include "core/config/ModelCatalog.h"
#include "core/config/Settings.h"
#include "core/config/UsageExamples.h"
#include "core/engines/control/EngineControl.h"
#include "core/engines/control/EngineFacts.h"
#include "core/engines/control/EngineStatus.h"
#include "core/gateway/RouteList.h"
#include "ui/pages/admin/ModelQuery.h"

// The query gets a getter rather than a copy of the occasion, so it always sees the occasion as
// currently stored.
RoleEditorModel::RoleEditorModel(Binding binding, AllRoles all, EngineControl *control, QObject *parent)
    : QObject(parent), m_binding(std::move(binding)), m_all(std::move(all)), m_control(control),
      m_query(new ModelQuery(control, [this] { return role(); }, this))
{
    // The line follows engine control (the query asks again by itself).
    if (control)
        connect(control, &EngineControl::changed, this, &RoleEditorModel::changed);
    connect(m_query, &ModelQuery::started, this, [this] {
        // While a query runs, no list is known. modelOptions then offers only the stored model,
        // and warningLine shows the silent text for engines reached by URL.
        m_engineModels.reset();
        Q_EMIT changed();
    });
    connect(m_query, &ModelQuery::answered, this, [this](const std::optional<QStringList> &models) {
        // An answer may itself be empty (no list), which is treated the same as still waiting.
        m_engineModels = models;
        Q_EMIT changed();
    });
}

// Without engine control, or when the status is neither missing nor busy, the text asks whether
// the engine is running.
QString RoleEditorModel::silentText(const Engine &engine, const EngineControl *control)
{
    if (control) {
        const EngineStatus status = EngineStatus::of(engine, EngineFacts::of(*control));
        // Not there, its install failed, an install or update under way: the state
        // its row and its detail on the Engines page say, not a question whether it runs.
        if (status.missing || status.busy)
            return engine.name + QStringLiteral(": ") + status.text + QStringLiteral(" (Seite „Engines“)");
    }
    return engine.name + QStringLiteral(" antwortet nicht – läuft sie? (Seite „Engines“)");
}

void RoleEditorModel::write(const std::function<void(Role &)> &edit)
{
    // Edits a copy and calls the binding's setter only if the copy differs from the stored
    // occasion. changed is emitted in either case, so views redraw even after an edit that stored
    // nothing.
    Role r = role();
    const Role before = r;
    edit(r);
    if (!(r == before))
        m_binding.set(r);
    Q_EMIT changed();
}

void RoleEditorModel::show()
{
    // Copies the stored name into the unsaved text; the constructor of the editor calls this
    // before the first draw.
    m_nameText = role().name;
    Q_EMIT changed();
}

void RoleEditorModel::setNameText(const QString &text)
{
    // Each keystroke tries to store the name. commitName returns silently when it refuses, leaving
    // the typed text for nameMessage to explain.
    m_nameText = text;
    commitName();
    Q_EMIT changed();
}

void RoleEditorModel::commitName()
{
    // The name is refused when it is empty after cleaning, or when an occasion with a different id
    // already has it.
    const QString clean = Role::cleanName(m_nameText);
    if (clean.isEmpty())
        return;
    const Role current = role();
    for (const Role &other : all())
        if (other.id != current.id && other.name == clean)
            return;
    write([&clean](Role &r) { r.name = clean; });
}

// Makes the same checks in the same order as commitName, so the message matches what was stored.
// The last case only reports that cleaning changed the text.
std::optional<QString> RoleEditorModel::nameMessage() const
{
    const QString clean = Role::cleanName(m_nameText);
    if (clean.isEmpty())
        return QStringLiteral("Der Name darf nicht leer sein.");
    const Role current = role();
    for (const Role &other : all())
        if (other.id != current.id && other.name == clean)
            return QStringLiteral("Den Namen gibt es schon – er bleibt „") + current.name + QStringLiteral("“.");
    if (clean != m_nameText)
        return QStringLiteral("Wird gespeichert als „") + clean + QStringLiteral("“.");
    return std::nullopt;
}

QString RoleEditorModel::nameFooter()
{
    return QStringLiteral("Englisch, klein, ohne Leerzeichen, nach dem Muster Sache-Tun – etwa text-generate-fast, "
                          "image-recognize-pdf, music-generate-short. Diesen Namen schicken Anwendungen als \"model\".");
}

QString RoleEditorModel::taskTitle(Occasion occasion)
{
    return RouteList::taskTitle(occasion) + QStringLiteral(" · ") + Occasions::routePath(occasion);
}

QString RoleEditorModel::taskText() const { return taskTitle(role().occasion); }

QString RoleEditorModel::noteText() const { return role().note.value_or(QString()); }

void RoleEditorModel::setNoteText(const QString &text)
{
    // An empty description stores absent rather than an empty string.
    write([&text](Role &r) { r.note = text.isEmpty() ? std::nullopt : std::optional<QString>(text); });
}

namespace {

// An engine of this computer whose program cannot exist on this system.
bool notHere(const Engine &engine) { return engine.isOnThisMac() && !EngineKinds::runsHere(engine.kind); }

} // namespace

QList<Engine> RoleEditorModel::engineEntries() const
{
    // Lists the engines that serve this kind, without those on this computer whose program cannot
    // run here.
    QList<Engine> entries = Engine::servingOccasion(role().occasion);
    entries.removeIf(notHere);
    return entries;
}

QString RoleEditorModel::engineSelection() const { return role().resolvedEngine().id; }

void RoleEditorModel::chooseEngine(const QString &id)
{
    write([&id](Role &r) {
        r.engine = id;
        // A model only an engine that cannot be here runs does not go along: none is chosen yet.
        if (const auto model = CatalogModel::find(r.model); model && !EngineKinds::runsHere(model->engine))
            r.model.clear();
    });
    // A new engine gives a new query key, so following it asks the new engine for its models.
    followQuery();
}

QStringList RoleEditorModel::modelOptions() const
{
    // No engine here, no model to choose.
    if (notHere(role().resolvedEngine()))
        return {};
    // The stored model is put in front when the list lacks it, so the picker can show the current
    // choice before an answer arrives or when the engine does not list that model.
    QStringList options = m_engineModels.value_or(QStringList());
    const QString model = role().model;
    if (!options.contains(model))
        options.prepend(model);
    return options;
}

QString RoleEditorModel::modelLabel(const QString &model) const
{
    const auto catalogued = CatalogModel::find(model);
    const QString base = catalogued ? catalogued->label : model;
    const Role r = role();
    const Engine engine = r.resolvedEngine();
    // For a Tessro engine, the entries are that Tessro's occasions. Until an answer arrives, the
    // bare name is shown; after it, each entry is marked as present or absent there.
    if (engine.kind == EngineKind::tessro) {
        if (!m_engineModels)
            return model;
        return m_engineModels->contains(model) ? QStringLiteral("Anlass ") + model
                                               : model + QStringLiteral(" (dort nicht vorhanden)");
    }
    // Text models are marked only once a list is known. For example, an answered list on engine E
    // without model x labels x as "x (nicht in E)", with the catalog label used in place of x when
    // one exists.
    if (Occasions::isText(r.occasion)) {
        if (m_engineModels && !m_engineModels->contains(model))
            return base + QStringLiteral(" (nicht in ") + engine.name + u')';
        return base;
    }
    if (catalogued && !CatalogModel::isDownloaded(*catalogued))
        return base + QStringLiteral(" (nicht geladen)");
    return base;
}

void RoleEditorModel::chooseModel(const QString &model)
{
    write([&model](Role &r) { r.model = model; });
}

std::optional<QString> RoleEditorModel::warningLine() const
{
    const Role r = role();
    const Engine engine = r.resolvedEngine();
    // The checks run in order: first an engine that cannot run here, then no warning once a list
    // has arrived or when the engine kind is not reached by URL, and otherwise the silent text.
    if (notHere(engine))
        return engineEntries().isEmpty() ? EngineKinds::noEngineYet(r.occasion)
                                         : EngineKinds::noEngineHere(r.occasion) + QStringLiteral(" Oben eine wählen, die hier läuft.");
    if (m_engineModels || !EngineKinds::isReachedByURL(engine.kind))
        return std::nullopt;
    return silentText(engine, m_control);
}

QList<RoleEditorModel::FallbackChoice> RoleEditorModel::fallbackChoices() const
{
    // Entry 0, "keinen", has no name and stands for no fallback. The other entries are the other
    // occasions of the same kind, labelled with their engine's name or the no-engine word.
    QList<FallbackChoice> list{{QStringLiteral("keinen"), std::nullopt}};
    const Role r = role();
    for (const Role &other : all())
        if (other.occasion == r.occasion && other.id != r.id)
            list.append({other.name + QStringLiteral(" (")
                             + (notHere(other.resolvedEngine()) ? EngineKinds::noEngineWord() : other.resolvedEngine().name)
                             + u')',
                         other.name});
    return list;
}

int RoleEditorModel::fallbackIndex() const
{
    // Returns 0 while no fallback is stored, and -1 when the stored name matches none of the
    // listed occasions.
    const auto fallback = role().fallback;
    if (!fallback)
        return 0;
    const QList<FallbackChoice> list = fallbackChoices();
    for (qsizetype i = 1; i < list.size(); ++i)
        if (list[i].name == fallback)
            return int(i);
    return -1;
}

void RoleEditorModel::chooseFallback(int index)
{
    // The list is rebuilt in the same order refresh used for the labels, so the index lines up.
    // Out-of-range indices, including -1, change nothing.
    const QList<FallbackChoice> list = fallbackChoices();
    if (index < 0 || index >= list.size())
        return;
    const std::optional<QString> name = list[index].name;
    write([&name](Role &r) { r.fallback = name; });
}

void RoleEditorModel::setBalance(bool on)
{
    // Off stores absent rather than false.
    write([on](Role &r) { r.balance = on ? std::optional<bool>(true) : std::nullopt; });
}

QString RoleEditorModel::balanceHelp()
{
    return QStringLiteral("Aus: der Ausweich-Anlass springt nur ein, wenn dieser nicht kann. An: beide teilen sich "
                          "die Anfragen – es bekommt sie, bei wem am wenigsten wartet.");
}

QString RoleEditorModel::engineNote() const
{
    const Role r = role();
    const Engine engine = r.resolvedEngine();
    if (engine.kind == EngineKind::cloud) {
        QString note = QStringLiteral("Die Modelle von ") + engine.name
            + QStringLiteral(", wie der Dienst sie meldet – du wählst, welches rechnet.");
        // A provider flag that is absent counts as an external provider.
        if (engine.provider.value_or(true))
            note += QStringLiteral(" Externer Anbieter: Jedes Modell kostet anders; ein Router wie „route-llm“ "
                                   "(Abacus) wählt je Anfrage selbst. Anfragen gehen an Dritte.");
        else
            note += QStringLiteral(" Anfragen verlassen den Rechner.");
        return note;
    }
    if (engine.kind == EngineKind::tessro)
        return QStringLiteral("Die Anlässe des Tessro auf ") + engine.name
            + QStringLiteral(" für diese Aufgabe; dessen Engine und Modell rechnen.");
    // The engine's own models are of no use where it cannot run: where the work comes from instead.
    if (notHere(engine))
        return EngineKinds::fromElsewhereText(r.occasion);
    // A music occasion on ACE-Step shows the catalog label and note of its chosen model. When the
    // model is not in the catalog, it falls through to the per-kind text.
    if (r.occasion == Occasion::music && engine.kind == EngineKind::aceStep)
        if (const auto row = CatalogModel::find(r.model))
            return row->label + QStringLiteral(": ") + row->note;
    switch (r.occasion) {
    case Occasion::text:
        return QStringLiteral("Alle Modelle, die die Engine anbietet. Ist eines nicht geladen, lädt sie es beim ersten "
                              "Aufruf – das braucht Zeit und Speicher.");
    case Occasion::image: return QStringLiteral("Die geladenen FLUX.2-Modelle. Weitere unter „Engines“ → FLUX.2.");
    case Occasion::vision:
        return QStringLiteral("Ein Modell, das Bilder versteht (etwa Qwen 3.5 oder 3.6). PDFs macht Tessro vorher zu "
                              "Text oder Seitenbildern.");
    case Occasion::speech:
        return QStringLiteral("Die geladenen Sprachmodelle von mlx-audio. OmniVoice nutzt die Stimmen von Tessro, "
                              "Qwen3-TTS eigene Sprecher. Weitere unter „Engines“ → mlx-audio.");
    case Occasion::transcription: return QStringLiteral("Whisper large-v3 turbo.");
    case Occasion::music:
        return QStringLiteral("MiniMax Music 3. Lizenz: gewerblich frei bis 20 Mio. USD Jahresumsatz, das Modell muss "
                              "sichtbar genannt werden.");
    }
    // This is reached only for a kind that the switch does not name.
    return {};
}

QString RoleEditorModel::footer() const
{
    return engineNote()
        + QStringLiteral(" Ausweichen: Antwortet die Engine nicht, ist sie nicht eingerichtet oder voll, übernimmt der "
                         "gewählte Anlass – etwa derselbe auf einem anderen Rechner. Mit „Last verteilen“ teilen sich "
                         "beide die Anfragen nach Auslastung.");
}

QString RoleEditorModel::usageExample() const { return UsageExamples::roleRequest(role(), Settings::localBaseURL()); }

QString RoleEditorModel::usageFooter()
{
    return QStringLiteral("Was die Anfrage selbst mitbringt (Stimme, Größe, Länge …), geht den Voreinstellungen vor.");
}

QString RoleEditorModel::queryKey() const
{
    const Role r = role();
    // Joins the engine id and the occasion id, so choosing another engine or editing another
    // occasion gives a new key for the query to follow.
    return r.resolvedEngine().id + r.id.toString(QUuid::WithoutBraces);
}

void RoleEditorModel::followQuery()
{
    m_query->follow(queryKey());
}
