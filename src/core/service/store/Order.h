#pragma once

#include "core/service/Job.h"
#include "core/service/store/OrderRow.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// An order ("Auftrag"): the versions of one request of the user, derived
// from the job store's flat list whenever it is asked (JobStore::orders),
// never stored. Versions are ascending by number; replacement jobs are not
// listed while they wait or run.
struct Order {
    QUuid id;                  // the family id, which the versions carry
    QList<Job> versions;       // never empty
    QSet<QUuid> regenerating;  // versions being generated again in place

    // The order of `jobs` (the family's jobs in list order, replacement jobs
    // included); none when no version is left.
    static std::optional<Order> make(const QUuid &id, const QList<Job> &jobs);

    QDateTime newestDate() const;
    // A listed version is queued or running.
    bool isActive() const;
    QString title() const;
    // "Auftrag 0012" from the first version carrying an order number.
    std::optional<QString> numberText() const;

    // The listed version `job` derives from; none when `basedOn` is absent
    // or names no listed version.
    const Job *source(const Job &job) const;
    // One line on what the version asked for.
    QString requestSummary(const Job &job) const;
    // The heading of the version's request block.
    QString requestLabel(const Job &job, const QString &defaultHeading) const;
    // The request of the version; regenerated versions lead back to the one
    // that carried it. Loops in stored jobs end at the first repeated version.
    QString requestText(const Job &job) const;
    // The requests along the version's lineage, oldest first.
    QStringList wishHistory(const Job &job) const;

    // The row of the order side list; `now` decides the date texts.
    OrderRow orderRow(const QDateTime &now) const;
};
