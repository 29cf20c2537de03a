// Remote service jobs: image and speech jobs of `cloud` engines, run by the
// registered remote client, each in its own task beside the local lane.
#include "core/service/JobStore.h"
#include "core/service/TextSlots.h"

#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>

#include <stdexcept>

namespace {

// A result only counts when its file is there and holds something.
bool hasResult(const QUrl &output)
{
    const QFileInfo file(output.toLocalFile());
    return file.isFile() && file.size() > 0;
}

// Saves a delivered picture on a worker thread; why it could not, when it could not.
std::optional<QString> saveAside(const std::function<void(QByteArray, QUrl)> &save, const QByteArray &bytes,
                                 const QUrl &output)
{
    try {
        save(bytes, output);
        return std::nullopt;
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

} // namespace

QCoro::Task<void> JobStore::runRemoteJob(Job job, Engine engine, QUrl output)
{
    QPointer<JobStore> self(this);
    const RemoteClient client = m_remote;
    const QUuid id = job.id;
    // The service gets the asking request's marks and its id behind this
    // Tessro's mark (a job no request asked for goes by its own id), and the
    // id counts as relayed while the job runs: a request that comes back with
    // it is refused, also by a way back that drops `X-Tessro-Via`.
    engine.via = job.via;
    engine.requestID = job.requestID.isEmpty() ? id.toString(QUuid::WithoutBraces) : job.requestID;
    const std::shared_ptr<void> relaying = m_textSlots ? m_textSlots->noteRelaying(engine.requestID) : nullptr;
    JobOutcome outcome = JobOutcome::failure(QStringLiteral("Entfernte Dienste sind nicht verfügbar."));
    try {
        if (job.effectiveKind() == Job::Kind::speech) {
            if (client.speak) {
                const double seconds
                    = co_await client.speak(engine, job.model.value_or(QString()), job.prompt, job.voice, output);
                if (!self)
                    co_return;
                if (!hasResult(output)) {
                    outcome = JobOutcome::failure(QStringLiteral("Dienst (0): Der Dienst hat keinen Ton geliefert."));
                } else {
                    if (seconds > 0)
                        setAudioSeconds(id, seconds);
                    outcome = JobOutcome::success(output);
                }
            }
        } else if (client.generateImage && client.saveImage) {
            QList<QUrl> references;
            for (const QString &path : job.references.value_or(QStringList()))
                references.append(QUrl::fromLocalFile(path));
            const QByteArray bytes = co_await client.generateImage(engine, job.model.value_or(QString()), job.prompt,
                                                                   job.width, job.height, references);
            if (!self)
                co_return;
            // Reading, encoding and syncing a picture take tens of milliseconds:
            // a worker's, not the event loop's. Named first: see "Named
            // awaits" in docs/decisions/runtime.md.
            QFuture<std::optional<QString>> saving = QtConcurrent::run(saveAside, client.saveImage, bytes, output);
            const std::optional<QString> refused = co_await std::move(saving);
            if (!self)
                co_return;
            if (refused)
                throw std::runtime_error(refused->toStdString());
            // Delivered bytes without a file: the saving failed, not the service.
            outcome = hasResult(output) ? JobOutcome::success(output)
                : bytes.isEmpty()       ? JobOutcome::failure(QStringLiteral("Der Dienst hat kein Bild geliefert."))
                                        : JobOutcome::failure(QStringLiteral("Das gelieferte Bild ließ sich nicht speichern."));
        }
    } catch (const std::exception &error) {
        outcome = JobOutcome::failure(QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    finishJob(id, outcome, false);
}
