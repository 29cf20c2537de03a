/*
 * State behind an image order's view: the order, the version shown (the one the workspace
 * remembers, else the newest), and an editable Recipe preset from that version. Static helpers
 * build row and meta texts and compare a recipe with its base version to list what changed.
 * makeNextVersion takes a snapshot of the recipe, may have the text service rewrite the prompt
 * from a wish, checks the queue, enqueues the job with its origin, presets the recipe again and
 * shows the new version. regenerate enqueues the base prompt again with a fresh seed, and
 * m_writing blocks both actions while a rewrite runs.
 */
#include "ui/pages/image/ImageOrderModel.h"
#include "ui/widgets/EngineModelChip.h"
#include "ui/widgets/MediaOrderView.h"
#include "ui/widgets/WindowFormat.h"

#include "core/config/Engine.h"
#include "core/config/ModelCatalog.h"
#include "core/engines/text/PromptWriter.h"
#include "core/platform/LocaleTexts.h"
#include "core/service/ImageFormat.h"
#include "core/service/ImageStyles.h"
#include "core/service/JobActions.h"
#include "core/service/store/OrderTexts.h"
#include "ui/widgets/Workspace.h"
#include "ui/pages/image/ImageTextService.h"

#include <QRandomGenerator>

namespace {

// "Frei" stands for no particular style; a job without a style counts as "Frei".
const QString frei = QStringLiteral("Frei");

QString styleOf(const Job &job) { return job.style.value_or(frei); }

QString catalogLabel(const QString &model)
{
    const std::optional<CatalogModel> entry = CatalogModel::find(model);
    return entry ? entry->label : model;
}

// A cloud engine with no provider setting counts as an outside provider; engines that are missing
// or local never do.
bool isOutsideProvider(const std::optional<Engine> &engine)
{
    return engine && engine->kind == EngineKind::cloud && engine->provider.value_or(true);
}

} // namespace

ImageOrderModel::ImageOrderModel(const WindowPieces &pieces, const Order &order, QObject *parent)
    : QObject(parent), m_store(pieces.store), m_workspace(*pieces.workspace), m_choices(pieces.modelChoices->image),
      m_text(pieces.imageText), m_order(order)
{
    // The recipe starts from the version shown at construction.
    presetRecipe(selectedVersion());
}

void ImageOrderModel::setOrder(const Order &order)
{
    m_order = order;
    const Job shown = selectedVersion();
    // The recipe is preset again only when a different version is shown, so edits survive store
    // updates to the same version.
    if (shown.id != m_presetFrom)
        presetRecipe(shown);
    emit changed();
}

void ImageOrderModel::setRecipe(const Recipe &recipe)
{
    // An equal recipe emits nothing, which lets views write their state back without looping.
    if (recipe == m_recipe)
        return;
    m_recipe = recipe;
    emit changed();
}

Job ImageOrderModel::selectedVersion() const
{
    // The workspace stores one version id per order. If that version is no longer in the order,
    // the newest version is used, and an empty order yields a default Job.
    const auto stored = m_workspace.version().constFind(m_order.id);
    if (stored != m_workspace.version().constEnd())
        for (const Job &job : m_order.versions)
            if (job.id == *stored)
                return job;
    return m_order.versions.isEmpty() ? Job() : m_order.versions.last();
}

// Only the workspace is written here; the recipe follows when setOrder next runs and finds another
// version shown.
void ImageOrderModel::select(const QUuid &version) { m_workspace.setVersion(m_order.id, version); }

void ImageOrderModel::presetRecipe(const Job &version)
{
    // Fields that are not copied keep their default Recipe values, so an engine or model pick, the
    // wish and the flags start over.
    Recipe recipe;
    recipe.prompt = version.prompt;
    recipe.style = styleOf(version);
    recipe.width = version.width;
    recipe.height = version.height;
    recipe.steps = version.steps;
    m_recipe = recipe;
    m_presetFrom = version.id;
    m_problem.reset();
    // recipePreset comes before changed, so a listener can take the new recipe before the general
    // update.
    emit recipePreset();
    emit changed();
}

// ---- Texts of a version ----

QString ImageOrderModel::modelLabel(const Job &version)
{
    // A job of an engine that cannot exist here names neither it nor its model.
    if (EngineModelChip::isNotHere(version.engine))
        return {};
    // A found non-flux engine shows "name · model". A flux or unknown engine shows the catalogue
    // label of the job's model, or of the named default model when the job has none.
    const std::optional<Engine> engine = Engine::find(version.engine);
    if (engine && engine->kind != EngineKind::flux)
        return engine->name + QStringLiteral(" · ") + version.model.value_or(QString());
    return catalogLabel(version.model.value_or(QStringLiteral("flux.2-klein-4b")));
}

QString ImageOrderModel::detailsText(const Job &version)
{
    QStringList parts;
    // No references add nothing, one gives "1 Vorlage", and three give "3 Vorlagen".
    const qsizetype references = version.references ? version.references->size() : 0;
    if (references == 1)
        parts.append(QStringLiteral("1 Vorlage"));
    else if (references > 1)
        parts.append(QString::number(references) + QStringLiteral(" Vorlagen"));
    if (version.style && *version.style != frei)
        parts.append(*version.style);
    parts.append(ImageFormats::sizeText(version.width, version.height));
    const std::optional<Engine> engine = Engine::find(version.engine);
    // Steps are left out for cloud engines; an engine that cannot be found still shows them.
    if (!(engine && engine->kind == EngineKind::cloud))
        parts.append(QString::number(version.steps) + QStringLiteral(" Schritte"));
    if (version.seed)
        parts.append(QStringLiteral("Startwert ") + QString::number(*version.seed));
    return parts.join(QStringLiteral(" · "));
}

VersionRow ImageOrderModel::row(const Job &version, const Order &order, const QDateTime &now)
{
    VersionRow row = MediaOrderView::jobRow(order, version, order.regenerating.contains(version.id), now);
    // Only a finished job with a file gets a thumbnail.
    if (version.state.kind == Job::State::Case::finished && version.fileURL)
        row.thumbnail = *version.fileURL;
    row.isImage = true;
    row.symbol = QStringLiteral("play.circle.fill");
    row.model = modelLabel(version);
    QStringList settings;
    if (version.style && *version.style != frei)
        settings.append(*version.style);
    settings.append(ImageFormats::title(version.width, version.height));
    // Unlike detailsText, the row lists steps for every engine.
    settings.append(QString::number(version.steps) + QStringLiteral(" Schritte"));
    row.settings = settings.join(QStringLiteral(" · "));
    return row;
}

QString ImageOrderModel::metaSymbol(const Job &version)
{
    return isOutsideProvider(Engine::find(version.engine)) ? QStringLiteral("cloud") : QStringLiteral("cpu");
}

QString ImageOrderModel::metaText(const Job &version, const QDateTime &now)
{
    QStringList parts{modelLabel(version)};
    // The elapsed time is added only when the job has a duration. removeAll then drops an empty
    // model label, so an engine that cannot exist here leaves only the time, with no leading
    // separator.
    if (version.duration(now))
        parts << OrderTexts::elapsedText(version, now);
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

// ---- The next version ----

Role ImageOrderModel::role(const Job &base)
{
    // The base's role is kept only while it still names an image role; otherwise the default image
    // role applies.
    if (base.role)
        if (const std::optional<Role> named = Roles::named(*base.role); named && named->occasion == Occasion::image)
            return *named;
    return Roles::defaultRole(Occasion::image);
}

QString ImageOrderModel::effectiveEngine(const Recipe &recipe, const Job &base)
{
    // Precedence: the recipe's pick, then the base job's engine, then the engine its role resolves
    // to; effectiveModel follows the same order.
    if (recipe.engine)
        return *recipe.engine;
    if (base.engine)
        return *base.engine;
    return role(base).resolvedEngine().id;
}

QString ImageOrderModel::effectiveModel(const Recipe &recipe, const Job &base)
{
    if (recipe.model)
        return *recipe.model;
    if (base.model)
        return *base.model;
    return role(base).model;
}

bool ImageOrderModel::promptChanged(const Recipe &recipe, const Job &base)
{
    // Edits that only add or remove surrounding whitespace do not count as a change.
    return recipe.prompt.trimmed() != base.prompt.trimmed();
}

bool ImageOrderModel::formatChanged(const Recipe &recipe, const Job &base)
{
    return recipe.width != base.width || recipe.height != base.height;
}

bool ImageOrderModel::styleChanged(const Recipe &recipe, const Job &base) { return recipe.style != styleOf(base); }

QStringList ImageOrderModel::changes(const Recipe &recipe, const Job &base)
{
    QStringList list;
    if (promptChanged(recipe, base))
        list.append(QStringLiteral("Prompt"));
    // A wish counts once it is not blank, even though the prompt is untouched.
    if (!recipe.wish.trimmed().isEmpty())
        list.append(QStringLiteral("Wunsch"));
    // A model is listed only when the recipe picks both engine and model and the model differs
    // from the base's; it appears under its catalogue label.
    if (recipe.engine && recipe.model && std::optional<QString>(*recipe.model) != base.model)
        list.append(catalogLabel(*recipe.model));
    if (styleChanged(recipe, base))
        list.append(QStringLiteral("Stil ") + recipe.style);
    if (formatChanged(recipe, base))
        list.append(ImageFormats::title(recipe.width, recipe.height));
    if (recipe.steps != base.steps)
        list.append(QString::number(recipe.steps) + QStringLiteral(" Schritte"));
    if (recipe.newSeed)
        list.append(QStringLiteral("neuer Startwert"));
    return list;
}

QStringList ImageOrderModel::optionsSummary(const Recipe &recipe, const Job &base)
{
    QStringList list;
    // The model of an engine that cannot exist here is nothing to name.
    if (!EngineModelChip::isNotHere(effectiveEngine(recipe, base)))
        list.append(catalogLabel(effectiveModel(recipe, base)));
    if (recipe.style != frei)
        list.append(recipe.style);
    list.append(ImageFormats::title(recipe.width, recipe.height));
    list.append(QString::number(recipe.steps) + QStringLiteral(" Schritte"));
    if (recipe.newSeed)
        list.append(QStringLiteral("neuer Startwert"));
    // The replaced version is named by its number; a base without a number counts as version 1.
    if (recipe.replace)
        list.append(QStringLiteral("ersetzt Version ") + QString::number(base.version.value_or(1)));
    return list;
}

bool ImageOrderModel::optionsChanged(const Recipe &recipe, const Job &base)
{
    // Any engine pick counts, even one equal to the base's. Prompt and wish are left out, because
    // they are not options.
    return recipe.engine || styleChanged(recipe, base) || formatChanged(recipe, base) || recipe.steps != base.steps
        || recipe.newSeed || recipe.replace;
}

std::optional<ModelChoice> ImageOrderModel::modelEntry(const Recipe &recipe, const Job &base, const ModelChoices &choices)
{
    return choices.choice(effectiveEngine(recipe, base), effectiveModel(recipe, base));
}

QList<QUrl> ImageOrderModel::references(const Recipe &recipe, const Job &base, const std::optional<ModelChoice> &entry)
{
    // Without a known model entry, or when the model takes no images, no references are sent at
    // all.
    if (!entry || !entry->acceptsImages)
        return {};
    QList<QUrl> list;
    for (const QString &path : base.references.value_or(QStringList()))
        list.append(QUrl::fromLocalFile(path));
    if (recipe.previousAsReference && base.state.kind == Job::State::Case::finished && base.fileURL)
        list.prepend(*base.fileURL);
    if (entry->maxImages && list.size() > *entry->maxImages)
        list = list.mid(0, qMax<qint64>(0, *entry->maxImages));
    return list;
}

qint64 ImageOrderModel::nextVersionNumber(const Order &order)
{
    qint64 highest = 0;
    for (const Job &job : order.versions)
        highest = qMax(highest, job.version.value_or(1));
    return highest + 1;
}

QString ImageOrderModel::originWish(const Recipe &recipe, const QStringList &changes)
{
    const QString wish = recipe.wish.trimmed();
    if (wish.isEmpty())
        return changes.join(QStringLiteral(", "));
    QStringList parts{wish};
    for (const QString &change : changes)
        if (change != QStringLiteral("Wunsch") && change != QStringLiteral("Prompt"))
            parts.append(change);
    return parts.join(QStringLiteral(", "));
}

QString ImageOrderModel::rewriteMessage(const QStringList &history, const QString &basePrompt, const QString &wish,
                                        const QString &style)
{
    QString message = PromptWriter::requestHistory(history, QStringLiteral("Ursprüngliche Beschreibung"),
                                                   QStringLiteral("Danach gewünscht"));
    message += QStringLiteral("Bisheriger Prompt:\n") + basePrompt;
    message += QStringLiteral("\n\nNeuer Änderungswunsch: ") + wish;
    message += QStringLiteral("\nÄndere nur, was der neue Wunsch verlangt. Motiv, Aufbau und alles Übrige bleiben – auch "
                              "was frühere Wünsche schon geändert haben, außer der neue Wunsch hebt es auf.");
    const QString phrase = ImageStyles::phrase(style);
    // The style line is added only when ImageStyles has a phrase for the style.
    if (!phrase.isEmpty())
        message += QStringLiteral("\nStil: ") + phrase;
    return message;
}

std::optional<QString> ImageOrderModel::rewriteWish(const Recipe &recipe, const Job &base)
{
    const QString wish = recipe.wish.trimmed();
    if (!wish.isEmpty())
        return wish;
    // A style change with an untouched prompt asks for a rewrite in that style; a prompt edited by
    // hand is used as typed and is not rewritten.
    if (styleChanged(recipe, base) && !promptChanged(recipe, base))
        return QStringLiteral("Im Stil: ") + recipe.style;
    return std::nullopt;
}

Job ImageOrderModel::nextJob(const Recipe &recipe, const Job &base, const QString &prompt, const std::optional<ModelChoice> &entry,
                             qint64 number, const QDateTime &now)
{
    Job job;
    job.number = number;
    job.prompt = prompt;
    job.width = recipe.width;
    job.height = recipe.height;
    job.steps = recipe.steps;
    job.guidance = base.guidance;
    // The base's seed is kept unless a new one is asked for or the base has none.
    job.seed = recipe.newSeed || !base.seed ? std::optional<quint64>(randomSeed()) : base.seed;
    job.client = QStringLiteral("Tessro");
    job.style = recipe.style;
    job.receivedAt = now;
    job.kind = Job::Kind::image;
    job.format = QStringLiteral("png");
    // The role is recorded from the base even when the recipe picks another engine or model.
    job.role = role(base).name;
    job.engine = effectiveEngine(recipe, base);
    job.model = effectiveModel(recipe, base);
    QStringList paths;
    for (const QUrl &url : references(recipe, base, entry))
        paths.append(url.toLocalFile());
    if (!paths.isEmpty())
        job.references = paths;
    job.state = Job::State::queued();
    return job;
}

QString ImageOrderModel::primaryTitle(const Job &base) const
{
    if (m_recipe.replace)
        return QStringLiteral("Version ") + QString::number(base.version.value_or(1)) + QStringLiteral(" ersetzen");
    return QStringLiteral("Version ") + QString::number(nextVersionNumber(m_order)) + QStringLiteral(" erzeugen");
}

bool ImageOrderModel::primaryEnabled(const Job &base) const
{
    return !m_writing && !changes(m_recipe, base).isEmpty() && canFollowUp(base);
}

bool ImageOrderModel::regenerateEnabled(const Job &base) const
{
    return !m_writing && canFollowUp(base) && !m_order.regenerating.contains(base.id);
}

quint64 ImageOrderModel::randomSeed() { return QRandomGenerator::global()->generate(); }

bool ImageOrderModel::queueFull()
{
    if (m_store && m_store->queuedCount() < JobSource::maxQueued)
        return false;
    setProblem(QStringLiteral("Die Warteschlange ist voll (") + QString::number(JobSource::maxQueued) + QStringLiteral(")."));
    return true;
}

QCoro::Task<void> ImageOrderModel::makeNextVersion(Job base)
{
    // Only one rewrite runs at a time, and without a store nothing can be enqueued.
    if (m_writing || !m_store)
        co_return;
    // The model, the store and the workspace can each be destroyed while the text model writes;
    // after the await they are reached only through these guards.
    QPointer<ImageOrderModel> self(this);
    QPointer<JobActions> store = m_store;
    const QPointer<Workspace> workspace(&m_workspace);
    // The lists outlive the model; the writer is held for the request.
    const ModelChoices &choices = m_choices;
    const std::shared_ptr<ImageTextService> writer = m_text;
    // Everything the job is made of is taken now: a version picked while the
    // text model writes leaves this one alone.
    const Recipe recipe = m_recipe;
    const Order order = m_order;
    const QStringList changeList = changes(recipe, base);
    const QString trimmed = recipe.prompt.trimmed();
    // A blank recipe prompt falls back to the base's prompt.
    const QString basePrompt = trimmed.isEmpty() ? base.prompt : trimmed;
    setWriting(true);
    setProblem(std::nullopt);
    QString prompt = basePrompt;
    if (const std::optional<QString> wish = rewriteWish(recipe, base)) {
        const QString message = rewriteMessage(order.wishHistory(base), basePrompt, *wish, recipe.style);
        try {
            prompt = co_await writer->complete(message, 0.8);
        } catch (...) {
            const QString problem = QStringLiteral("Das Textmodell war nicht erreichbar: ") + ImageTextService::errorText();
            if (self) {
                self->setProblem(problem);
                self->setWriting(false);
            }
            co_return;
        }
    }
    if (!store) {
        if (self)
            self->setWriting(false);
        co_return;
    }
    // The queue is checked again after the await, since it may have filled during the rewrite;
    // queueFull sets the message.
    if (store->queuedCount() >= JobSource::maxQueued) {
        if (self) {
            self->queueFull();
            self->setWriting(false);
        }
        co_return;
    }
    VersionOrigin origin;
    origin.family = base.family.value_or(base.id);
    origin.basedOn = base.id;
    origin.wish = originWish(recipe, changeList);
    origin.regenerated = false;
    if (recipe.replace)
        origin.replaces = base.id;
    // The number is taken from the store just before enqueuing, after the await.
    const Job job = nextJob(recipe, base, prompt, modelEntry(recipe, base, choices), store->nextNumber(),
                            QDateTime::currentDateTimeUtc());
    const QUuid id = store->enqueue(job, origin);
    if (self) {
        // The recipe starts over from the base, unless another version was picked meanwhile.
        if (self->selectedVersion().id == base.id)
            self->presetRecipe(base);
        self->setWriting(false);
    }
    // The new version is shown even if the model was destroyed in the meantime, as long as the
    // workspace remains.
    if (workspace)
        workspace->showNewVersion(id, order.id, store);
}

void ImageOrderModel::regenerate(const Job &base)
{
    // queueFull sets the problem message itself; a missing store returns before it, without a
    // message.
    if (!m_store || queueFull())
        return;
    VersionOrigin origin;
    origin.family = base.family.value_or(base.id);
    origin.basedOn = base.id;
    origin.regenerated = true;
    if (m_recipe.replace)
        origin.replaces = base.id;
    // With no model entry, nextJob adds no references; width, height, steps, engine and model
    // still come from the recipe.
    Job job = nextJob(m_recipe, base, base.prompt, std::nullopt, m_store->nextNumber(),
                      QDateTime::currentDateTimeUtc());
    job.style = base.style;
    // The base's style and references are restored over the recipe's; an empty reference list is
    // stored as none, and the seed is always new.
    job.references = base.references && !base.references->isEmpty() ? base.references : std::nullopt;
    job.seed = randomSeed();
    const QUuid id = m_store->enqueue(job, origin);
    m_workspace.showNewVersion(id, m_order.id, m_store);
}

void ImageOrderModel::setWriting(bool writing)
{
    // Both setters emit only on a real change, so repeated calls during makeNextVersion cause no
    // extra updates.
    if (writing == m_writing)
        return;
    m_writing = writing;
    emit changed();
}

void ImageOrderModel::setProblem(const std::optional<QString> &problem)
{
    if (problem == m_problem)
        return;
    m_problem = problem;
    emit changed();
}
