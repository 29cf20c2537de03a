#include "ui/widgets/JobCleanup.h"

#include "core/service/JobActions.h"

#include <QFile>
#include <QSet>

namespace JobCleanup {

QList<QUuid> endedJobIDs(const JobSource &store)
{
    QList<QUuid> ids;
    for (const Job &job : store.jobs())
        if (job.state.isEnded())
            ids.append(job.id);
    return ids;
}

int removeEndedJobs(JobActions &store, const QList<QUuid> &counted)
{
    const QSet<QUuid> asked(counted.cbegin(), counted.cend());
    QList<Job> kept;
    QStringList files;
    int removed = 0;
    for (const Job &job : store.jobs()) {
        if (asked.contains(job.id) && job.state.isEnded()) {
            ++removed;
            if (job.fileURL && job.fileURL->isLocalFile())
                files.append(job.fileURL->toLocalFile());
            continue;
        }
        kept.append(job);
    }
    if (removed == 0)
        return 0;
    store.setJobs(kept);
    store.saveJobs();
    for (const QString &file : files)
        QFile::remove(file);
    return removed;
}

} // namespace JobCleanup
