// The window's image page hands its draft to the store: one image job per
// requested picture, all of one family.
#include "core/service/JobStore.h"

#include "core/config/Engine.h"
#include "core/config/Role.h"
#include "core/service/JobDraft.h"

#include <QRandomGenerator>

// The empty list is for a count of zero or less. nullopt means the whole draft would overfill the
// queue; that check is made for all jobs up front.
std::optional<QList<QUuid>> JobStore::submitImage(const JobDraft &draft, const std::optional<QUuid> &family)
{
    loadBeforeChange();
    if (draft.count <= 0)
        return QList<QUuid>();
    if (qint64(queuedCount()) + draft.count > maxQueued)
        return std::nullopt;

    const QString idea = draft.idea.trimmed();
    std::optional<Role> named = Roles::named(draft.role);
    // A missing name or a role for another occasion falls back to the default image role.
    const Role role = named && named->occasion == Occasion::image ? *named : Roles::defaultRole(Occasion::image);
    const QString engine = draft.engine ? *draft.engine : role.resolvedEngine().id;

    QList<QUuid> made;
    std::optional<QUuid> current = family;
    for (qint64 i = 0; i < draft.count; ++i) {
        // Also stops early if the queue reaches maxQueued while this draft's jobs are added.
        if (queuedCount() >= maxQueued)
            break;
        Job job;
        job.number = m_nextNumber;
        job.prompt = draft.prompt;
        job.width = draft.width;
        job.height = draft.height;
        job.steps = draft.steps;
        job.guidance = draft.guidance;
        // A fixed seed gives consecutive seeds, e.g. seed 7 with count 3 gives 7, 8, 9; without
        // one each job draws its own random seed.
        job.seed = draft.seed ? *draft.seed + quint64(i) : quint64(QRandomGenerator::global()->generate());
        job.client = QStringLiteral("Tessro");
        if (!idea.isEmpty())
            job.idea = idea;
        job.style = draft.style;
        job.family = current;
        job.receivedAt = m_clock->now();
        job.kind = Job::Kind::image;
        job.format = QStringLiteral("png");
        job.role = role.name;
        job.model = draft.model ? *draft.model : role.model;
        job.engine = engine;
        if (!draft.references.isEmpty()) {
            QStringList paths;
            for (const QUrl &url : draft.references)
                paths.append(url.toLocalFile());
            job.references = paths;
        }
        const QUuid id = enqueue(job, VersionOrigin{});
        made.append(id);
        // With no family given, the first job's id becomes the family of every later job of the
        // draft.
        if (!current)
            current = id;
    }
    return made;
}
