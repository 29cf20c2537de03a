#pragma once

#include "core/service/Job.h"

#include <QDateTime>
#include <QList>
#include <QString>

// Small texts of the order views.
namespace OrderTexts {

// Seconds as "4,2 s" under a minute, else "2 min 05 s"; "–" for a value
// that is not finite or is negative.
QString durationText(double seconds);

// The running time of a version (durationText of Job::duration at `now`);
// empty while it never started.
QString elapsedText(const Job &job, const QDateTime &now);

// The suggested file name for saving a version's result: its order's title
// (else its prompt) made safe for a file name ("/" and ":" as "-", no NUL),
// cut after 60 characters with "…", then " – Version N." and the result
// file's extension (else the job's format, else "png"). `familyJobs` are the
// store's jobs of the version's order.
QString exportFileName(const Job &job, const QList<Job> &familyJobs);

} // namespace OrderTexts
