/*
 * Tracks and drives the setup of each item the program needs for sound, images and text. refresh
 * runs check per item and turns each answer into a status with checkedStatus. install starts
 * runInstaller under a cancel token, and the step coroutines report progress through reporter and
 * uvReporter into setStatus, which emits changed. The setup plan, derived from the hardware and
 * the recommendations, decides which optional items count, and the planned text model is written
 * to the settings whenever either of them changes. Injected functions can replace the refresh, the
 * needs-setup rule and the platform rule, and setHardware can replace the detected hardware.
 */
#include "core/setup/SetupManager.h"

#include "core/service/JobFileWrites.h"

#include "core/config/EnginePlatform.h"
#include "core/config/ModelCatalog.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/engines/audio/AudioWorker.h"
#include "core/engines/control/EngineControl.h"
#include "core/engines/text/TextWorker.h"
#include "core/installs/AudioInstall.h"
#include "core/installs/TextEngineInstall.h"
#include "core/platform/CancelToken.h"
#include "core/platform/DataFolder.h"
#include "core/setup/Recommendations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>

using SetupTools::Cancelled;
using SetupTools::SetupError;

namespace {

// A directory with execute permission would pass isExecutable, hence the isFile check.
bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

const QString imageModelID = QStringLiteral("flux.2-klein-4b");

} // namespace

SetupManager::SetupManager(EngineControl *control, const Recommendations *recommendations, QObject *parent)
    : QObject(parent), m_control(control), m_recommendations(recommendations)
{
    // Without an outside holder no connection is made; plan() then uses its own instance, created
    // on demand.
    if (recommendations) {
        connect(recommendations, &Recommendations::changed, this, &SetupManager::keepPlannedTextModel);
        keepPlannedTextModel();
    }
}

SetupTools::UVReporter SetupManager::uvReporter()
{
    // Guarded by a QPointer because the reporter may be called after this manager is gone.
    return [self = QPointer<SetupManager>(this)](SetupTools::UVPhase phase, QString error) {
        if (!self)
            return;
        if (phase == SetupTools::UVPhase::loading) {
            self->setStatus(Item::python, Status::working(std::nullopt, QStringLiteral("uv wird geladen …")));
            return;
        }
        // While python's own install runs, its status is left to install(). Otherwise the side
        // step that loaded uv settles the python status, either as failed with the error text or
        // by a recheck.
        if (!self->m_installing.contains(Item::python))
            self->settleSideStep(Item::python, phase == SetupTools::UVPhase::failed ? error : QString());
    };
}

QList<SetupManager::Item> SetupManager::allItems()
{
    // This order is the order in which refresh checks the items and needsSetup looks at them.
    return {Item::python, Item::speech, Item::transcription, Item::image, Item::music, Item::textEngine, Item::textModel};
}

QString SetupManager::rawValue(Item item)
{
    switch (item) {
    case Item::python: return QStringLiteral("python");
    case Item::speech: return QStringLiteral("speech");
    case Item::transcription: return QStringLiteral("transcription");
    case Item::image: return QStringLiteral("image");
    case Item::music: return QStringLiteral("music");
    case Item::textEngine: return QStringLiteral("textEngine");
    case Item::textModel: return QStringLiteral("textModel");
    }
    return {};
}

QString SetupManager::title(Item item)
{
    switch (item) {
    case Item::python: return QStringLiteral("Python für Ton");
    case Item::speech: return QStringLiteral("Sprachausgabe (OmniVoice)");
    case Item::transcription: return QStringLiteral("Spracherkennung (Whisper)");
    case Item::image: return QStringLiteral("Bildmodell (FLUX.2 klein 4B)");
    case Item::music: return QStringLiteral("Musik (MiniMax Music 3)");
    case Item::textEngine: return QStringLiteral("Text-Engine (Tessro Text)");
    case Item::textModel: return QStringLiteral("Textmodell");
    }
    return {};
}

QString SetupManager::repository(Item item)
{
    switch (item) {
    case Item::speech: return QStringLiteral("mlx-community/OmniVoice-bfloat16");
    case Item::transcription: return QStringLiteral("mlx-community/whisper-large-v3-turbo-asr-fp16");
    case Item::music: return QStringLiteral("mlx-community/MiniMax-Music3-4bit");
    // Only the audio items have a repository; the others give an empty string.
    default: return {};
    }
}

void SetupManager::setStatus(Item item, const Status &status)
{
    m_status.insert(item, status);
    emit changed();
}

QString SetupManager::lmsPath() { return EngineControl::lmsPath(); }

QString SetupManager::pythonPath() { return DataFolder::python() + QStringLiteral("/bin/python"); }

bool SetupManager::isAudioPackageInstalled() { return AudioInstall::isPackageInstalled(); }

// ---- status ----

QCoro::Task<void> SetupManager::refresh()
{
    // The injected work replaces all checks. It is copied first, so replacing it during the await
    // does not destroy the running function.
    if (m_refreshWork) {
        auto work = m_refreshWork;
        co_await work();
        emit changed();
        co_return;
    }
    for (Item item : allItems()) {
        // An item being installed keeps its working status and is not checked.
        if (m_status.contains(item) && m_status.value(item).kind == Status::Case::working)
            continue;
        const bool present = co_await check(item);
        // An install that began while the item was checked keeps its status.
        if (m_status.contains(item) && m_status.value(item).kind == Status::Case::working)
            continue;
        setStatus(item, checkedStatus(item, present));
    }
    emit changed();
}

SetupManager::Status SetupManager::checkedStatus(Item item, bool present) const
{
    // The cases are tried in order. Being present wins over everything, then a platform that
    // cannot run the item, then a plan that does not want image or music; anything else is
    // missing.
    if (present)
        return Status::installed();
    if (!canServe(item))
        return Status::skipped(EngineKinds::notHereMessage(servingKind(item)));
    if (item == Item::image && !planWants(item))
        return Status::skipped(QStringLiteral("braucht mindestens 16 GB"));
    if (item == Item::music && !planWants(item))
        return Status::skipped(QStringLiteral("braucht mindestens 32 GB"));
    return Status::missing();
}

QCoro::Task<bool> SetupManager::check(Item item)
{
    switch (item) {
    case Item::python: co_return isAudioPackageInstalled();
    case Item::speech:
    case Item::transcription:
    case Item::music: co_return AudioInstall::modelIsDownloaded(repository(item)).has_value();
    case Item::image: {
        const std::optional<CatalogModel> model = CatalogModel::find(imageModelID);
        co_return model && CatalogModel::isDownloaded(*model);
    }
    case Item::textEngine: {
        if (TextEngineInstall::isInstalled())
            co_return true;
        // Without its own text engine, the item counts as present when the default text role
        // resolves to another engine kind that is installed. An unknown answer counts as absent.
        const Engine engine = Roles::defaultRole(Occasion::text).resolvedEngine();
        if (engine.kind == EngineKind::tessroText)
            co_return false;
        co_return EngineControl::isInstalled(engine).value_or(false);
    }
    case Item::textModel: co_return co_await checkTextModel();
    }
    co_return false;
}

bool SetupManager::needsSetup() const
{
    // The injected rule, when set, decides alone.
    if (m_needsSetup)
        return m_needsSetup();
    for (Item item : allItems()) {
        if (!m_status.contains(item) || m_status.value(item).kind != Status::Case::missing)
            continue;
        // Items without a status yet, or not missing, do not count, and neither do image and music
        // when the plan does not want them.
        if ((item == Item::image || item == Item::music) && !planWants(item))
            continue;
        return true;
    }
    return false;
}

bool SetupManager::hasSavedRoles()
{
    return Settings::hasStoredRoles();
}

void SetupManager::setNeedsSetupCheck(std::function<bool()> check)
{
    m_needsSetup = std::move(check);
    emit changed();
}

EngineKind SetupManager::servingKind(Item item)
{
    switch (item) {
    case Item::python:
    case Item::speech:
    case Item::transcription:
    case Item::music: return EngineKind::mlxAudio;
    case Item::image: return EngineKind::flux;
    case Item::textEngine:
    case Item::textModel: break;
    }
    // The two text items are served by the tessroText kind.
    return EngineKind::tessroText;
}

bool SetupManager::canServe(Item item) const
{
    const EngineKind kind = servingKind(item);
    // canServe and runsHere both go through the injected rule when one is set, so status checks
    // and callers see the same answer.
    return m_runsHere ? m_runsHere(kind) : EngineKinds::runsHere(kind);
}

bool SetupManager::runsHere(EngineKind kind) const { return m_runsHere ? m_runsHere(kind) : EngineKinds::runsHere(kind); }

void SetupManager::setRunsHere(std::function<bool(EngineKind)> rule)
{
    m_runsHere = std::move(rule);
    emit changed();
}

void SetupManager::setRefreshWork(std::function<QCoro::Task<void>()> work) { m_refreshWork = std::move(work); }

const Hardware &SetupManager::hardware() const
{
    // Detected once on first use and kept; setHardware overrides it.
    if (!m_hardware)
        m_hardware = Hardware::detect();
    return *m_hardware;
}

void SetupManager::setHardware(const Hardware &hardware)
{
    m_hardware = hardware;
    // The plan depends on the hardware, so the stored planned model is updated at once.
    keepPlannedTextModel();
    emit changed();
}

void SetupManager::keepPlannedTextModel() const
{
    const QString key = plan().textModel;
    // An empty plan key is stored as no value. The setting is written only when it differs, so
    // repeated changed signals cause no writes.
    const std::optional<QString> planned = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
    if (Settings::plannedTextModel() != planned)
        Settings::setPlannedTextModel(planned);
}

const Recommendations &SetupManager::recommendations() const
{
    if (m_recommendations)
        return *m_recommendations;
    // Created on first use from the default places and kept for later calls.
    if (!m_ownRecommendations)
        m_ownRecommendations = std::make_shared<Recommendations>(Recommendations::defaultPlaces());
    return *m_ownRecommendations;
}

SetupPlan SetupManager::plan() const { return plan(recommendations()); }

SetupPlan SetupManager::plan(const Recommendations &from) const
{
    return SetupPlan::derive(hardware(), from.list(), from.chosenText(), from.sizes());
}

// ---- installing ----

QCoro::Task<void> SetupManager::install(Item item)
{
    // A second install of an item that is already working is ignored.
    if (m_status.contains(item) && m_status.value(item).kind == Status::Case::working)
        co_return;
    // Nothing is fetched for a program that cannot run on this system.
    if (!canServe(item) && !(item == Item::textModel && localTextEngine())) {
        const QString note = EngineKinds::notHereMessage(servingKind(item));
        setStatus(item, Status::skipped(note));
        log(title(item) + QStringLiteral(": ") + note);
        co_return;
    }
    const Token token = CancelToken::make();
    // Stored per item so that cancel(item) reaches this token.
    m_installing.insert(item, token);
    setStatus(item, Status::working(std::nullopt, QStringLiteral("startet …")));
    QString failure;
    bool cancelled = false;
    try {
        // CancelledStep is caught before Cancelled. A cancel that ended a running step is reported
        // as a failure with its text, while a plain cancel returns the item to missing.
        co_await runInstaller(item, token);
    } catch (const SetupTools::CancelledStep &step) {
        // The cancel ended a running program or transfer: that step failed.
        failure = step.text();
    } catch (const Cancelled &) {
        cancelled = true;
    } catch (const SetupError &error) {
        failure = error.text();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // Removed only while the entry is still this token, so an entry stored under the same item by
    // another install is kept.
    if (m_installing.value(item) == token)
        m_installing.remove(item);
    if (cancelled) {
        setStatus(item, Status::missing());
        log(title(item) + QStringLiteral(": abgebrochen"));
    } else if (!failure.isEmpty()) {
        setStatus(item, Status::failed(failure));
        log(title(item) + QStringLiteral(": ") + failure);
    } else {
        setStatus(item, Status::installed());
    }
}

void SetupManager::cancel(Item item)
{
    // value() gives a null default token, so cancelling an item that is not being installed does
    // nothing.
    if (const Token token = m_installing.value(item))
        token->cancel();
}

QCoro::Task<void> SetupManager::runInstaller(Item item, Token token)
{
    switch (item) {
    case Item::python: co_await installPython(token); break;
    case Item::speech:
    case Item::transcription:
    case Item::music: co_await installAudioModel(repository(item), item, token); break;
    case Item::image: co_await installImage(token); break;
    case Item::textEngine: co_await installTextEngine(token); break;
    case Item::textModel: co_await installTextModel(token); break;
    }
}

void SetupManager::settleSideStep(Item item, const QString &error)
{
    if (!error.isEmpty()) {
        setStatus(item, Status::failed(error));
        return;
    }
    bool present = false;
    // Only python and the text engine are rechecked here; any other item is judged as not present.
    if (item == Item::python)
        present = isAudioPackageInstalled();
    else if (item == Item::textEngine)
        present = TextEngineInstall::isInstalled();
    setStatus(item, checkedStatus(item, present));
}

SetupManager::Progress SetupManager::reporter(Item item, double scale)
{
    return [self = QPointer<SetupManager>(this), item, scale](std::optional<double> progress, QString text) {
        if (!self)
            return;
        // The fraction is scaled: progress 0.8 with scale 0.5 is shown as 0.4. A missing fraction
        // stays missing.
        if (progress)
            progress = *progress * scale;
        self->setStatus(item, Status::working(progress, text));
    };
}

QCoro::Task<void> SetupManager::installPython(Token token)
{
    const QString uv = co_await ensureUV(token);
    const QMap<QString, QString> env = uvEnvironment();
    const QString python = pythonPath();
    // The virtual environment is created only when its interpreter is not already there, so a
    // repeated install goes straight to the packages.
    if (!isExecutableFile(python)) {
        setStatus(Item::python, Status::working(std::nullopt, QStringLiteral("Python 3.12 wird geladen …")));
        const QStringList venv{QStringLiteral("venv"), QStringLiteral("--python"), QStringLiteral("3.12"), DataFolder::python()};
        co_await run(token, uv, venv, env);
        // Checked after each program so that a cancel during that program stops the install before
        // the next step.
        token->check();
    }
    setStatus(Item::python, Status::working(std::nullopt, QStringLiteral("mlx-audio wird installiert …")));
    const QStringList packages{QStringLiteral("pip"), QStringLiteral("install"), QStringLiteral("--python"), python,
                               QStringLiteral("mlx-audio==0.5.5"), QStringLiteral("imageio-ffmpeg")};
    co_await run(token, uv, packages, env);
    token->check();
    setStatus(Item::python, Status::working(std::nullopt, QStringLiteral("ffmpeg wird verknüpft …")));
    const QStringList query{QStringLiteral("-c"), QStringLiteral("import imageio_ffmpeg; print(imageio_ffmpeg.get_ffmpeg_exe())")};
    const RunResult found = co_await run(token, python, query, {});
    token->check();
    // The answer is the last non-empty line of the output, and it must be a program.
    const QStringList lines = found.output.split(QRegularExpression(QStringLiteral("[\\r\\n]")), Qt::SkipEmptyParts);
    const QString target = lines.isEmpty() ? QString() : lines.last().trimmed();
    if (target.isEmpty() || !isExecutableFile(target))
        throw SetupError(QStringLiteral("imageio-ffmpeg nennt kein ausführbares ffmpeg."));
    const QString link = DataFolder::python() + QStringLiteral("/bin/ffmpeg");
    // An existing link is removed first because QFile::link does not replace an existing file.
    QFile::remove(link);
    if (!QFile::link(target, link))
        throw SetupError(link + QStringLiteral(" lässt sich nicht anlegen."));
    // The worker script is installed only after the interpreter, the packages and the ffmpeg link
    // are in place.
    AudioWorker::installScript();
}

QCoro::Task<void> SetupManager::installAudioModel(QString repository, Item item, Token token)
{
    // When the audio package is missing it is installed first, and the python item's status is
    // settled whatever the outcome. The exception is rethrown, so the audio item ends failed or
    // cancelled too.
    if (!isAudioPackageInstalled()) {
        setStatus(item, Status::working(std::nullopt, QStringLiteral("zuerst Python …")));
        QString failure;
        try {
            co_await installPython(token);
        } catch (const SetupError &error) {
            failure = error.text();
            settleSideStep(Item::python, failure);
            throw;
        } catch (...) {
            settleSideStep(Item::python, {});
            throw;
        }
        settleSideStep(Item::python, {});
    }
    // The audio service's own download, measured by its watcher.
    co_await m_control->downloadAudioModel(repository, reporter(item), token);
    token->check();
}

QCoro::Task<void> SetupManager::installImage(Token token)
{
    EngineControl &control = *m_control;
    const Progress report = reporter(Item::image);
    const QString program = DataFolder::engines() + QStringLiteral("/TessroFLUX.app/Contents/MacOS/TessroFLUX");
    // The image program is installed only when its executable is not already present.
    if (!isExecutableFile(program))
        co_await control.installFlux(report, token);
    std::optional<CatalogModel> model = CatalogModel::find(imageModelID);
    // When the catalog has no such model, the install ends without a download.
    if (!model)
        co_return;
    co_await control.downloadFluxModel(*model, report, token);
    // Looked up again after the download to check the files now on disk.
    model = CatalogModel::find(imageModelID);
    if (!model || !CatalogModel::isDownloaded(*model))
        throw SetupError(QStringLiteral("Das Bildmodell ist nach dem Laden unvollständig."));
}

QCoro::Task<void> SetupManager::installTextEngine(Token token)
{
    co_await TextWorker::install(reporter(Item::textEngine), token, uvReporter());
}

void SetupManager::removeData()
{
    log(QStringLiteral("Werkseinstellungen"));
    // The settings are cleared before any file is removed.
    Settings::clearAll();
    waitForJobFileWrites();  // a write still on its way would bring the file back
    QFile::remove(DataFolder::path(QStringLiteral("jobs.json")));
    QFile::remove(DataFolder::path(QStringLiteral("text-history.json")));
    const QString voices = DataFolder::voices();
    if (QFileInfo(voices).isSymLink())
        QFile::remove(voices);  // the link goes, never what it points to
    else
        QDir(voices).removeRecursively();
}
