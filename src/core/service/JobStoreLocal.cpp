// Local engine jobs: an image on the FLUX program, speech on the audio
// service with the voice resolution, music on Stable Audio, ACE-Step or the
// audio service, chosen by the catalogue row of the job's model.
#include "core/service/JobStore.h"

#include "core/config/ModelCatalog.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/config/SpeechLanguages.h"
#include "core/service/LocalEngines.h"
#include "core/platform/WholeFile.h"

#include <QFileInfo>
#include <QMetaObject>

namespace {

using json = nlohmann::ordered_json;

// The seed sent to the audio service is reduced modulo this value.
constexpr quint64 seedModulus = 2147483647;

// Caught as std::exception in localJobBody, where its message becomes the job's failure text.
class NoResultFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// No job counts as done without its file: the engine must have written a
// non-empty file at the output, and it must sync (a write the disk takes back
// later fails the job naming the disk).
void requireResultFile(const QUrl &output, const char *failure)
{
    // A missing file has size 0 here, so it fails the same way as an empty one.
    if (QFileInfo(output.toLocalFile()).size() <= 0)
        throw NoResultFile(failure);
    // Any problem message reported by settle replaces the fixed failure text.
    if (const std::optional<QString> problem = WholeFile::settle(output.toLocalFile()))
        throw NoResultFile(problem->toStdString());
}

QString defaultVoiceName()
{
    return Settings::defaultVoice();
}

// Stable Audio and ACE-Step are asked for at most 8 steps, and for 8 when the job names none.
qint64 musicServerSteps(qint64 steps) { return steps >= 1 && steps <= 7 ? steps : 8; }

json audioMusicBody(const QString &model, const Job &job, double seconds, const QUrl &output)
{
    json body = json::object();
    body["model"] = model.toStdString();
    body["caption"] = job.prompt.toStdString();
    body["lyrics"] = job.lyrics.value_or(QString()).toStdString();
    body["duration"] = seconds;
    // The audio service gets 30 steps when the job names none, while Stable Audio and ACE-Step get
    // 8.
    body["steps"] = job.steps > 0 ? job.steps : 30;
    body["seed"] = job.seed.value_or(0) % seedModulus;
    body["format"] = job.format.value_or(QStringLiteral("wav")).toStdString();
    body["output"] = output.toLocalFile().toStdString();
    return body;
}

double secondsOf(const json &answer)
{
    const auto seconds = answer.find("seconds");
    // A missing or non-numeric field yields 0 seconds.
    return seconds != answer.end() && seconds->is_number() ? seconds->get<double>() : 0.0;
}

} // namespace

// Tries in order: a case-insensitive name match, then an alias of the lowercased name, then the
// default voice, then the first voice. It returns nothing only when no voices are configured.
std::optional<Voice> JobStore::resolveVoice(const QString &name)
{
    const QList<Voice> list = Settings::voices();
    const QString wanted = name.toLower();
    for (const Voice &voice : list)
        if (voice.name.toLower() == wanted)
            return voice;
    const auto alias = Voice::openAIAliases().constFind(wanted);
    if (alias != Voice::openAIAliases().constEnd())
        for (const Voice &voice : list)
            if (voice.name == *alias)
                return voice;
    const QString fallback = defaultVoiceName();
    for (const Voice &voice : list)
        if (voice.name == fallback)
            return voice;
    if (!list.isEmpty())
        return list.first();
    return std::nullopt;
}

void JobStore::updateProgress(const QUuid &id, qint64 step, qint64 of)
{
    for (qsizetype i = 0; i < jobList().size(); ++i) {
        if (jobList().at(i).id != id)
            continue;
        // A report for a job that is no longer running is dropped, for example one that arrives
        // after it finished.
        if (jobList().at(i).state.kind != Job::State::Case::running)
            return;
        Job &job = jobList().edit(i);
        job.state = Job::State::running(step, of);
        noteJobChange(job);
        Q_EMIT jobsChanged();
        // Any progress report means the engine has its model loaded.
        setModelLoaded(true);
        return;
    }
}

// The store can vanish while a coroutine is suspended, so it is checked before starting and again
// after the work. An exception ends the job failed with its message; otherwise it ends finished
// with the output. In both cases the lane is released.
QCoro::Task<void> JobStore::localJobBody(QPointer<JobStore> store, Job job, QUrl output)
{
    if (!store)
        co_return;
    const QUuid id = job.id;
    try {
        switch (job.effectiveKind()) {
        case Job::Kind::image:
            co_await store->runImageJob(std::move(job), output);
            break;
        case Job::Kind::speech:
            co_await store->runSpeechJob(std::move(job), output);
            break;
        case Job::Kind::music:
            co_await store->runMusicJob(std::move(job), output);
            break;
        }
    } catch (const std::exception &error) {
        // If the store is gone, the outcome is not recorded anywhere.
        if (store)
            store->finishJob(id, JobOutcome::failure(QString::fromUtf8(error.what())), true);
        co_return;
    }
    if (store)
        store->finishJob(id, JobOutcome::success(output), true);
}

QCoro::Task<void> JobStore::runImageJob(Job job, QUrl output)
{
    const QPointer<JobStore> self(this);
    const QUuid id = job.id;
    // Reports may come from any thread: each is applied on the main thread,
    // and one that comes after the job ended is dropped there.
    LocalEngines::Progress progress = [self, id](qint64 step, qint64 total) {
        // Posting to the application object runs the update on its thread, in queue order.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, id, step, total] {
                if (self)
                    self->updateProgress(id, step, total);
            },
            Qt::QueuedConnection);
    };
    co_await m_engines->generateImage(std::move(job), Settings::modelFolder(), output, std::move(progress));
    // Checked only after the engine returns; a missing or empty file fails the job through the
    // thrown error.
    requireResultFile(output, "FLUX.2 hat keine Datei geliefert.");
}

QCoro::Task<void> JobStore::runSpeechJob(Job job, QUrl output)
{
    const QPointer<JobStore> self(this);
    const QString model = job.model.value_or(Roles::defaultRole(Occasion::speech).model);
    const QString voiceName = job.voice.value_or(defaultVoiceName());
    const QString language = job.language.value_or(QString());
    const double speed = job.speed.value_or(1.0);
    const QString format = job.format.value_or(QStringLiteral("wav"));

    QString voice;
    QString instruct;
    std::optional<QString> referenceText;
    const std::optional<CatalogModel> row = CatalogModel::find(model);
    // Speakers are compared in lowercase.
    if (row && row->voices && !row->voices->isEmpty()) {
        // A model with fixed speakers: an unknown speaker becomes its first one.
        const QString lowered = voiceName.toLower();
        voice = row->voices->contains(lowered) ? lowered : row->voices->first();
    } else if (voiceName.startsWith(QLatin1String("instructions:"))) {
        // Everything after the prefix, which is 13 characters long, becomes the instruction.
        instruct = voiceName.mid(13);
    } else if (const std::optional<Voice> record = resolveVoice(voiceName)) {
        voice = record->name;
        instruct = record->description;
        referenceText = voiceSampleText(record->name, language);
    }
    const double seconds
        = co_await m_engines->speak(model, job.prompt, language, voice, instruct, speed, format, output, referenceText);
    // Runs before the file check, so it also happens when that check throws.
    if (self)
        self->refreshAudioRunning();
    requireResultFile(output, "Der Audiodienst hat keine Datei geliefert.");
    if (self)
        self->setAudioSeconds(job.id, seconds);
}

QCoro::Task<void> JobStore::runMusicJob(Job job, QUrl output)
{
    const QPointer<JobStore> self(this);
    const QString model = job.model.value_or(Roles::defaultRole(Occasion::music).model);
    const double seconds = job.requestedSeconds.value_or(60.0);
    const QString lyrics = job.lyrics.value_or(QString());
    const quint64 seed = job.seed.value_or(0);
    const std::optional<CatalogModel> row = CatalogModel::find(model);

    // The catalogue row's engine decides the path; a model with no row goes to the audio service.
    // Neither server branch checks the result file.
    if (row && row->engine == EngineKind::stableAudio) {
        // The flag passed here is whether the lyrics are blank after trimming.
        const double made = co_await m_engines->runStableAudio(model, job.prompt, seconds, lyrics.trimmed().isEmpty(),
                                                              musicServerSteps(job.steps), seed, output);
        if (self)
            self->setAudioSeconds(job.id, made);
        co_return;
    }
    if (row && row->engine == EngineKind::aceStep) {
        const double made
            = co_await m_engines->generateMusic(job.prompt, lyrics, seconds, musicServerSteps(job.steps), seed,
                                                job.format.value_or(QStringLiteral("wav")), output);
        if (self) {
            self->setAudioSeconds(job.id, made);
            // The server stays loaded and now counts for the audio idle unload.
            self->armAudioIdleTimer();
        }
        co_return;
    }

    // Called before the request, so an error it throws fails the job before anything is posted.
    m_engines->requireAudioModel(model);
    const json answer = co_await m_engines->postAudio(QStringLiteral("music"), audioMusicBody(model, job, seconds, output), 3600);
    if (self)
        self->refreshAudioRunning();
    requireResultFile(output, "Der Audiodienst hat keine Datei geliefert.");
    if (self)
        self->setAudioSeconds(job.id, secondsOf(answer));
}
