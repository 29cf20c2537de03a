#pragma once

#include <QList>
#include <QUuid>

class JobActions;
class JobSource;

// Removing ended jobs with their result files.
namespace JobCleanup {

// The ids of the store's ended (finished or failed) jobs, in store order.
QList<QUuid> endedJobIDs(const JobSource &store);
// Removes those of `counted` that are still ended, with their result files
// and version folders inside the result folders,
// and saves the job list. A job not among `counted` (one that ended after the
// user was asked) stays. Returns how many went.
int removeEndedJobs(JobActions &store, const QList<QUuid> &counted);

} // namespace JobCleanup
