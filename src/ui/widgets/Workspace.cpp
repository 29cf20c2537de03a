/*
 * Holds per-page choices of the order pages in hashes and sets, and each setter emits changed
 * afterwards, even when nothing differed; setImageDraft alone compares first and emits its own
 * imageDraftChanged. compose and select switch a page between its new-order form and a chosen
 * order, clearing the opposite states in one step with one signal. Field focus is a one-shot flag
 * that compose sets and takeFieldFocus consumes.
 */
#include "ui/widgets/Workspace.h"

#include "core/service/JobSource.h"

Workspace::Workspace(QObject *parent) : QObject(parent) {}

void Workspace::setOrder(Page page, const std::optional<QUuid> &id)
{
    // An empty id removes the page's entry, so the page shows no order.
    if (id)
        m_order.insert(page, *id);
    else
        m_order.remove(page);
    emit changed();
}

void Workspace::setVersion(const QUuid &order, const QUuid &version)
{
    m_version.insert(order, version);
    emit changed();
}

void Workspace::setComposing(Page page, bool composing)
{
    if (composing)
        m_composing.insert(page);
    else
        m_composing.remove(page);
    emit changed();
}

void Workspace::setOverview(Page page, bool overview)
{
    if (overview)
        m_overview.insert(page);
    else
        m_overview.remove(page);
    emit changed();
}

void Workspace::setAutoplay(const std::optional<QUuid> &job)
{
    m_autoplay = job;
    emit changed();
}

void Workspace::compose(Page page)
{
    m_overview.remove(page);
    m_composing.insert(page);
    m_fieldFocus.insert(page);
    // The order is cleared so the page shows the empty form, not an earlier order.
    m_order.remove(page);
    emit changed();
}

void Workspace::select(Page page, const QUuid &order, const std::optional<QUuid> &version)
{
    m_overview.remove(page);
    m_composing.remove(page);
    m_order.insert(page, order);
    // Without a version the order keeps whichever version it showed before.
    if (version)
        m_version.insert(order, *version);
    emit changed();
}

void Workspace::showNewVersion(const QUuid &job, const QUuid &order, const JobSource *store)
{
    std::optional<Job> found;
    if (store)
        found = store->findJob(job);
    // With no store, or a job the store does not find, found stays empty and the job is shown as
    // the new version.
    if (found && found->replaces)
        return;  // regenerated in place: the order keeps showing that version
    m_version.insert(order, job);
    emit changed();
}

void Workspace::setImageDraft(const JobDraft &draft)
{
    // An equal draft changes nothing and emits nothing.
    if (m_imageDraft == draft)
        return;
    m_imageDraft = draft;
    emit imageDraftChanged();
}

void Workspace::requestPage(Page page) { emit pageRequested(page); }
