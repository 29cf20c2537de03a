// Job completion: a started job ends finished or failed, its waiters wake,
// the job file is saved and the next job starts; a regenerated version takes
// the place of the one it replaces.
#include "core/service/JobStore.h"
#include "core/service/TextSlots.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace {

// `path` with the folder `before` at its start replaced by `after`; a path in
// a folder whose name merely begins like `before` ("Version 51" for
// "Version 5") stays.
QString movedPath(const QString &path, const QString &before, const QString &after)
{
    const QString prefix = before + u'/';
    if (!path.startsWith(prefix))
        return path;
    return after + u'/' + path.mid(prefix.size());
}

} // namespace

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
            QString produced = outcome.file->toLocalFile();
            QUuid own = job.id;
            if (const std::optional<QString> name = stagedName(QFileInfo(produced).fileName(), &own)) {
                // Under its result name at once (the next free one when a
                // file has it); the staging name stays as the store's mark
                // until the job file holding the job is written.
                const PlacedResult placed = placeResult(produced, QFileInfo(produced).path() + u'/' + *name);
                if (placed.mark)
                    m_staged.insert(job.id, {*placed.mark, 0});
                produced = placed.path;
            }
            job.fileURL = QUrl::fromLocalFile(produced);
            if (job.effectiveKind() == Job::Kind::image) {
                QImageReader reader(produced);
                setLastImage(reader.read());
                if (releasesLane)
                    setModelLoaded(true);
            }
        } else {
            job.state = Job::State::failed(outcome.error);
            removeStagedFiles(job);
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

    bool repointed = false;
    for (qsizetype i = 0; i < jobList().size(); ++i) {
        if (jobList().at(i).basedOn == oldID) {
            jobList().edit(i).basedOn = newID;
            repointed = true;
        }
    }
    if (repointed)
        Q_EMIT jobsChanged();

    removeJobs({oldID});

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
        const QFileInfo existing(*after);
        if (existing.isDir() && !existing.isSymLink())
            QDir(*after).removeRecursively();
        else if (existing.exists() || existing.isSymLink())
            QFile::remove(*after);
        if (QDir().rename(*before, *after)) {
            if (n.fileURL && n.fileURL->toLocalFile().startsWith(*before + u'/')) {
                // Only a result file inside the moved folder is renamed.
                const QString path = movedPath(n.fileURL->toLocalFile(), *before, *after);
                const QFileInfo file(path);
                QString target = file.absolutePath() + QStringLiteral("/Version ") + QString::number(oldVersion);
                if (!file.suffix().isEmpty())
                    target += u'.' + file.suffix();
                n.fileURL = QUrl::fromLocalFile(QFile::rename(path, target) ? target : path);
                // The store's mark moved with the folder; it names the new name.
                if (const auto staged = m_staged.find(n.id); staged != m_staged.end())
                    staged->mark = stageAs(movedPath(staged->mark, *before, *after), n.fileURL->toLocalFile());
            }
            if (n.references) {
                for (QString &reference : *n.references)
                    reference = movedPath(reference, *before, *after);
            }
        }
    }

    jobList().edit(index) = n;
    Q_EMIT jobsChanged();
    if (n.effectiveKind() == Job::Kind::image && n.fileURL) {
        QImageReader reader(n.fileURL->toLocalFile());
        setLastImage(reader.read());
    }
    Q_EMIT versionShown(n.orderID(), n.id);
}
