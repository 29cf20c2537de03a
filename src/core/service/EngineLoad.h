#pragma once

// How busy the engine of a role is, and whether another Tessro answers: the
// text route and the media routes' walk along a role's fallbacks share these.

#include "core/config/Engine.h"
#include "core/config/Role.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <optional>
#include <qcoro/qcorotask.h>

class JobStore;
class TextSlots;

namespace EngineLoad {

// GET <base>/health answers 200 within 2 seconds.
QCoro::Task<bool> isReachable(Engine engine);
// Requests ahead of a new one at the role's engine; nullopt when it cannot
// take it. A chat engine's load is that of the text slots, a local job
// engine's that of the store's queue.
QCoro::Task<std::optional<qint64>> engineLoad(Role role, QPointer<JobStore> store, QPointer<TextSlots> textSlots);
// The roles by ascending load, ties and unknown loads in their given order.
QCoro::Task<QList<Role>> orderedByLoad(QList<Role> roles, QPointer<JobStore> store, QPointer<TextSlots> textSlots);

// Requests ahead of a new one, read from another Tessro's status document:
// for text and vision the text queue, else the job queue. nullopt when the
// body is not a JSON object.
std::optional<qint64> loadFromStatusDocument(const QByteArray &body, bool textOccasion);

}  // namespace EngineLoad
