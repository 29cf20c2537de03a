// Where the built-in engines cannot run: the engine that takes the text
// engine's place, the plan's text model loaded into it, and the occasions
// whose engine is absent following the engines that appear here.
#include "core/setup/SetupManager.h"

#include "core/config/LocalTextModel.h"
#include "core/config/ModelCatalog.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "core/platform/CancelToken.h"

#include <QPointer>
#include <QScopeGuard>

using SetupTools::SetupError;

namespace {

bool isTextWork(Occasion occasion) { return occasion == Occasion::text || occasion == Occasion::vision; }

// The first model of a local text engine that writes text (an embedding model does not).
std::optional<QString> firstTextModel(const QStringList &models)
{
    for (const QString &model : models)
        if (!model.contains(QLatin1String("embed"), Qt::CaseInsensitive))
            return model;
    return std::nullopt;
}

// A model of a remote service that transcribes, by its name (services do not describe it).
bool transcribes(const QString &model)
{
    const QString name = model.toLower();
    return name.contains(QLatin1String("whisper")) || name.contains(QLatin1String("transcri"));
}

} // namespace

std::optional<Engine> SetupManager::localTextEngine() const
{
    const EngineControl &control = *m_control;
    for (const char *id : {"ollama", "lmstudio"}) {
        const std::optional<Engine> engine = Engine::find(QString::fromLatin1(id));
        if (!engine || !runsHere(engine->kind))
            continue;
        if (EngineControl::isInstalled(*engine) == std::optional<bool>(true) || control.reachable().value(engine->id, false))
            return engine;
    }
    return std::nullopt;
}

QCoro::Task<void> SetupManager::installLocalTextModel(Token token)
{
    const std::optional<Engine> engine = localTextEngine();
    if (!engine)
        throw SetupError(QStringLiteral("Für das Textmodell fehlt Ollama oder LM Studio."));
    const SetupPlan planned = plan();
    const std::optional<LocalTextModel> local = LocalTextModel::find(engine->kind, planned.textModel);
    if (!local)
        throw SetupError(engine->name + QStringLiteral(" kennt kein Modell für „") + planned.textModelLabel
                         + QStringLiteral("“."));
    setStatus(Item::textModel, Status::working(std::nullopt, local->name + QStringLiteral(" wird geladen …")));
    // The download runs as the engine's activity; its reports show on the item.
    EngineControl &control = *m_control;
    const QString id = engine->id;
    QPointer<SetupManager> self(this);
    const QMetaObject::Connection mirror = connect(&control, &EngineControl::changed, this, [this, id] {
        const auto activity = m_control->activity().find(id);
        if (activity == m_control->activity().end())
            return;
        std::optional<double> share;
        if (activity->progress)
            share = *activity->progress * 0.95;
        setStatus(Item::textModel, Status::working(share, activity->text));
    });
    const auto unmirror = qScopeGuard([mirror] { QObject::disconnect(mirror); });
    const CancelToken::Subscription stop = token->onCancel(this, [this, id] { m_control->cancel(id); });
    co_await control.downloadModel(local->name, *engine);
    if (!self)
        co_return;
    token->check();
    const QString failure = m_control->errors().value(id);
    if (!failure.isEmpty())
        throw SetupError(failure);
    applyTextDefaults(planned, *engine, local->name);
}

bool SetupManager::isThere(const Engine &engine) const
{
    // Installed after all (put there by hand), it is there whatever its kind.
    const std::optional<bool> installed = EngineControl::isInstalled(engine);
    if (installed == std::optional<bool>(true))
        return true;
    if (engine.isOnThisMac() && !runsHere(engine.kind))
        return false;
    // Not surely absent: answering, or configured where this computer cannot tell.
    return installed != std::optional<bool>(false) || m_control->reachable().value(engine.id, false);
}

std::optional<bool> SetupManager::readsImages(const Engine &engine, const QString &model) const
{
    const QMap<QString, QList<Occasion>> reported = m_control->modelOccasions().value(engine.id);
    const auto said = reported.constFind(model);
    if (said != reported.constEnd())
        return said->contains(Occasion::vision);
    if (const std::optional<LocalTextModel> listed = LocalTextModel::named(engine.kind, model))
        return listed->vision;
    return std::nullopt;
}

std::optional<QString> SetupManager::imageReader(const Engine &engine, const QStringList &models) const
{
    for (const QString &model : models)
        if (readsImages(engine, model) == std::optional<bool>(true))
            return model;
    return std::nullopt;
}

void SetupManager::applyTextDefaults(const SetupPlan &planned, const Engine &engine, const QString &model) const
{
    if (!hasSavedRoles())
        return;
    QList<Role> roles = Settings::roles();
    const QSet<QUuid> byHand = Settings::rolesSetByHand();
    for (Role &role : roles) {
        if (!isTextWork(role.occasion) || byHand.contains(role.id))
            continue;
        const Engine current = role.resolvedEngine();
        if (isThere(current) && current.id != engine.id)
            continue;
        // Image reading keeps a model of this engine that reads images, else takes none.
        const bool keepsReader = current.id == engine.id && !role.model.isEmpty()
                                 && readsImages(engine, role.model) != std::optional<bool>(false);
        const QString taken = role.occasion != Occasion::vision || readsImages(engine, model) == std::optional<bool>(true) ? model
                              : keepsReader                                                                                ? role.model
                                                                                                                           : QString();
        role.engine = engine.id;
        role.model = taken;
    }
    Settings::saveRoles(roles);
    setTextConcurrency(planned.parallel);
}

std::optional<std::pair<Engine, QString>> SetupManager::runnableEngine(Occasion occasion, const QString &roleName) const
{
    const EngineControl &control = *m_control;
    const QList<Engine> engines = Settings::engines();
    const auto answers = [&control](const Engine &engine) { return control.reachable().value(engine.id, false); };
    if (isTextWork(occasion))
        for (EngineKind kind : {EngineKind::ollama, EngineKind::lmStudio})
            for (const Engine &engine : engines)
                if (engine.kind == kind && runsHere(kind) && answers(engine)) {
                    const QStringList models = control.models().value(engine.id);
                    const std::optional<QString> model = occasion == Occasion::vision ? imageReader(engine, models)
                                                                                      : firstTextModel(models);
                    if (model)
                        return std::pair{engine, *model};
                }
    for (const Engine &engine : engines) {
        if (engine.kind != EngineKind::cloud || !engine.servedOccasions().contains(occasion))
            continue;
        const QMap<QString, QList<Occasion>> byModel = control.modelOccasions().value(engine.id);
        for (auto it = byModel.cbegin(); it != byModel.cend(); ++it)
            if (it.value().contains(occasion))
                return std::pair{engine, it.key()};
        for (const QString &model : control.models().value(engine.id))
            if ((occasion == Occasion::transcription && transcribes(model))
                || (occasion == Occasion::text && byModel.isEmpty()))
                return std::pair{engine, model};
    }
    // A local engine of the catalogue (ACE-Step for music) with a model here.
    for (const CatalogModel &model : CatalogModel::all()) {
        if (model.occasion != occasion || !runsHere(model.engine) || !CatalogModel::isDownloaded(model))
            continue;
        for (const Engine &engine : engines)
            if (engine.kind == model.engine && EngineControl::isInstalled(engine) == std::optional<bool>(true))
                return std::pair{engine, model.id};
    }
    // Another computer's occasion of the same name does the work there.
    for (const Engine &engine : engines)
        if (engine.kind == EngineKind::tessro && answers(engine) && engine.servedOccasions().contains(occasion))
            return std::pair{engine, roleName};
    return std::nullopt;
}

bool SetupManager::followEngines()
{
    const bool saved = hasSavedRoles();
    // Before the wizard the plan decides the occasions, not this.
    if (!saved && !Settings::onboardingDone())
        return false;
    QList<Role> roles = saved ? Settings::roles() : Roles::shipped();
    const QSet<QUuid> byHand = Settings::rolesSetByHand();
    const EngineControl &control = *m_control;
    bool changed = false;
    for (Role &role : roles) {
        // What the user chose on the Anlässe page stays, there or not.
        if (byHand.contains(role.id))
            continue;
        const Engine current = role.resolvedEngine();
        if (isThere(current)) {
            const QStringList models = control.models().value(current.id);
            const bool answers = control.reachable().value(current.id, false);
            // Image reading on an Ollama or LM Studio that answers with its models: a model of it that
            // reads images, else none.
            if (role.occasion == Occasion::vision && LocalTextModel::loadsListModels(current.kind) && answers
                && !models.isEmpty()) {
                // A model it holds stays unless it is known not to read images.
                if (models.contains(role.model) && readsImages(current, role.model) != std::optional<bool>(false))
                    continue;
                const QString reader = imageReader(current, models).value_or(QString());
                if (role.model != reader) {
                    role.engine = current.id;
                    role.model = reader;
                    changed = true;
                }
                continue;
            }
            // Ollama or LM Studio that answers without the occasion's model: its first model.
            const std::optional<QString> first = firstTextModel(models);
            if (isTextWork(role.occasion) && (current.kind == EngineKind::ollama || current.kind == EngineKind::lmStudio)
                && control.reachable().value(current.id, false) && first && !models.contains(role.model)) {
                role.engine = current.id;
                role.model = *first;
                changed = true;
            }
            continue;
        }
        const auto target = runnableEngine(role.occasion, role.name);
        if (!target)
            continue;
        role.engine = target->first.id;
        role.model = target->second;
        changed = true;
    }
    if (changed) {
        Settings::saveRoles(roles);
        emit this->changed();  // the window looks at its occasions again
    }
    return changed;
}

QList<Occasion> SetupManager::occasionsWithoutEngine() const
{
    const EngineControl &control = *m_control;
    const QList<Role> roles = hasSavedRoles() ? Settings::roles() : Roles::shipped();
    QList<Occasion> missing;
    for (const Occasion occasion : Occasions::all()) {
        for (const Role &role : roles) {
            if (role.occasion != occasion)
                continue;
            const Engine engine = role.resolvedEngine();
            const bool installed = EngineControl::isInstalled(engine) == std::optional<bool>(true);
            const bool here = (installed || runsHere(engine.kind)) && (installed || control.reachable().value(engine.id, false));
            if (!here) {
                missing.append(occasion);
                break;
            }
        }
    }
    return missing;
}
