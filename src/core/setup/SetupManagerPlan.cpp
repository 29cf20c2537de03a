// The parts of the setup manager that follow the setup plan: the status of the
// image, music and text model items, the text model's install, and the
// occasions and text settings the plan gives.
#include "core/setup/SetupManager.h"

#include "core/config/LocalTextModel.h"
#include "core/config/ModelCatalog.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "core/engines/control/OMLX.h"
#include "core/engines/text/TextWorker.h"
#include "core/installs/TextEngineInstall.h"
#include "core/platform/CancelToken.h"
#include "core/platform/DataFolder.h"
#include "core/service/LocalEngines.h"
#include "core/setup/Recommendations.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <algorithm>

using SetupTools::SetupError;

bool SetupManager::planWants(Item item) const
{
    if (item == Item::image)
        return plan().image;
    if (item == Item::music)
        return plan().music;
    return true;
}

QCoro::Task<bool> SetupManager::checkTextModel()
{
    const SetupPlan planned = plan();
    if (!planned.textRepo.isEmpty() && TextEngineInstall::hasModel(planned.textRepo))
        co_return true;
    const Role role = Roles::defaultRole(Occasion::text);
    const Engine engine = role.resolvedEngine();
    if (engine.kind == EngineKind::tessroText)
        co_return TextEngineInstall::installedModelNames().contains(role.model);
    // Ollama, a service or another computer: the models its last check found;
    // only LM Studio's own tool is asked.
    if (engine.kind != EngineKind::lmStudio) {
        const QStringList found = m_control->models().value(engine.id);
        co_return found.contains(plan().textModel) || found.contains(role.model);
    }
    const QFileInfo tool(lmsPath());
    if (!tool.isFile() || !tool.isExecutable())
        co_return false;
    RunResult result;
    try {
        const QStringList arguments{QStringLiteral("ls"), QStringLiteral("--json")};
        result = co_await run(CancelToken::make(), lmsPath(), arguments, {}, false);
    } catch (const std::exception &) {
        co_return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(result.output.toUtf8());
    if (!document.isArray())
        co_return false;
    QStringList keys;
    for (const QJsonValue &entry : document.array()) {
        if (!entry.isObject())
            co_return false;
        const QJsonValue key = entry.toObject().value(QStringLiteral("modelKey"));
        if (key.isString())
            keys << key.toString();
    }
    co_return keys.contains(plan().textModel) || keys.contains(role.model);
}

QCoro::Task<void> SetupManager::installTextModel(Token token)
{
    // Ollama or LM Studio load the model where the built-in engine cannot run.
    if (!runsHere(EngineKind::tessroText)) {
        co_await installLocalTextModel(std::move(token));
        co_return;
    }
    // No model is ever loaded under an empty name.
    if (plan().textRepo.isEmpty())
        throw SetupError(QStringLiteral("Die Empfehlungsliste nennt kein Textmodell für diesen Rechner."));
    if (!TextEngineInstall::isInstalled()) {
        setStatus(Item::textModel, Status::working(std::nullopt, QStringLiteral("zuerst Tessro Text …")));
        try {
            co_await TextWorker::install(reporter(Item::textEngine), token, uvReporter());
        } catch (const SetupError &error) {
            settleSideStep(Item::textEngine, error.text());
            throw;
        } catch (...) {
            settleSideStep(Item::textEngine, {});
            throw;
        }
        settleSideStep(Item::textEngine, {});
    }
    const SetupPlan planned = plan();
    if (planned.textRepo.isEmpty())
        throw SetupError(QStringLiteral("Die Empfehlungsliste nennt kein Textmodell für diesen Rechner."));
    setStatus(Item::textModel, Status::working(std::nullopt, planned.textModelLabel + QStringLiteral(" wird geladen …")));
    co_await OMLX::downloadModel(planned.textRepo, DataFolder::models() + QStringLiteral("/Text"),
                                 reporter(Item::textModel, 0.95), token);
    token->check();
    // Engine control's local engines reload and start the built-in engine.
    if (m_control->isTextEngineRunning())
        co_await OMLX::reload(OMLX::textEngineBase(), TextEngineInstall::apiKey());
    setStatus(Item::textModel, Status::working(0.97, QStringLiteral("Tessro Text startet …")));
    if (!co_await m_control->ensureTextEngine())
        throw SetupError(QStringLiteral("Tessro Text lässt sich ohne laufenden Dienst nicht starten."));
    token->check();
    applyTextDefaults(planned);
}

QString SetupManager::pickModel(Occasion occasion, const QStringList &preferred)
{
    const QStringList present = CatalogModel::downloaded(occasion);
    for (const QString &id : preferred)
        if (present.contains(id))
            return id;
    if (!present.isEmpty())
        return present.first();
    return preferred.value(0);
}

namespace {

// One occasion of the plan, with the shipped description of its name.
Role planRole(const QString &name, Occasion occasion, const QString &model, const std::optional<QString> &engine)
{
    Role role;
    role.id = QUuid::createUuid();
    role.name = name;
    role.occasion = occasion;
    role.model = model;
    role.engine = engine;
    const QString note = Roles::descriptions().value(name);
    if (!note.isEmpty())
        role.note = note;
    return role;
}

// The shipped occasion of the name (else the occasion's first), as a new one.
Role shippedPlanRole(const QString &name, Occasion occasion)
{
    Role shipped = Roles::shippedRole(occasion);
    for (const Role &candidate : Roles::shipped())
        if (candidate.name == name)
            shipped = candidate;
    return planRole(name, occasion, shipped.model, shipped.engine);
}

// The fast text occasion's model: a small model the engine holds beside the
// main one, else the main one.
QString fastTextModel(const QStringList &engineModels, const QString &model)
{
    for (const char *candidate : {"Qwen3.5-9B-MLX-4bit", "Qwen3.5-4B-MLX-4bit", "Qwen3.5-2B-MLX-4bit", "qwen/qwen3.5-9b",
                                  "qwen/qwen3.5-4b", "qwen/qwen3.5-2b"}) {
        const QString name = QString::fromLatin1(candidate);
        if (engineModels.contains(name) && name != model)
            return name;
    }
    return model;
}

QString builtInEngineId(EngineKind kind)
{
    for (const Engine &candidate : Engine::builtIns())
        if (candidate.kind == kind)
            return candidate.id;
    return {};
}

} // namespace

SetupManager::PlannedText SetupManager::planText(const std::optional<Engine> &textEngine) const
{
    const SetupPlan planned = plan();
    const QHash<QString, QStringList> &models = m_control->models();
    const QStringList lmStudio = models.value(QStringLiteral("lmstudio"));
    const QStringList ollama = models.value(QStringLiteral("ollama"));
    const QStringList builtIn = TextEngineInstall::installedModelNames();
    const QString folderName = TextEngineInstall::repoFolderName(planned.textRepo);

    PlannedText text{QStringLiteral("tessro-text"), folderName, builtIn, false};
    auto take = [&text](const char *engine, const QString &model, const QStringList &engineModels) {
        text.engine = QString::fromLatin1(engine);
        text.model = model;
        text.engineModels = engineModels;
    };
    if (!folderName.isEmpty() && builtIn.contains(folderName)) {
        text.model = folderName;
    } else if (!planned.textModel.isEmpty() && lmStudio.contains(planned.textModel)) {
        take("lmstudio", planned.textModel, lmStudio);
    } else if (!builtIn.isEmpty()) {
        text.model = builtIn.first();
    } else if (!lmStudio.isEmpty()) {
        take("lmstudio", lmStudio.first(), lmStudio);
    } else if (!ollama.isEmpty()) {
        take("ollama", ollama.first(), ollama);
    } else if (!runsHere(EngineKind::tessroText) && textEngine) {
        // The engine that will load the plan's model, under its name there.
        text.engine = textEngine->id;
        const std::optional<LocalTextModel> local = LocalTextModel::find(textEngine->kind, planned.textModel);
        text.model = local ? local->name : planned.textModel;
        text.engineModels = textEngine->id == QLatin1String("ollama")     ? ollama
                            : textEngine->id == QLatin1String("lmstudio") ? lmStudio
                                                                           : builtIn;
    } else if (!runsHere(EngineKind::tessroText)) {
        // Neither chosen nor found: the text occasions stay as shipped, for the
        // first text engine that appears to take them over.
        text.shipped = true;
    }
    // A plan without a model keeps the shipped occasion's model: no occasion gets an empty one.
    if (text.model.isEmpty())
        text.model = Roles::shippedRole(Occasion::text).model;
    return text;
}

Role SetupManager::planTextRole(const PlannedText &text, const QString &name, Occasion occasion, const QString &model)
{
    if (text.shipped)
        return shippedPlanRole(name, occasion);
    return planRole(name, occasion, model, text.engine);
}

Role SetupManager::planMediaRole(const QString &name, Occasion occasion, const QStringList &preferred,
                                 EngineKind plannedKind, const QList<CatalogModel> &chosen) const
{
    // A catalogue model of an engine that runs here, present or chosen in the
    // wizard, first; else the planned engine when it runs here; else the
    // shipped occasion, which follows the first engine that appears for the kind.
    for (const CatalogModel &row : CatalogModel::all()) {
        if (row.occasion != occasion || !runsHere(row.engine))
            continue;
        const bool picked = std::any_of(chosen.begin(), chosen.end(), [&row](const CatalogModel &c) { return c.id == row.id; });
        if (!picked && !CatalogModel::isDownloaded(row))
            continue;
        const QString engine = builtInEngineId(row.engine);
        if (!engine.isEmpty())
            return planRole(name, occasion, row.id, engine);
    }
    if (runsHere(plannedKind))
        return planRole(name, occasion, pickModel(occasion, preferred), builtInEngineId(plannedKind));
    const Role shipped = Roles::shippedRole(occasion);
    return planRole(name, occasion, shipped.model, shipped.engine);
}

QList<Role> SetupManager::applyPlan(std::optional<Engine> textEngine, const QList<CatalogModel> &chosen) const
{
    const SetupPlan planned = plan();
    const PlannedText text = planText(textEngine);

    QList<Role> roles;
    Role main = planTextRole(text, QStringLiteral("text-generate"), Occasion::text, text.model);
    main.imagesTo = QStringLiteral("image-recognize");
    roles << main;
    Role quick = planTextRole(text, QStringLiteral("text-generate-fast"), Occasion::text,
                              fastTextModel(text.engineModels, text.model));
    quick.reasoning = QStringLiteral("none");
    roles << quick;
    // Image and music work the plan leaves out locally is still named, where
    // its planned engine cannot run here: a service may do it.
    if (planned.image || !CatalogModel::downloaded(Occasion::image).isEmpty() || !runsHere(EngineKind::flux)) {
        Role image = planMediaRole(QStringLiteral("image-generate"), Occasion::image, {QStringLiteral("flux.2-klein-4b")},
                                   EngineKind::flux, chosen);
        image.steps = 4;
        image.size = QStringLiteral("1024x1024");
        roles << image;
    }
    // Image reading on Ollama or LM Studio: the text model when it reads images, else one of the engine's that does, else none yet.
    QString reader = text.model;
    if (const std::optional<Engine> engine = text.engine ? Engine::find(*text.engine) : std::nullopt;
        engine && LocalTextModel::loadsListModels(engine->kind) && readsImages(*engine, text.model) != std::optional<bool>(true))
        reader = imageReader(*engine, text.engineModels).value_or(QString());
    roles << planTextRole(text, QStringLiteral("image-recognize"), Occasion::vision, reader);
    Role speech = planMediaRole(QStringLiteral("speech-generate"), Occasion::speech,
                                {QStringLiteral("mlx-community/OmniVoice-bfloat16")}, EngineKind::mlxAudio, chosen);
    speech.voice = Settings::defaultVoice().trimmed();
    speech.format = QStringLiteral("mp3");
    roles << speech;
    roles << planMediaRole(QStringLiteral("speech-recognize"), Occasion::transcription,
                           {QStringLiteral("mlx-community/whisper-large-v3-turbo-asr-fp16")}, EngineKind::mlxAudio, chosen);
    const bool musicChosen = std::any_of(chosen.begin(), chosen.end(), [](const CatalogModel &c) { return c.occasion == Occasion::music; });
    if (planned.music || musicChosen || !CatalogModel::downloaded(Occasion::music).isEmpty() || !runsHere(EngineKind::mlxAudio)) {
        Role music = planMediaRole(QStringLiteral("music-generate"), Occasion::music,
                                   {QStringLiteral("mlx-community/MiniMax-Music3-4bit")}, EngineKind::mlxAudio, chosen);
        music.duration = 60.0;
        music.format = QStringLiteral("mp3");
        roles << music;
    }
    return roles;
}

void SetupManager::applyTextDefaults(const SetupPlan &planned)
{
    if (!hasSavedRoles())
        return;
    const QString model = TextEngineInstall::repoFolderName(planned.textRepo);
    if (model.isEmpty())
        return;
    QList<Role> roles = Settings::roles();
    for (Role &role : roles) {
        if (role.occasion != Occasion::text && role.occasion != Occasion::vision)
            continue;
        role.model = model;
        role.engine = QStringLiteral("tessro-text");
    }
    Settings::saveRoles(roles);
    setTextConcurrency(planned.parallel);
}

void SetupManager::setTextConcurrency(qint64 parallel)
{
    Settings::setTextConcurrency(Settings::TextLoad::normal, std::min<qint64>(parallel, 8));
    Settings::setTextConcurrency(Settings::TextLoad::busy, parallel > 8 ? qint64(4) : parallel < 2 ? qint64(1) : parallel / 2);
}
