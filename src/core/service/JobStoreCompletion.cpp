// Job completion: a started job ends finished or failed, its waiters wake,
// the job file is saved and the next job starts; a regenerated version takes
// the place of the one it replaces.
#include "core/service/JobStore.h"
#include "core/service/TextSlots.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

void JobStore::setAudioSeconds(const QUuid &id, double seconds)
{
    updateJob(id, [seconds](Job &job) { job.audioSeconds = seconds; });
}

void JobStore::finishJob(const QUuid &id, const JobOutcome &outcome, bool releasesLane)
{
    // The flag changes at once; its signal goes out once the job's record is done.
    const bool laneFreed = releasesLane && m_isWorking;
    if (releasesLane) {
        m_isWorking = false;
        m_localJob.reset();
    }
    qsizetype index = -1;
    for (qsizetype i = 0; i < jobList().size() && index < 0; ++i) {
        if (jobList().at(i).id == id)
            index = i;
    }
    if (index >= 0) {
        Job &job = jobList().edit(index);
        job.finishedAt = m_clock->now();
        if (outcome.isSuccess()) {
            job.state = Job::State::finished();
            // Under its result name at once (the next free one when a file
            // has it), or by a rename once the job file names it where the
            // folder takes no second name; the mark stays until then.
            const ResultFileOwner::Placed placed = m_results.finish(job.id, outcome.file->toLocalFile());
            job.fileURL = QUrl::fromLocalFile(placed.path);
            if (job.effectiveKind() == Job::Kind::image) {
                QImageReader reader(placed.readable);
                setLastImage(reader.read());
                if (releasesLane)
                    setModelLoaded(true);
            }
        } else {
            job.state = Job::State::failed(outcome.error);
            m_results.discard(job.id, QFileInfo(stagingURL(job).toLocalFile()).path());
        }
        noteEnded(job);
        const Job ended = job;
        noteJobChange(job);
        Q_EMIT jobsChanged();
        wakeWaiters(ended);

        if (ended.replaces && ended.state.kind == Job::State::Case::finished) {
            replaceVersion(*ended.replaces, ended.id);
        } else if (ended.replaces && ended.state.kind == Job::State::Case::failed) {
            QString message = QStringLiteral("Neu generieren");
            if (const std::optional<Job> old = findJob(*ended.replaces))
                message += QStringLiteral(" von Version ") + QString::number(old->version.value_or(1));
            message += QStringLiteral(" gescheitert: ") + outcome.error;
            setErrorMessage(message);
            removeJobs({ended.id});
        }
        // Taken back as it ends: no write held it, none to come will.
        if (m_discardWhenEnded.remove(ended.id))
            removeJobs({ended.id});
    }
    if (laneFreed)
        Q_EMIT isWorkingChanged();
    saveJobs();
    processQueue();
    m_textSlots->grantTextSlots();
}

void JobStore::replaceVersion(const QUuid &oldID, const QUuid &newID)
{
    const std::optional<Job> old = findJob(oldID);
    if (!old || old->state.isOpen()) {
        updateJob(newID, [](Job &job) { job.replaces.reset(); });
        return;
    }
    const qint64 oldVersion = old->version.value_or(1);

    for (qsizetype i = 0; i < jobList().size(); ++i) {
        if (jobList().at(i).basedOn == oldID)
            jobList().edit(i).basedOn = newID;
    }
    // The old version leaves the list; its files go once a job file without
    // it is written (those the new one takes over stay), and that save is
    // the one below, which holds the new version in its place: no job file
    // ever names the new version where it was before.
    dropJobs({oldID}, false, false);

    qsizetype index = -1;
    for (qsizetype i = 0; i < jobList().size() && index < 0; ++i) {
        if (jobList().at(i).id == newID)
            index = i;
    }
    if (index < 0)
        return;
    Job n = jobList().at(index);
    const std::optional<QString> before = versionFolder(n);
    n.version = oldVersion;
    // The new version takes the old one's place in the lineage: it keeps the
    // old one's source, and a version made again with the same request reads
    // like the one it replaced (its wish, idea and whether it was regenerated).
    n.basedOn = old->basedOn == newID ? std::nullopt : old->basedOn;
    if (n.regenerated.value_or(false)) {
        n.wish = old->wish;
        n.idea = old->idea;
        n.regenerated = old->regenerated;
    }
    n.replaces.reset();
    const std::optional<QString> after = versionFolder(n);

    if (before && after && *before != *after && isInsideResultFolders(*before) && isInsideResultFolders(*after)) {
        // The old files step aside under their marks, the new ones move in
        // under the old names (see ResultFileOwner).
        QDir().mkpath(*after);
        const ResultFileOwner::Moved moved = m_results.replace(*old, n, *after, *before, oldVersion);
        if (moved.file)
            n.fileURL = QUrl::fromLocalFile(*moved.file);
        n.references = moved.references;
    }

    jobList().edit(index) = n;
    Q_EMIT jobsChanged();
    if (n.effectiveKind() == Job::Kind::image && n.fileURL) {
        QImageReader reader(m_results.readablePath(n.id, n.fileURL->toLocalFile()));
        setLastImage(reader.read());
    }
    Q_EMIT versionShown(n.orderID(), n.id);
}
