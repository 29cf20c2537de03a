// The store's side of result files: where a job writes, the folders the
// start settles, and what follows a write of the job file. The files
// themselves are ResultFileOwner'.
#include "core/service/JobStore.h"

#include "core/platform/DataFolder.h"

#include <QDir>
#include <QRegularExpression>
#include <QFileInfo>
#include <QSet>

QUrl JobStore::stagingURL(const Job &job)
{
    return QUrl::fromLocalFile(ResultFileOwner::stagingPath(outputURL(job).toLocalFile(), job.id));
}

QStringList JobStore::numberedRoots()
{
    return orderRoots() << DataFolder::path(QStringLiteral("Text"));
}

QSet<QString> JobStore::namedPaths() const
{
    QSet<QString> named;
    for (const Job &job : jobList()) {
        if (job.fileURL)
            named.insert(QDir::cleanPath(job.fileURL->toLocalFile()));
        if (job.references)
            for (const QString &reference : *job.references)
                named.insert(QDir::cleanPath(reference));
        if (const std::optional<QString> folder = versionFolder(job)) {
            named.insert(QDir::cleanPath(*folder));
            named.insert(QDir::cleanPath(QFileInfo(*folder).path()));
        }
    }
    return named;
}

std::optional<QString> JobStore::unsavedReason(const QList<QUuid> &ids) const
{
    for (const QUuid &id : ids)
        if (m_unsavedEnds.contains(id))
            return m_jobFileProblem.value_or(QStringLiteral("Der Verlauf ließ sich nicht speichern."));
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> JobStore::unsavedReasonOnceWritten(QList<QUuid> ids)
{
    const QPointer<JobStore> self(this);
    for (int round = 0; round < 64 && unsavedReason(ids) && m_savesDone < m_savesAsked; ++round) {
        // Named first: see "Named awaits" in docs/decisions/runtime.md.
        QCoro::Task<void> saving = whenJobsSaved();
        co_await std::move(saving);
        if (!self)
            co_return std::nullopt;
    }
    co_return unsavedReason(ids);
}

void JobStore::stampForSave(quint64 generation)
{
    m_results.stamp(generation);
    for (quint64 &save : m_unsavedEnds)
        if (!save)
            save = generation;
}

void JobStore::settleWritten(quint64 generation)
{
    const auto written = [generation](quint64 save) { return save && save <= generation; };
    const QList<ResultFileOwner::Renamed> renamed =
        m_results.settleWritten(generation, [this, named = std::optional<QSet<QString>>()](const QString &path) mutable {
            if (!named)
                named = namedPaths();
            return named->contains(QDir::cleanPath(path));
        });
    m_unsavedEnds.removeIf([&](const QHash<QUuid, quint64>::iterator &it) { return written(it.value()); });
    // A file whose own name another took meanwhile has the next free one:
    // the job names that, and the next save holds it.
    for (const ResultFileOwner::Renamed &file : renamed)
        updateJob(file.job, [&file](Job &job) {
            if (job.fileURL && job.fileURL->toLocalFile() == file.from)
                job.fileURL = QUrl::fromLocalFile(file.to);
            if (job.references)
                job.references->replaceInStrings(QRegularExpression(u'^' + QRegularExpression::escape(file.from) + u'$'), file.to);
        });
    if (!renamed.isEmpty())
        saveJobs();
}
