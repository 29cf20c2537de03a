/*
 * Holds the state and rules behind the model chooser: the sheet's tab and filters, its texts,
 * which curated, catalog and hub models are shown and in what order, how each fits this computer's
 * memory and disk, and what a row's checkbox or load does. Setters go through apply, which changes
 * a value and then emits changed; the sources' changed signals are forwarded as well. Engine
 * questions and loads go through the Facts and Actions handed in. The hub search runs as
 * coroutines (searchHub, loadSizes, measure), guarded by a generation counter and a stopper
 * object, so that late answers from an older search are dropped.
 */
#include "ui/pages/models/ModelChooserModel.h"

#include "core/engines/control/EngineControl.h"
#include "core/platform/SetupTools.h"
#include "core/setup/GigabyteText.h"
#include "core/setup/Recommendations.h"
#include "core/setup/SetupManager.h"
#include "core/setup/SetupRunner.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <charconv>
#include <vector>

namespace {

const QString lmStudioCommunity = QStringLiteral("lmstudio-community");
const QString mlxCommunity = QStringLiteral("mlx-community");

// Both fits and tight count as usable for picks, loads and the "only fitting" filter; tooBig and
// noDisk do not.
bool usableFit(Fit fit) { return fit == Fit::fits || fit == Fit::tight; }

// "%.0f" as the C library writes it (ties to the even digit).
QString wholeNumber(double value)
{
    char buffer[64];
    // Fixed format with precision 0 rounds half to even. For example, 10.5 becomes "10" and 11.5
    // becomes "12".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

const QLocale &german()
{
    // Built on first use and then reused; it formats dates and download counts in hub captions.
    static const QLocale locale(QLocale::German, QLocale::Germany);
    return locale;
}

} // namespace

ModelChooserModel::ModelChooserModel(bool collecting, Sources sources, QObject *parent)
    : ModelChooserModel(collecting, sources, engineFacts(sources.control), engineActions(sources.control), parent)
{
}

ModelChooserModel::ModelChooserModel(bool collecting, Sources sources, Facts facts, Actions actions, QObject *parent)
    : QObject(parent), m_collecting(collecting), m_sources(sources), m_facts(std::move(facts)),
      m_actions(std::move(actions))
{
    // Where MLX cannot run, the hub is searched for the files Ollama and LM Studio load.
    if (!builtInText())
        m_format = HubModel::Format::gguf;
    // A change in the recommendations, the setup state, the runner or the engine control re-emits
    // changed, so views recompute their rows from fresh facts.
    connect(m_sources.recommendations, &Recommendations::changed, this, &ModelChooserModel::changed);
    connect(m_sources.setup, &SetupManager::changed, this, &ModelChooserModel::changed);
    connect(m_sources.runner, &SetupRunner::changed, this, &ModelChooserModel::changed);
    connect(m_sources.control, &EngineControl::changed, this, &ModelChooserModel::changed);
}

const Hardware &ModelChooserModel::hardware() const { return m_sources.setup->hardware(); }

// Hardware and the plan are read from the setup manager on every call. The plan also depends on
// the current recommendation list.
SetupPlan ModelChooserModel::plan() const { return m_sources.setup->plan(*m_sources.recommendations); }

// ---- Sheet state ----

void ModelChooserModel::apply(std::function<void()> change)
{
    // Exactly one changed signal follows each change, even if the lambda leaves every value as it
    // was. Setters therefore compare values first to avoid needless rebuilds.
    change();
    emit changed();
}

void ModelChooserModel::setTab(Tab tab)
{
    if (tab == m_tab)
        return;
    apply([&] {
        m_tab = tab;
        // The hub offers only text and vision. A purpose chosen on the curated tab, such as image,
        // is therefore reset to all when switching to the hub. Going back to curated leaves the
        // purpose as it is.
        if (tab == Tab::hub && m_purpose && !purposes(Tab::hub).contains(*m_purpose))
            m_purpose.reset();
    });
}

void ModelChooserModel::setQuery(const QString &query)
{
    if (query != m_query)
        apply([&] { m_query = query; });
}

void ModelChooserModel::setAuthor(const QString &author)
{
    if (author == m_author)
        return;
    apply([&] { m_author = author; });
    // Author, format and sort decide what the hub returns, so each of them restarts a shown search
    // after changed is emitted. Query, purpose, size and fit do not start a search here.
    hubIdentityChanged();
}

void ModelChooserModel::setFormat(HubModel::Format format)
{
    if (format == m_format)
        return;
    apply([&] { m_format = format; });
    hubIdentityChanged();
}

void ModelChooserModel::setSort(HubSearch::Sort sort)
{
    if (sort == m_sort)
        return;
    apply([&] { m_sort = sort; });
    hubIdentityChanged();
}

void ModelChooserModel::setOnlyFitting(bool on)
{
    if (on != m_onlyFitting)
        apply([&] { m_onlyFitting = on; });
}

void ModelChooserModel::setPurpose(std::optional<Occasion> purpose)
{
    if (purpose != m_purpose)
        apply([&] { m_purpose = purpose; });
}

void ModelChooserModel::setSizeLimit(SizeLimit limit)
{
    if (limit != m_sizeLimit)
        apply([&] { m_sizeLimit = limit; });
}

// ---- Texts ----

QString ModelChooserModel::title() { return QStringLiteral("Weitere Modelle für diesen Rechner"); }

QString ModelChooserModel::collectingHint()
{
    return QStringLiteral("Hake an, was Tessro zusätzlich laden soll – beliebig viele. Sie erscheinen in der Liste; "
                          "geladen werden sie am Ende mit „Einrichten und laden“.");
}

QString ModelChooserModel::tabLabel(Tab tab)
{
    return tab == Tab::curated ? QStringLiteral("Auswahl von Tessro") : QStringLiteral("Hugging Face durchsuchen");
}

QString ModelChooserModel::purposeLabel(std::optional<Occasion> purpose)
{
    return purpose ? Occasions::title(*purpose) : QStringLiteral("Alle");
}

QString ModelChooserModel::sizeLimitLabel(SizeLimit limit)
{
    switch (limit) {
    case SizeLimit::all: return QStringLiteral("Jede Größe");
    case SizeLimit::upTo5: return QStringLiteral("bis 5 GB");
    case SizeLimit::upTo10: return QStringLiteral("bis 10 GB");
    case SizeLimit::upTo20: return QStringLiteral("bis 20 GB");
    case SizeLimit::above20: return QStringLiteral("über 20 GB");
    }
    // Reached only for a value outside the listed enumerators; it gives an empty label.
    return {};
}

const QList<ModelChooserModel::SizeLimit> &ModelChooserModel::sizeLimits()
{
    static const QList<SizeLimit> limits{SizeLimit::all, SizeLimit::upTo5, SizeLimit::upTo10, SizeLimit::upTo20,
                                         SizeLimit::above20};
    return limits;
}

QList<Occasion> ModelChooserModel::purposes(Tab tab)
{
    // Only text and vision for the hub, because hub hits are text models. setTab and showsHubModel
    // rely on this pair.
    if (tab == Tab::hub)
        return {Occasion::text, Occasion::vision};
    return {Occasion::text, Occasion::vision, Occasion::image, Occasion::speech, Occasion::transcription, Occasion::music};
}

QList<QPair<QString, QString>> ModelChooserModel::providers()
{
    return {{QStringLiteral("Von LM Studio geprüft"), lmStudioCommunity},
            {QStringLiteral("MLX-Gemeinschaft"), mlxCommunity},
            {QStringLiteral("Alle Anbieter (ungeprüft)"), QString()}};
}

QList<QPair<QString, QString>> ModelChooserModel::shownProviders() const
{
    QList<QPair<QString, QString>> shown = providers();
    // Without the built-in text engine the mlxCommunity provider is removed, which matches the
    // GGUF-only format list in formats.
    if (!builtInText())
        shown.removeIf([](const QPair<QString, QString> &provider) { return provider.second == mlxCommunity; });
    return shown;
}

QList<HubModel::Format> ModelChooserModel::formats() const
{
    if (!builtInText())
        return {HubModel::Format::gguf};
    return HubModel::allFormats();
}

QString ModelChooserModel::formatLabel(HubModel::Format format)
{
    return format == HubModel::Format::gguf ? QStringLiteral("GGUF") : QStringLiteral("MLX");
}

QString ModelChooserModel::sortLabel(HubSearch::Sort sort)
{
    switch (sort) {
    case HubSearch::Sort::createdAt: return QStringLiteral("Neueste");
    case HubSearch::Sort::trendingScore: return QStringLiteral("Im Trend");
    case HubSearch::Sort::downloads: return QStringLiteral("Meistgeladen");
    }
    return {};
}

QString ModelChooserModel::hardwareLine() const
{
    const Hardware &h = hardware();
    // Example: chip "M2" with 16 GB memory, 11 usable and 200 free gives "M2 · 16 GB
    // Arbeitsspeicher, davon rund 11 GB für Modelle · 200 GB frei".
    return h.chip + QStringLiteral(" · ") + QString::number(h.memoryGB) + QStringLiteral(" GB Arbeitsspeicher, davon rund ")
        + QString::number(h.usableGB) + QStringLiteral(" GB für Modelle · ") + QString::number(h.freeDiskGB)
        + QStringLiteral(" GB frei");
}

QString ModelChooserModel::footerText() const
{
    // The recommendations' status sentence is appended to the fixed rule text and closed with a
    // period.
    return QStringLiteral("Ohne Kennzeichen passt ein Modell. „Knapp“ geht nur allein, ohne Bild oder Ton daneben; "
                          "„zu groß“ passt nicht in den Speicher. Faustregel: Modell plus 15 %, dazu Platz für den "
                          "Kontext je Anfrage. ")
        + m_sources.recommendations->statusText() + QLatin1Char('.');
}

QString ModelChooserModel::fitTagText(Fit fit)
{
    switch (fit) {
    // A fitting model carries no tag, so the text is empty for fits.
    case Fit::fits: return {};
    case Fit::tight: return QStringLiteral("knapp");
    case Fit::tooBig: return QStringLiteral("zu groß");
    case Fit::noDisk: return QStringLiteral("zu wenig Platz");
    }
    return {};
}

// ---- Rules shared by both tabs ----

bool ModelChooserModel::sizePasses(SizeLimit limit, double sizeGB)
{
    // Upper bounds are inclusive and above20 is strict. A model of exactly 20 GB therefore passes
    // all and upTo20 but not above20, and one of 5.0 GB passes upTo5.
    switch (limit) {
    case SizeLimit::all: return true;
    case SizeLimit::upTo5: return sizeGB <= 5;
    case SizeLimit::upTo10: return sizeGB <= 10;
    case SizeLimit::upTo20: return sizeGB <= 20;
    case SizeLimit::above20: return sizeGB > 20;
    }
    return true;
}

const QList<Engine> &ModelChooserModel::candidateEngines(HubModel::Format format)
{
    // Returns the first built-in engine of the kind; a kind with no built-in gives a
    // default-constructed Engine.
    static const auto builtIn = [](EngineKind kind) {
        for (const Engine &engine : Engine::builtIns())
            if (engine.kind == kind)
                return engine;
        return Engine{};
    };
    // Built once per run. MLX files can go to tessroText, lmStudio or omlx; GGUF files can go to
    // lmStudio or ollama, in that order.
    static const QList<Engine> mlx{builtIn(EngineKind::tessroText), builtIn(EngineKind::lmStudio),
                                   builtIn(EngineKind::omlx)};
    static const QList<Engine> gguf{builtIn(EngineKind::lmStudio), builtIn(EngineKind::ollama)};
    return format == HubModel::Format::gguf ? gguf : mlx;
}

QList<Engine> ModelChooserModel::installableEngines(HubModel::Format format) const
{
    QList<Engine> engines;
    for (const Engine &engine : candidateEngines(format))
        if (engine.kind == EngineKind::tessroText || m_facts.isInstalled(engine) == std::optional<bool>(true))
            engines.append(engine);
    return engines;
}

bool ModelChooserModel::engineMayBeHere(EngineKind kind) const { return m_sources.runner->mayBeHere(kind); }

bool ModelChooserModel::engineFound(const Engine &engine) const { return m_sources.runner->found(engine); }

QList<Engine> ModelChooserModel::enginesHolding(const QString &id, HubModel::Format format) const
{
    QList<Engine> engines;
    // An id that is not a repository id holds on no engine, so no facts are queried for it.
    if (!HubModel::isRepositoryID(id))
        return engines;
    for (const Engine &engine : candidateEngines(format))
        if (m_facts.hasModel(id, engine))
            engines.append(engine);
    return engines;
}

// ---- Curated tab ----

Fit ModelChooserModel::catalogFit(const CatalogModel &model, const Hardware &hardware)
{
    // Music's peak is MiniMax's and Stable Audio's; ACE-Step holds its models
    // at about their file size, as the speech engines do.
    const bool musicPeak = model.occasion == Occasion::music && model.engine != EngineKind::aceStep;
    // Image models need 1.6 times their size, the music peak 2.8 times, and others 1.3 times, plus
    // 1 GB each. Example: a 5 GB image model needs 9 GB. With 16 GB usable it is not tooBig, and 9
    // is not above 12 (three quarters of 16), so it fits, unless free disk is under 15 GB, which
    // gives noDisk. Memory is checked before disk, so tooBig takes precedence.
    const double factor = model.occasion == Occasion::image ? 1.6 : musicPeak ? 2.8 : 1.3;
    const double need = factor * model.sizeGB + 1.0;
    const double usable = double(hardware.usableGB);
    if (need > usable)
        return Fit::tooBig;
    if (model.sizeGB + 10 > double(hardware.freeDiskGB))
        return Fit::noDisk;
    if (need > 0.75 * usable)
        return Fit::tight;
    return Fit::fits;
}

std::optional<QString> ModelChooserModel::recommendedTextKey(const RecommendationList &list,
                                                             const QHash<QString, double> &sizes,
                                                             const Hardware &hardware)
{
    // Tiers are tried in the list's largest-first order. A tier is skipped when the installed
    // memory is below its minimum. The first tier whose text model's memory need, at the tier's
    // parallel count, fits usable memory wins; a measured size in sizes replaces the list's gb. If
    // no tier fits, the last tier's model key is returned, or its raw text name when the model is
    // missing from the list. An empty tier list gives nullopt.
    const QList<RecommendationList::Tier> tiers = list.tiersLargestFirst();
    if (tiers.isEmpty())
        return std::nullopt;
    for (const RecommendationList::Tier &tier : tiers) {
        if (hardware.memoryGB < tier.minMemoryGB)
            continue;
        const auto model = RecommendationList::findTextModel(tier.text, list.textModels);
        if (model && Fits::memoryNeed(sizes.value(model->repo, model->gb), tier.parallel) <= double(hardware.usableGB))
            return model->key;
    }
    const RecommendationList::Tier &last = tiers.last();
    const auto model = RecommendationList::findTextModel(last.text, list.textModels);
    return model ? model->key : last.text;
}

double ModelChooserModel::textSortKey(Fit fit, double sizeGB)
{
    switch (fit) {
    // Fitting models come first, largest first; then tight ones, largest first; then tooBig and
    // noDisk, smallest first. Example: fits 8 GB gives −8, tight 12 GB gives 988, and tooBig 30 GB
    // gives 2030.
    case Fit::fits: return -sizeGB;
    case Fit::tight: return 1000 - sizeGB;
    case Fit::tooBig:
    case Fit::noDisk: return sizeGB + 2000;
    }
    return 0;
}

// Most text rules branch on this: with the built-in engine, models are reached by repository;
// without it, by their name in a local engine.
bool ModelChooserModel::builtInText() const { return m_sources.runner->runsHere(EngineKind::tessroText); }

std::optional<Engine> ModelChooserModel::localTextEngine() const
{
    if (builtInText())
        return std::nullopt;
    // Used only without the built-in engine. The runner's chosen text engine wins; otherwise the
    // first built-in ollama that runs here is used; otherwise there is none.
    if (const std::optional<Engine> engine = m_sources.runner->textEngine())
        return engine;
    for (const Engine &engine : Engine::builtIns())
        if (engine.kind == EngineKind::ollama && m_sources.runner->runsHere(engine.kind))
            return engine;
    return std::nullopt;
}

std::optional<LocalTextModel> ModelChooserModel::localModel(const TextModel &model) const
{
    const std::optional<Engine> engine = localTextEngine();
    if (!engine)
        return std::nullopt;
    return LocalTextModel::find(engine->kind, model.key);
}

QString ModelChooserModel::textTitle(const TextModel &model) const
{
    const std::optional<LocalTextModel> local = localModel(model);
    return local ? local->name : model.label;
}

bool ModelChooserModel::textReadsImages(const TextModel &model) const
{
    const std::optional<Engine> engine = localTextEngine();
    const std::optional<LocalTextModel> local = localModel(model);
    if (!engine || !local)
        return model.vision;
    // The engine's own report for the local name, tried as is and then with ":latest", overrides
    // the static vision flag. If neither name is reported, the local entry's flag decides. Without
    // a local engine or entry, the list's flag decides.
    const QMap<QString, QList<Occasion>> reported = m_sources.control->modelOccasions().value(engine->id);
    for (const QString &name : {local->name, local->name + QStringLiteral(":latest")})
        if (const auto said = reported.constFind(name); said != reported.constEnd())
            return said->contains(Occasion::vision);
    return local->vision;
}

QString ModelChooserModel::textSectionTitle() const
{
    const QList<TextModel> shown = shownTextModels();
    const auto readers = std::count_if(shown.begin(), shown.end(), [this](const TextModel &m) { return textReadsImages(m); });
    // All readers gives the text-and-images title, none gives text only, and a mix gives the "some
    // also images" title. With no shown models, readers and size are both 0, so the
    // text-and-images title is chosen.
    const QString work = readers == shown.size() ? QStringLiteral("Text und Bilder verstehen")
                         : readers == 0          ? QStringLiteral("Text verstehen")
                                                 : QStringLiteral("Text verstehen, manche auch Bilder");
    const std::optional<Engine> local = localTextEngine();
    return work + QStringLiteral(" · ") + (local ? local->name : QStringLiteral("Tessro Text"));
}

double ModelChooserModel::textSize(const TextModel &model) const
{
    // A local entry's size takes precedence over the recommendations' size for the same model.
    if (const std::optional<LocalTextModel> local = localModel(model))
        return local->gb;
    return m_sources.recommendations->sizeOf(model);
}

Fit ModelChooserModel::textFit(const TextModel &model) const
{
    const Hardware &h = hardware();
    return Fits::assess(plan().parallel, h.freeDiskGB, h.usableGB, textSize(model));
}

QString ModelChooserModel::textFitHelp(const TextModel &model) const
{
    // The need is rounded to a whole number of GB, and usable memory is printed as an integer.
    return QStringLiteral("Braucht beim Rechnen rund %1 GB, hier gibt es %2 GB.")
        .arg(wholeNumber(Fits::memoryNeed(textSize(model), plan().parallel)), QString::number(hardware().usableGB));
}

bool ModelChooserModel::collectsHere(EngineKind kind) const
{
    // The wizard collects only what can be here: the list's text models and
    // hub models go into the built-in text engine.
    return !m_collecting || !m_sources.runner || m_sources.runner->mayBeHere(kind);
}

bool ModelChooserModel::showsTextModel(const TextModel &model) const
{
    // With the built-in engine, the model must be collectable into it. Otherwise it needs a local
    // entry, and the local engine's kind must be collectable. localTextEngine is dereferenced only
    // after localModel succeeded, which requires an engine.
    if (builtInText() ? !collectsHere(EngineKind::tessroText) : !localModel(model) || !collectsHere(localTextEngine()->kind))
        return false;
    // A vision purpose keeps only text models that read images; any purpose other than text or
    // vision hides them all.
    if (m_purpose && *m_purpose != Occasion::text && !(*m_purpose == Occasion::vision && textReadsImages(model)))
        return false;
    if (!sizePasses(m_sizeLimit, textSize(model)))
        return false;
    return !m_onlyFitting || usableFit(textFit(model));
}

bool ModelChooserModel::showsCatalogModel(const CatalogModel &model) const
{
    // Never a model whose engine cannot be on this computer.
    if (!model.available || !collectsHere(model.engine) || !m_sources.runner->mayBeHere(model.engine))
        return false;
    if (m_purpose && model.occasion != *m_purpose)
        return false;
    if (!sizePasses(m_sizeLimit, model.sizeGB))
        return false;
    return !m_onlyFitting || usableFit(catalogFit(model, hardware()));
}

QList<ModelChooserModel::TextModel> ModelChooserModel::shownTextModels() const
{
    struct Entry {
        TextModel model;
        double key;
    };
    std::vector<Entry> entries;
    for (const TextModel &model : m_sources.recommendations->list().textModels)
        if (showsTextModel(model))
            entries.push_back({model, textSortKey(textFit(model), textSize(model))});
    // stable_sort keeps the recommendation list's own order among models with equal keys.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.key < b.key; });
    QList<TextModel> models;
    for (const Entry &entry : entries)
        models.append(entry.model);
    return models;
}

QList<CatalogModel> ModelChooserModel::shownCatalogModels(Occasion occasion) const
{
    QList<CatalogModel> models;
    for (const CatalogModel &model : CatalogModel::all())
        if (model.occasion == occasion && showsCatalogModel(model))
            models.append(model);
    return models;
}

QList<Engine> ModelChooserModel::textHolders(const TextModel &model) const
{
    QList<Engine> engines;
    if (!builtInText()) {
        // A found Ollama or LM Studio that lists the model under its name there.
        for (const Engine &engine : Engine::builtIns()) {
            if (!LocalTextModel::loadsListModels(engine.kind) || !m_sources.runner->runsHere(engine.kind))
                continue;
            const std::optional<LocalTextModel> local = LocalTextModel::find(engine.kind, model.key);
            const QStringList held = m_sources.control->models().value(engine.id);
            if (local && (held.contains(local->name) || held.contains(local->name + QStringLiteral(":latest"))))
                engines.append(engine);
        }
        return engines;
    }
    // With the built-in engine, lmStudio also counts when its listed models contain the model key.
    // Any candidate engine counts when the facts report that it holds a valid repository.
    const bool validRepo = HubModel::isRepositoryID(model.repo);
    for (const Engine &engine : candidateEngines(HubModel::Format::mlx)) {
        const bool listed = engine.kind == EngineKind::lmStudio
            && m_sources.control->models().value(engine.id).contains(model.key);
        if (listed || (validRepo && m_facts.hasModel(model.repo, engine)))
            engines.append(engine);
    }
    return engines;
}

std::optional<Engine> ModelChooserModel::catalogEngine(const CatalogModel &model)
{
    for (const Engine &engine : Engine::builtIns())
        if (engine.kind == model.engine)
            return engine;
    return std::nullopt;
}

bool ModelChooserModel::isDownloaded(const CatalogModel &model) const { return m_facts.isDownloaded(model); }

bool ModelChooserModel::isRecommended(const TextModel &model) const
{
    const auto key = recommendedTextKey(m_sources.recommendations->list(), m_sources.recommendations->sizes(), hardware());
    return key && *key == model.key;
}

bool ModelChooserModel::isRecommended(const CatalogModel &model) const
{
    const SetupPlan current = plan();
    const QList<CatalogModel> extras = CatalogModel::recommendedExtras(current.image, current.music);
    // A recommended extra stops being marked as recommended once it has been downloaded.
    return std::any_of(extras.begin(), extras.end(), [&](const CatalogModel &m) { return m.id == model.id; })
        && !isDownloaded(model);
}

bool ModelChooserModel::canLoad(const TextModel &model) const
{
    if (!builtInText()) {
        const std::optional<Engine> engine = localTextEngine();
        // Needs a local engine that the runner found, a local entry for the model, and a usable
        // fit.
        return engine && localModel(model) && m_sources.runner->found(*engine) && usableFit(textFit(model));
    }
    return HubModel::isRepositoryID(model.repo) && !installableEngines(HubModel::Format::mlx).isEmpty()
        && usableFit(textFit(model));
}

bool ModelChooserModel::canLoad(const CatalogModel &model) const
{
    const auto engine = catalogEngine(model);
    // Needs a usable fit and a definite true from isInstalled for the catalog engine; an unknown
    // install state blocks loading.
    return usableFit(catalogFit(model, hardware())) && engine
        && m_facts.isInstalled(*engine) == std::optional<bool>(true);
}

QString ModelChooserModel::installHint(const CatalogModel &model) const
{
    const auto engine = catalogEngine(model);
    // Empty when the engine is installed or when no built-in engine matches the model's kind.
    if (!engine || m_facts.isInstalled(*engine) == std::optional<bool>(true))
        return {};
    return QStringLiteral("Zuerst ") + engine->name + QStringLiteral(" installieren (Seite „Engines“).");
}

QString ModelChooserModel::pickHelp(bool fits, bool hasEngine)
{
    // Memory is checked before the engine, so a model that is too big gets the memory text even
    // when no engine is chosen.
    if (!fits)
        return QStringLiteral("Passt nicht in den Speicher dieses Rechners");
    if (!hasEngine)
        return QStringLiteral("Keine Engine gewählt, die es lädt – im Schritt „Engines“ Ollama oder LM Studio anhaken");
    return QStringLiteral("Wird am Ende mit „Einrichten und laden“ geladen");
}

ModelChooserModel::Pick ModelChooserModel::extraPick(const QString &repo, const QString &label, double gb,
                                                     bool usable) const
{
    Pick pick;
    pick.usable = usable;
    pick.help = pickHelp(usable, true);
    pick.checked = m_sources.runner->hasExtra(repo);
    QPointer<SetupRunner> runner(m_sources.runner);
    // The runner is held through a QPointer, so a pick that outlives it does nothing. Every call
    // first removes extras with this repo, so checking twice leaves a single entry and unchecking
    // only removes it.
    pick.set = [runner, repo, label, gb](bool on) {
        if (!runner)
            return;
        runner->removeExtras(repo);
        if (on)
            runner->appendExtra({repo, label, gb});
    };
    return pick;
}

ModelChooserModel::Pick ModelChooserModel::pick(const TextModel &model) const
{
    // The plan's own text model is shown as already listed rather than as a choice.
    if (model.repo == plan().textRepo)
        return Pick::listed();
    if (!builtInText()) {
        // Collected under the name the local text engine loads it by.
        const std::optional<LocalTextModel> local = localModel(model);
        if (!local)
            return Pick{};
        if (!textHolders(model).isEmpty())
            return Pick::installed();
        // Only once the wizard has an engine to load it into.
        const bool fits = usableFit(textFit(model));
        const bool hasEngine = m_sources.runner->textEngine().has_value();
        // Collected under the local name with the local size. It is usable only when it fits and
        // the wizard has a text engine; the help text then names the first missing condition.
        Pick pick = extraPick(local->name, local->name, local->gb, fits && hasEngine);
        pick.help = pickHelp(fits, hasEngine);
        return pick;
    }
    if (HubModel::isRepositoryID(model.repo) && m_facts.textEngineHas(model.repo))
        return Pick::installed();
    // An id that is not a repository id still gets a pick, but it is not usable.
    return extraPick(model.repo, model.label, textSize(model),
                     HubModel::isRepositoryID(model.repo) && usableFit(textFit(model)));
}

ModelChooserModel::Pick ModelChooserModel::pick(const CatalogModel &model) const
{
    // Order of precedence: downloaded shows installed, a recommended extra shows listed, and any
    // other model is a choice stored in the runner by id.
    if (isDownloaded(model))
        return Pick::installed();
    const SetupPlan current = plan();
    for (const CatalogModel &extra : CatalogModel::recommendedExtras(current.image, current.music))
        if (extra.id == model.id)
            return Pick::listed();
    Pick pick;
    pick.usable = usableFit(catalogFit(model, hardware()));
    pick.help = pickHelp(pick.usable, true);
    pick.checked = m_sources.runner->isModelChosen(model.id);
    QPointer<SetupRunner> runner(m_sources.runner);
    pick.set = [runner, id = model.id](bool on) {
        if (runner)
            runner->setModelChosen(id, on);
    };
    return pick;
}

// ---- Hub tab ----

QString ModelChooserModel::familyKey(const HubModel &model)
{
    // Example: "Qwen3-8B-MLX-4bit" is lowercased to "qwen3-8b-mlx-4bit", loses the trailing
    // "-4bit" to become "qwen3-8b-mlx", then loses "-mlx" to become "qwen3-8b".
    static const QRegularExpression quantisation(QStringLiteral("-(\\d+bit|bf16|fp16|mxfp4.*|dwq.*)$"));
    QString key = model.name().toLower();
    key.remove(quantisation);
    key.remove(QStringLiteral("-mlx"));
    return key;
}

int ModelChooserModel::variantScore(const HubModel &model)
{
    // Lower is better: 0 for the lmStudioCommunity author and 2 otherwise, plus 0 for a name
    // ending in 4bit and 1 otherwise. A 4bit from lmStudioCommunity scores 0; an 8bit from another
    // author scores 3.
    return (model.author() == lmStudioCommunity ? 0 : 2) + (model.name().toLower().endsWith(QLatin1String("4bit")) ? 0 : 1);
}

QList<HubModel> ModelChooserModel::collapseVariants(const QList<HubModel> &models)
{
    QList<HubModel> output;
    QHash<QString, qsizetype> positions;
    for (const HubModel &model : models) {
        const QString key = familyKey(model);
        auto found = positions.constFind(key);
        if (found == positions.constEnd()) {
            positions.insert(key, output.size());
            output.append(model);
        } else if (variantScore(model) < variantScore(output.at(*found))) {
            output[*found] = model;
        }
    }
    return output;
}

bool ModelChooserModel::resultOrder(HubSearch::Sort sort, const HubModel &a, const HubModel &b)
{
    switch (sort) {
    case HubSearch::Sort::createdAt:
        // A strict ordering for stable_sort: newer first and undated last. An undated model never
        // comes before another, and two undated ones stay in input order.
        if (!a.created)
            return false;
        return !b.created || *a.created > *b.created;
    case HubSearch::Sort::trendingScore: return a.trending > b.trending;
    case HubSearch::Sort::downloads: return a.downloads > b.downloads;
    }
    return false;
}

std::optional<Fit> ModelChooserModel::hubFit(const HubModel &model) const
{
    // No size yet, or a negative size (−1 marks one that could not be measured or was stopped),
    // gives no fit.
    if (!model.sizeGB || *model.sizeGB < 0)
        return std::nullopt;
    const Hardware &h = hardware();
    return Fits::assess(plan().parallel, h.freeDiskGB, h.usableGB, *model.sizeGB);
}

bool ModelChooserModel::hubUsable(const HubModel &model) const
{
    const auto fit = hubFit(model);
    return fit && usableFit(*fit);
}

bool ModelChooserModel::showsHubModel(const HubModel &model) const
{
    if (!collectsHere(EngineKind::tessroText))
        return false;
    if (m_purpose) {
        if (*m_purpose == Occasion::vision) {
            // A vision purpose keeps only hits whose task is image-text-to-text or any-to-any; a
            // hit without a task is hidden.
            if (!model.task || (*model.task != QLatin1String("image-text-to-text") && *model.task != QLatin1String("any-to-any")))
                return false;
        } else if (*m_purpose != Occasion::text) {
            // Any purpose other than text or vision hides every hub hit.
            return false;
        }
    }
    const auto fit = hubFit(model);
    if (!fit)
        return true;  // pending or unknown sizes pass the size and fit filters
    return sizePasses(m_sizeLimit, *model.sizeGB) && (!m_onlyFitting || usableFit(*fit));
}

QList<HubModel> ModelChooserModel::visibleHubResults() const
{
    QList<HubModel> shown;
    for (const HubModel &model : m_results)
        if (showsHubModel(model))
            shown.append(model);
    return shown;
}

QString ModelChooserModel::hubCaption(const HubModel &model) const
{
    QStringList pieces{model.author()};
    // The author, then the creation date in local time with a German month, the download count
    // with German digit grouping, and the licence when known, joined by " · ".
    if (model.created)
        pieces << german().toString(model.created->toLocalTime().date(), QStringLiteral("d. MMM yyyy"));
    pieces << german().toString(model.downloads) + QStringLiteral(" Downloads");
    if (model.license)
        pieces << *model.license;
    return pieces.join(QStringLiteral(" · "));
}

ModelChooserModel::Pick ModelChooserModel::pick(const HubModel &model) const
{
    if (model.id == plan().textRepo)
        return Pick::listed();
    if (m_facts.textEngineHas(model.id))
        return Pick::installed();
    // An unknown or negative size is stored in the extra as 0 GB, and the pick is not usable,
    // because hubUsable needs a known fit.
    const double gb = model.sizeGB && *model.sizeGB > 0 ? *model.sizeGB : 0;
    Pick pick = extraPick(model.id, model.name(), gb, hubUsable(model));
    // Whether it fits is known only once its size is.
    if (gb <= 0)
        pick.help = QStringLiteral("Größe unbekannt – ob es passt, lässt sich nicht sagen");
    return pick;
}

bool ModelChooserModel::canLoad(const HubModel &model) const
{
    // Needs a known, usable fit and at least one engine that takes the model's format.
    return hubUsable(model) && !installableEngines(model.format).isEmpty();
}

QString ModelChooserModel::emptyHubText() const
{
    // Distinguishes "nothing found at all" from "found, but everything is hidden by the filters".
    return m_results.isEmpty() ? QStringLiteral("Keine Treffer.") : QStringLiteral("Keine Treffer, die auf diesen Rechner passen.");
}

void ModelChooserModel::setHubShown(bool shown)
{
    // Only changes act: showing starts a search and hiding stops it, so repeated show events do
    // not restart the search.
    if (shown == m_hubShown)
        return;
    m_hubShown = shown;
    if (shown)
        startSearch();
    else
        stopSearch();
}

void ModelChooserModel::hubIdentityChanged()
{
    if (m_hubShown)
        startSearch();
}

void ModelChooserModel::startSearch() { searchHub(); }

void ModelChooserModel::stopSearch()
{
    // Bumping the generation makes a running searchHub or measure drop its answer. Deleting the
    // stopper ends requests tied to it; deleting a null pointer does nothing.
    ++m_generation;
    delete m_stopper;
    if (!m_searching)
        return;
    apply([&] {
        m_searching = false;
        // Sizes still pending become −1, so the rows show an unknown size rather than waiting.
        // searchFinished is emitted here, because the search itself now returns silently on the
        // generation check.
        for (HubModel &model : m_results)
            if (!model.sizeGB)
                model.sizeGB = -1;
    });
    emit searchFinished();
}

namespace {

// Outcome of one query: the models found, a failure message, or cancellation.
struct Found {
    QList<HubModel> models;
    std::optional<QString> failure;
    bool cancelled = false;
};

QCoro::Task<Found> find(QString text, std::optional<QString> author, HubModel::Format format, HubSearch::Sort sort,
                        int n, QPointer<QObject> stopper)
{
    Found found;
    // A stopper that is already gone counts as cancelled before any request is sent.
    if (!stopper) {
        found.cancelled = true;
        co_return found;
    }
    try {
        found.models = co_await HubSearch::search(text, author, format, sort, n, stopper);
    } catch (const SetupTools::Cancelled &) {
        found.cancelled = true;
    } catch (const std::exception &error) {
        found.failure = QString::fromUtf8(error.what());
    }
    co_return found;
}

} // namespace

QCoro::Task<void> ModelChooserModel::searchHub()
{
    // Each search takes a new generation and a new stopper. Deleting the old stopper stops the
    // previous search's requests, and the new stopper is a child of the model.
    const quint64 generation = ++m_generation;
    delete m_stopper;
    m_stopper = new QObject(this);
    QPointer<QObject> stopper = m_stopper;
    QPointer<ModelChooserModel> self(this);
    apply([&] {
        m_searching = true;
        m_failure.reset();
    });

    Found found;
    if (!m_collecting) {
        // Direct mode makes a single query with the chosen author, format and sort, for up to 24
        // hits.
        found = co_await find(m_query, m_author, m_format, m_sort, 24, stopper);
    } else {
        // Both providers at once; when one fails the other is stopped and awaited.
        auto *pair = new QObject(stopper);
        QPointer<QObject> pairGuard(pair);
        // Both tasks are created before either is awaited. Each asks one community provider for 16
        // MLX hits and ignores the chosen author and format.
        auto first = find(m_query, lmStudioCommunity, HubModel::Format::mlx, m_sort, 16, pairGuard);
        auto second = find(m_query, mlxCommunity, HubModel::Format::mlx, m_sort, 16, pairGuard);
        Found a = co_await first;
        // Deleting the shared pair object stops the other query through its guard, so the second
        // await ends promptly.
        if (a.failure || a.cancelled)
            delete pairGuard.data();
        Found b = co_await second;
        if (b.failure || b.cancelled)
            delete pairGuard.data();
        // A failure of the first query wins. The first query's cancellation is reported unless the
        // second failed. Otherwise the second's failure or cancellation is reported, and only two
        // successes are merged. Example: if the first is cancelled because the second failed, the
        // second's failure is shown.
        if (a.failure || (a.cancelled && !b.failure)) {
            found = a;
        } else if (b.failure || b.cancelled) {
            found = b;
        } else {
            // The sort is read through self, because the model may be gone by now; in that case
            // createdAt is used, and the check below then drops the result.
            const HubSearch::Sort sort = self ? self->m_sort : HubSearch::Sort::createdAt;
            found.models = a.models + b.models;
            std::stable_sort(found.models.begin(), found.models.end(),
                             [sort](const HubModel &x, const HubModel &y) { return resultOrder(sort, x, y); });
        }
    }
    if (!self || !isCurrent(generation))
        co_return;  // a newer search (or a stop) has taken over
    if (found.cancelled) {
        apply([&] { m_searching = false; });
        emit searchFinished();
        co_return;
    }
    if (found.failure) {
        apply([&] {
            m_failure = found.failure;
            m_results.clear();
            m_searching = false;
        });
        emit searchFinished();
        co_return;
    }
    // Results are published before their sizes are measured, so rows can appear while sizes still
    // load.
    apply([&] { m_results = collapseVariants(found.models); });
    co_await loadSizes(m_format);
    if (!self || !isCurrent(generation))
        co_return;
    apply([&] { m_searching = false; });
    emit searchFinished();
}

QCoro::Task<void> ModelChooserModel::loadSizes(HubModel::Format format)
{
    // The generation and stopper are captured now. Every measurement starts before any is awaited,
    // so they run side by side.
    const quint64 generation = m_generation;
    std::vector<QCoro::Task<void>> measuring;
    for (const HubModel &model : std::as_const(m_results))
        measuring.push_back(measure(model, format, generation, m_stopper));
    for (auto &task : measuring)
        co_await task;
}

QCoro::Task<void> ModelChooserModel::measure(HubModel model, HubModel::Format format, quint64 generation,
                                             QPointer<QObject> stopper)
{
    QPointer<ModelChooserModel> self(this);
    // A size that cannot be found is stored as −1, which hubFit treats as unknown.
    const std::optional<double> size = co_await HubSearch::modelSize(model.id, format, stopper);
    if (!self || !isCurrent(generation))
        co_return;  // the answer of an older search
    // Looked up by id, because m_results may have been collapsed again. If the model is no longer
    // there, nothing is written.
    for (HubModel &result : m_results) {
        if (result.id == model.id) {
            apply([&] { result.sizeGB = size.value_or(-1); });
            break;
        }
    }
}

// ---- Loads ----

void ModelChooserModel::loadCatalogModel(const CatalogModel &model)
{
    // Each load is skipped when its action is unset, for example in tests that pass no actions.
    if (m_actions.installCatalogModel)
        m_actions.installCatalogModel(model);
}

void ModelChooserModel::loadOnto(const QString &repo, const Engine &engine)
{
    // Only a valid repository id is handed on to the download.
    if (HubModel::isRepositoryID(repo) && m_actions.downloadCatalogModel)
        m_actions.downloadCatalogModel(repo, engine);
}

void ModelChooserModel::loadLocal(const TextModel &model)
{
    const std::optional<Engine> engine = localTextEngine();
    const std::optional<LocalTextModel> local = localModel(model);
    if (engine && local && m_actions.pullModel)
        m_actions.pullModel(local->name, *engine);
}

void ModelChooserModel::openHubPage(const QString &id)
{
    const QUrl page = HubSearch::modelPage(id);
    // An invalid page URL is not opened.
    if (page.isValid() && m_actions.openUrl)
        m_actions.openUrl(page);
}
