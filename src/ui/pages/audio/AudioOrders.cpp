/*
 * Free functions that decide, from the store, the workspace and a job's saved fields, which order
 * and version a Speech or Music page shows. They also pick the role and engine for new jobs, check
 * queue capacity and draw music seeds. Nothing here holds state.
 */
#include "ui/pages/audio/AudioOrders.h"

#include "core/config/Engine.h"
#include "core/service/BuiltinEngines.h"
#include "core/service/JobSource.h"
#include "ui/widgets/Workspace.h"

#include <QRandomGenerator>

namespace AudioOrders {

std::optional<Order> currentOrder(const JobSource &store, const Workspace &workspace, Page page, Job::Kind kind)
{
    // While the page composes, its form is shown even when an order is selected.
    if (workspace.composing().contains(page))
        return std::nullopt;
    if (const auto selected = workspace.order().constFind(page); selected != workspace.order().constEnd()) {
        QList<Job> jobs;
        for (const Job &job : store.familyJobs(*selected))
            if (job.effectiveKind() == kind)
                jobs << job;
        // A selected order whose jobs are all of another kind, or gone, yields no order. The page
        // then falls back to the store's first order of the kind.
        if (std::optional<Order> order = Order::make(*selected, jobs))
            return order;
    }
    const QList<Order> orders = store.orders(kind);
    if (orders.isEmpty())
        return std::nullopt;
    return orders.first();
}

Job selectedVersion(const Order &order, const Workspace &workspace)
{
    // A workspace choice that no longer matches any version falls through to the last version.
    if (const auto shown = workspace.version().constFind(order.id); shown != workspace.version().constEnd())
        for (const Job &version : order.versions)
            if (version.id == *shown)
                return version;
    return order.versions.last();
}

qint64 nextVersionNumber(const Order &order)
{
    qint64 largest = 0;
    for (const Job &version : order.versions)
        largest = std::max(largest, version.version.value_or(1));
    return largest + 1;
}

Role roleFor(const QString &name, Occasion occasion)
{
    // A role of that name that belongs to another occasion is ignored, and the default role serves
    // instead.
    if (const std::optional<Role> role = Roles::named(name); role && role->occasion == occasion)
        return *role;
    return Roles::defaultRole(occasion);
}

Role versionRole(const Job &version, Occasion occasion)
{
    return version.role ? roleFor(*version.role, occasion) : Roles::defaultRole(occasion);
}

QString jobEngine(const std::optional<QString> &chosen, const QString &model, const Role &role)
{
    if (chosen)
        return *chosen;
    if (const std::optional<QString> builtin = BuiltinEngines::idForModel(model))
        return *builtin;
    return role.resolvedEngine().id;
}

QString followUpEngine(const std::optional<QString> &chosen, const Job &version, const QString &model, const Role &role)
{
    // The version's engine is passed as if chosen, so it wins over the model's built-in engine and
    // the role.
    return jobEngine(chosen ? chosen : version.engine, model, role);
}

std::optional<QString> queueFullProblem(const JobSource &store)
{
    // The queue counts as full once the number of queued jobs reaches the maximum.
    if (store.queuedCount() < JobSource::maxQueued)
        return std::nullopt;
    return QStringLiteral("Die Warteschlange ist voll (") + QString::number(JobSource::maxQueued) + QStringLiteral(").");
}

// The bound is exclusive, so the largest seed is 2147483647.
quint64 randomMusicSeed() { return QRandomGenerator::system()->bounded(quint32(2147483648u)); }

} // namespace AudioOrders
