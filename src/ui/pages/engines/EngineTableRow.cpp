/*
 * Turns an engine plus a snapshot of page facts into a table row with display text, state colour,
 * note and action. Alongside it sit the vocabularies the page uses: location and state filters
 * with their stored raw strings and segment titles, name ordering, address and occasion text, and
 * the column keys and comparator used for sorting. EngineTableRow::make takes the state wording
 * and tone from EngineStatus, and the filters then test the finished row's location, colour and
 * availableHere.
 */
#include "ui/pages/engines/EngineTableRow.h"

#include "core/config/EnginePlatform.h"
#include "core/config/Occasion.h"
#include "core/platform/NaturalOrder.h"
#include "core/engines/control/EngineFacts.h"
#include "core/engines/control/EngineStatus.h"
#include "ui/widgets/FrameRules.h"

#include <algorithm>

namespace EngineLocations {

EngineLocation of(const Engine &engine)
{
    // An unset provider counts as true, so a cloud engine is a provider unless provider is
    // explicitly false. A cloud engine with provider false falls through to the same this-machine
    // test as any other engine.
    if (engine.kind == EngineKind::cloud && engine.provider.value_or(true))
        return EngineLocation::provider;
    return engine.isOnThisMac() ? EngineLocation::thisMac : EngineLocation::otherComputer;
}

const QList<Filter> &filters()
{
    static const QList<Filter> list{Filter::all, Filter::thisMac, Filter::otherComputer, Filter::provider};
    return list;
}

QString rawValue(Filter filter)
{
    switch (filter) {
    case Filter::all: return QStringLiteral("all");
    case Filter::thisMac: return QStringLiteral("thisMac");
    case Filter::otherComputer: return QStringLiteral("otherComputer");
    case Filter::provider: return QStringLiteral("provider");
    }
    return QStringLiteral("all");
}

Filter filterFromRaw(const QString &raw)
{
    // Inverse of rawValue over the listed filters; an unknown or empty string gives Filter::all.
    for (Filter f : filters())
        if (rawValue(f) == raw)
            return f;
    return Filter::all;
}

bool admits(Filter filter, EngineLocation location)
{
    switch (filter) {
    case Filter::all: return true;
    case Filter::thisMac: return location == EngineLocation::thisMac;
    case Filter::otherComputer: return location == EngineLocation::otherComputer;
    case Filter::provider: return location == EngineLocation::provider;
    }
    return true;
}

QString segmentTitle(Filter filter)
{
    switch (filter) {
    case Filter::all: return QStringLiteral("Alle");
    case Filter::thisMac: return QStringLiteral("Dieser Rechner");
    case Filter::otherComputer: return QStringLiteral("Andere Rechner");
    case Filter::provider: return QStringLiteral("Externe Anbieter");
    }
    return {};
}

} // namespace EngineLocations

namespace EngineStateFilters {

const QList<EngineStateFilter> &filters()
{
    static const QList<EngineStateFilter> list{EngineStateFilter::all, EngineStateFilter::running, EngineStateFilter::ready,
                                               EngineStateFilter::problems};
    return list;
}

QString rawValue(EngineStateFilter filter)
{
    switch (filter) {
    case EngineStateFilter::all: return QStringLiteral("all");
    case EngineStateFilter::running: return QStringLiteral("running");
    case EngineStateFilter::ready: return QStringLiteral("ready");
    case EngineStateFilter::problems: return QStringLiteral("problems");
    }
    return QStringLiteral("all");
}

EngineStateFilter fromRaw(const QString &raw)
{
    // An unknown or empty raw string gives EngineStateFilter::all, mirroring filterFromRaw.
    for (EngineStateFilter f : filters())
        if (rawValue(f) == raw)
            return f;
    return EngineStateFilter::all;
}

bool admits(EngineStateFilter filter, const EngineTableRow &row)
{
    using C = EngineTableRow::StateColor;
    switch (filter) {
    case EngineStateFilter::all: return true;
    // Running admits both the green and the blue tone, while problems admits orange only.
    case EngineStateFilter::running: return row.stateColor == C::green || row.stateColor == C::blue;
    // A kind that does not exist here is gray too, but never ready.
    case EngineStateFilter::ready: return row.stateColor == C::gray && row.availableHere;
    case EngineStateFilter::problems: return row.stateColor == C::orange;
    }
    return true;
}

QString segmentTitle(EngineStateFilter filter)
{
    switch (filter) {
    case EngineStateFilter::all: return QStringLiteral("Alle");
    case EngineStateFilter::running: return QStringLiteral("Läuft");
    case EngineStateFilter::ready: return QStringLiteral("Bereit");
    case EngineStateFilter::problems: return QStringLiteral("Probleme");
    }
    return {};
}

} // namespace EngineStateFilters

namespace EngineOrder {

// A stable sort keeps engines whose names the collator ranks equal in their input order; the input
// list is taken by value and returned sorted.
QList<Engine> sortEnginesByName(QList<Engine> engines)
{
    const QCollator collator = naturalCollator();
    std::stable_sort(engines.begin(), engines.end(),
                     [&](const Engine &a, const Engine &b) { return collator.compare(a.name, b.name) < 0; });
    return engines;
}

QString addressText(const Engine &engine)
{
    switch (engine.kind) {
    case EngineKind::tessroText: return QStringLiteral("127.0.0.1:1239");
    case EngineKind::flux: return QStringLiteral("127.0.0.1:1237");
    case EngineKind::mlxAudio: return QStringLiteral("127.0.0.1:1236");
    case EngineKind::aceStep: return QStringLiteral("127.0.0.1:1238");
    case EngineKind::stableAudio: return QStringLiteral("je Auftrag");
    default:
        return QString(engine.baseURL)
            .remove(QStringLiteral("https://"))
            .remove(QStringLiteral("http://"))
            .remove(QStringLiteral("/v1"));
    }
}

QString occasionsText(const Engine &engine)
{
    QStringList titles;
    // Titles keep servedOccasions order and are comma-joined; an engine serving nothing gets an
    // empty string.
    for (Occasion o : engine.servedOccasions())
        titles << FrameRules::occasionLabel(o);
    return titles.join(QStringLiteral(", "));
}

} // namespace EngineOrder

namespace {

QString countText(int n, bool occasions)
{
    // The singular is used only for exactly 1, so 0 reads as plural. make asks for occasion
    // wording only for the tessro kind.
    if (occasions)
        return QString::number(n) + (n == 1 ? QStringLiteral(" Anlass") : QStringLiteral(" Anlässe"));
    return QString::number(n) + (n == 1 ? QStringLiteral(" Modell") : QStringLiteral(" Modelle"));
}

QString noteOf(const Engine &engine)
{
    // The cloud note depends only on provider, with unset counting as provider. A non-cloud engine
    // off this machine gets the generic remote note before any per-kind note, and kinds without a
    // case get empty text.
    if (engine.kind == EngineKind::cloud)
        return engine.provider.value_or(true) ? QStringLiteral("Externer Anbieter")
                                              : QStringLiteral("Anderer Rechner mit OpenAI-Schnittstelle");
    if (!engine.isOnThisMac())
        return QStringLiteral("Auf einem anderen Rechner");
    switch (engine.kind) {
    case EngineKind::tessroText: return QStringLiteral("Startet beim ersten Textauftrag");
    case EngineKind::lmStudio: return QStringLiteral("AppImage, läuft als eigenes Programm");
    case EngineKind::ollama: return QStringLiteral("Programm oder Systemdienst (ollama serve)");
    case EngineKind::omlx: return QStringLiteral("Läuft als Systembereich-App");
    case EngineKind::flux: return QStringLiteral("Startet beim ersten Bildauftrag");
    case EngineKind::mlxAudio: return QStringLiteral("Startet beim ersten Tonauftrag");
    case EngineKind::aceStep: return QStringLiteral("Startet beim ersten Musikauftrag");
    case EngineKind::stableAudio: return QStringLiteral("Kein Dienst, rechnet je Auftrag");
    default: return {};
    }
}

// The note of a kind that does not exist here: what does its work instead.
QString notHereNote(EngineKind kind)
{
    // A kind with no notHereOccasion is treated as the text case.
    switch (EngineKinds::notHereOccasion(kind).value_or(Occasion::text)) {
    case Occasion::image: return QStringLiteral("Bilder hier: Dienst oder anderer Rechner");
    case Occasion::speech: return QStringLiteral("Ton hier: Dienst oder anderer Rechner");
    case Occasion::music: return QStringLiteral("Musik hier: ACE-Step oder ein Dienst");
    default: return QStringLiteral("Text hier: Ollama, LM Studio oder ein Dienst");
    }
}

} // namespace

bool EngineTableRow::offered(const Engine &engine) { return EngineStatus::offered(engine); }

EngineTableRow EngineTableRow::make(const Engine &engine, const EngineFacts &facts)
{
    EngineTableRow row;
    row.id = engine.id;
    row.name = engine.name;
    row.kind = EngineKinds::title(engine.kind);
    row.location = EngineLocations::of(engine);
    row.address = EngineOrder::addressText(engine);
    row.occasions = EngineOrder::occasionsText(engine);

    // URL-reached kinds count their published model list. When facts.models has no entry, the row
    // shows a dash and modelCount -1, which sorts below any real count including 0. Other kinds
    // ask localModelCount, or use 0 when facts carry none.
    if (EngineKinds::isReachedByURL(engine.kind)) {
        const auto found = facts.models.find(engine.id);
        if (found == facts.models.end()) {
            row.models = QStringLiteral("–");
            row.modelCount = -1;
        } else {
            row.modelCount = int(found->size());
            row.models = countText(row.modelCount, engine.kind == EngineKind::tessro);
        }
    } else {
        row.modelCount = facts.localModelCount ? facts.localModelCount(engine.kind) : 0;
        row.models = countText(row.modelCount, false);
    }

    // The state in the one wording the Dienst page and the hints share.
    const EngineStatus status = EngineStatus::of(engine, facts);
    // If isInstalled is missing or answers nullopt, installed stays unknown. Below, only a
    // definite false blocks start/stop.
    const std::optional<bool> installed = facts.isInstalled ? facts.isInstalled(engine) : std::nullopt;
    const bool absentHere = status.absentHere;
    const bool missing = status.missing;
    const bool running = status.running;
    const bool onThisMac = engine.isOnThisMac();
    row.stateText = status.text;
    switch (status.tone) {
    case EngineStatus::Tone::gray: row.stateColor = StateColor::gray; break;
    case EngineStatus::Tone::green: row.stateColor = StateColor::green; break;
    case EngineStatus::Tone::orange: row.stateColor = StateColor::orange; break;
    case EngineStatus::Tone::blue: row.stateColor = StateColor::blue; break;
    }
    // Neither a program that does not exist here nor one on offer is ready.
    row.availableHere = !status.offer && !(absentHere && !status.busy);

    // A reported error wins over both notes, and the absent-here note comes before the kind's
    // usual note.
    row.note = facts.errors.contains(engine.id) ? facts.errors.value(engine.id)
               : absentHere                     ? notHereNote(engine.kind)
                                                : noteOf(engine);

    // The action is picked in priority order: busy, then absent here (check), then missing
    // (install). Start or stop follows only for a kind on this machine that isStartedByTessro
    // accepts and that is not known to be uninstalled; running picks stop. Anything else gets
    // check.
    if (status.busy)
        row.action = Action::busy;
    else if (absentHere)
        row.action = Action::check;
    else if (missing)
        row.action = Action::install;
    else if (onThisMac && EngineKinds::isStartedByTessro(engine.kind) && installed != false)
        row.action = running ? Action::stop : Action::start;
    else
        row.action = Action::check;
    return row;
}

QString EngineTableRow::installFailedText() { return EngineStatus::installFailedText(); }

QString EngineTableRow::locationTitle(EngineLocation location)
{
    switch (location) {
    case EngineLocation::thisMac: return QStringLiteral("Dieser Rechner");
    case EngineLocation::otherComputer: return QStringLiteral("Anderer Rechner");
    case EngineLocation::provider: return QStringLiteral("Externer Anbieter");
    }
    return {};
}

const QStringList &EngineTableRow::columnKeys()
{
    static const QStringList keys{QStringLiteral("state"),     QStringLiteral("name"),    QStringLiteral("location"),
                                  QStringLiteral("kind"),      QStringLiteral("occasions"), QStringLiteral("address"),
                                  QStringLiteral("models")};
    return keys;
}

EngineTableRow::Comparator EngineTableRow::comparator(const QString &key, bool ascending)
{
    // An unknown key is replaced by "name", so every comparator built here holds a key from
    // columnKeys.
    return Comparator{columnKeys().contains(key) ? key : QStringLiteral("name"), ascending};
}

// Returns nullopt for a key outside columnKeys; a comparator made by comparator() always yields
// its key.
std::optional<QString> EngineTableRow::sortKey(const Comparator &comparator)
{
    if (columnKeys().contains(comparator.key))
        return comparator.key;
    return std::nullopt;
}

int EngineTableRow::Comparator::compare(const EngineTableRow &a, const EngineTableRow &b) const
{
    // Models compare by count rather than text, so 10 sorts after 9, and an unknown -1 comes first
    // in ascending order.
    if (key == u"models")
        return a.modelCount < b.modelCount ? -1 : a.modelCount > b.modelCount ? 1 : 0;
    // thread_local builds one collator per thread, on first use, instead of one per comparison.
    static thread_local const QCollator collator = naturalCollator();
    auto text = [this](const EngineTableRow &row) -> QString {
        if (key == u"state")
            return row.stateText;
        if (key == u"location")
            return row.locationTitle();
        if (key == u"kind")
            return row.kind;
        if (key == u"occasions")
            return row.occasions;
        if (key == u"address")
            return row.address;
        // Any key not matched above, name included, compares names.
        return row.name;
    };
    return collator.compare(text(a), text(b));
}

bool EngineTableRow::Comparator::operator()(const EngineTableRow &a, const EngineTableRow &b) const
{
    const int c = compare(a, b);
    // Descending swaps the strict test instead of negating it, so equal rows stay false both ways,
    // as sort algorithms require.
    return ascending ? c < 0 : c > 0;
}
