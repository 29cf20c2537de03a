#pragma once

#include "core/config/Occasion.h"
#include "core/config/Role.h"
#include "core/service/Job.h"
#include "core/service/store/Order.h"
#include "ui/widgets/Page.h"

#include <QString>
#include <optional>

class JobSource;
class Workspace;

// The rules the Speech and Music pages share: which order a page shows, which
// version of it, the role and engine of a new job, and the queue check.
namespace AudioOrders {

// The order the page shows, none for its form: none while it composes; the
// selected order while it has jobs; else the store's first order of the kind.
std::optional<Order> currentOrder(const JobSource &store, const Workspace &workspace, Page page, Job::Kind kind);
// The version the workspace holds for the order, else its last one.
Job selectedVersion(const Order &order, const Workspace &workspace);
// The largest version number (absent counts as 1) plus 1.
qint64 nextVersionNumber(const Order &order);
// The saved role named `name` when it serves the occasion, else the occasion's default role.
Role roleFor(const QString &name, Occasion occasion);
// The version's role the same way (its role's name, else none).
Role versionRole(const Job &version, Occasion occasion);
// The engine a new job runs on: the chosen one, else the built-in engine of
// its model, else the role's engine.
QString jobEngine(const std::optional<QString> &chosen, const QString &model, const Role &role);
// The engine of a follow-up: the chosen one, else the version's, else as jobEngine for the model.
QString followUpEngine(const std::optional<QString> &chosen, const Job &version, const QString &model, const Role &role);
// "Die Warteschlange ist voll (30)." when the queue is full, else none.
std::optional<QString> queueFullProblem(const JobSource &store);
// A start value of music: evenly from 0 to 2147483647.
quint64 randomMusicSeed();

} // namespace AudioOrders
