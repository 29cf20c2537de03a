/*
 * Lists ended jobs, then later removes only the listed ones that are still ended, so a job that
 * ended after the list was made stays.
 */
#include "ui/widgets/JobCleanup.h"

#include "core/service/JobActions.h"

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
    QSet<QUuid> ended;
    for (const QUuid &id : counted) {
        const std::optional<Job> job = store.findJob(id);
        // A job gone from the store or no longer ended is skipped, and repeated ids collapse in
        // the set, so each job counts once.
        if (job && job->state.isEnded())
            ended.insert(id);
    }
    if (ended.isEmpty())
        return 0;
    store.removeJobs(ended);
    return int(ended.size());
}

} // namespace JobCleanup
