#pragma once

#include "core/service/Job.h"
#include "core/service/JobList.h"

#include <QList>
#include <QObject>
#include <QUuid>
#include <optional>

struct Order;

// What a reader of the jobs reads of the store: the jobs, one job, an order's
// jobs, the orders derived from them (include store/Order.h), the running job
// and the length of the queue, and the word that they changed. The store is the one source; a window part that only
// reads jobs holds it as this and includes this header, not the store's.
class JobSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // How many jobs the queue takes; a new one beyond that is refused.
    static constexpr int maxQueued = 30;

    // What the store holds now: empty until the job file is taken in.
    virtual const JobList &jobs() const = 0;
    virtual std::optional<Job> findJob(const QUuid &id) const = 0;
    // The jobs of one order (the order's id is their family).
    virtual QList<Job> familyJobs(const QUuid &orderID) const = 0;
    // The orders of one kind (voice samples left out), newest first.
    virtual QList<Order> orders(Job::Kind kind) const = 0;
    // The job the local lane runs now, and how many wait in the queue.
    virtual std::optional<Job> runningJob() const = 0;
    virtual int queuedCount() const = 0;

Q_SIGNALS:
    void jobsChanged();
};
