#pragma once

#include "core/service/JobSource.h"
#include "core/service/VersionOrigin.h"

#include <QList>
#include <QString>
#include <QSet>
#include <QUuid>
#include <optional>
#include <qcoro/qcorotask.h>

struct JobDraft;

// What the window asks of the store beyond reading: the changes of orders it
// makes (a new version, a draft's images, deleting an order, a version or the
// ended jobs), the wait for one job's end, the message it shows, and the
// local lane it shows and steers (the image model, the audio service). The
// store is the one implementation; a window part that changes jobs holds the
// store as this and includes this header, not the store's.
class JobActions : public JobSource {
    Q_OBJECT
public:
    using JobSource::JobSource;

    // ---- Orders ----
    // The number the next job takes.
    virtual qint64 nextNumber() const = 0;
    // Takes a job into the queue as a version of its order; its id.
    virtual QUuid enqueue(Job job, const VersionOrigin &origin, const std::optional<QUuid> &ticket = std::nullopt) = 0;
    // The ids of the image jobs queued for the draft; none when the queue
    // cannot take the whole count; empty for a count of 0 or less.
    virtual std::optional<QList<QUuid>> submitImage(const JobDraft &draft,
                                                    const std::optional<QUuid> &family = std::nullopt) = 0;
    // Cancels the order's queued versions and removes its jobs with their
    // files; with a kind, only jobs of that kind count.
    virtual void deleteOrder(const QUuid &order, std::optional<Job::Kind> kind = std::nullopt) = 0;
    // Removes one version with its files; refused while it runs.
    virtual void deleteVersion(const QUuid &version) = 0;
    // The job as it ended; at once with nullopt for an id the store lacks.
    virtual QCoro::Task<std::optional<Job>> result(QUuid id) = 0;

    // ---- The job list ----
    // How many jobs wait or run.
    virtual int openJobCount() const = 0;
    // Removes the ended ones of `ids` with their result files and version
    // folders (only what lies inside the result folders: the paths come from
    // the job file) and saves the job list.
    virtual void removeJobs(const QSet<QUuid> &ids) = 0;

    // The window's message line (none: no message).
    virtual void setErrorMessage(const std::optional<QString> &message) = 0;

    // ---- The local lane ----
    // Whether it computes a job now.
    virtual bool isWorking() const = 0;
    // Whether the image model is loaded; the window's release sets it after
    // it cancelled the pending release for idleness.
    virtual bool isModelLoaded() const = 0;
    virtual void setModelLoaded(bool loaded) = 0;
    virtual void cancelModelIdleTimer() = 0;
    // Whether the audio service's process runs, and whether it may be
    // stopped now (the lane is idle or computes an image).
    virtual bool isAudioRunning() const = 0;
    virtual bool canStopAudio() const = 0;
    virtual void stopAudio() = 0;

Q_SIGNALS:
    void isModelLoadedChanged();
    void isAudioRunningChanged();
    void isWorkingChanged();
};
