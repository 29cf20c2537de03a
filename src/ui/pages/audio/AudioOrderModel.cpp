/*
 * Holds the state of one speech or music order view. It rebuilds the order from the store's family
 * jobs of its kind whenever the store or the workspace changes. setOrder resets the recipe only
 * when the shown version's id changes, so edits to the recipe survive refreshes. A text-model
 * rewrite raises a busy flag that blocks regeneration and keeps a released model alive.
 * queueVersion adds a follow-up job with its VersionOrigin to the store.
 */
#include "ui/pages/audio/AudioOrderModel.h"

#include "core/service/JobActions.h"
#include "ui/widgets/Workspace.h"
#include "core/config/AudioDrafts.h"
#include "ui/pages/audio/AudioOrders.h"
#include "ui/pages/audio/AudioTextService.h"

AudioOrderModel::AudioOrderModel(const WindowPieces &pieces, const Order &order, Page page, QObject *parent)
    : QObject(parent), m_store(pieces.store), m_workspace(*pieces.workspace), m_text(pieces.audioText), m_order(order),
      m_page(page), m_kind(page == Page::music ? Job::Kind::music : Job::Kind::speech)
{
    // With no store the model never follows job changes, and refresh does nothing.
    if (m_store)
        connect(m_store, &JobSource::jobsChanged, this, &AudioOrderModel::refresh);
    connect(&m_workspace, &Workspace::changed, this, &AudioOrderModel::refresh);
}

void AudioOrderModel::refresh()
{
    if (!m_store)
        return;
    QList<Job> jobs;
    // Only jobs of this page's kind count, so a family that mixes kinds shows only its speech or
    // only its music versions.
    for (const Job &job : m_store->familyJobs(m_order.id))
        if (job.effectiveKind() == m_kind)
            jobs << job;
    // If no order can be made from these jobs, the last known order stays.
    setOrder(Order::make(m_order.id, jobs).value_or(m_order));
}

void AudioOrderModel::setOrder(const Order &order)
{
    m_order = order;
    const Job shown = selectedVersion();
    // A refresh that shows the same version keeps the user's recipe. Only a different shown
    // version presets it again.
    if (shown.id != m_presetFrom)
        presetNow(shown);
    emit changed();
}

Job AudioOrderModel::selectedVersion() const { return AudioOrders::selectedVersion(m_order, m_workspace); }

void AudioOrderModel::select(const QUuid &version)
{
    // The choice lives in the workspace. Passing the unchanged order through setOrder then presets
    // from the newly selected version.
    m_workspace.setVersion(m_order.id, version);
    setOrder(m_order);
}

void AudioOrderModel::presetNow(const Job &version)
{
    m_presetFrom = version.id;
    presetFromVersion(version);
    emit recipePreset();
    emit changed();
}

void AudioOrderModel::releaseWhenIdle()
{
    m_released = true;
    // Detaching from the view stops the view's deletion from taking the model with it. While a
    // rewrite is running, setWriting(false) deletes it later.
    setParent(nullptr);
    if (!m_writing)
        deleteLater();
}

void AudioOrderModel::setWriting(bool writing)
{
    if (m_writing == writing)
        return;
    m_writing = writing;
    emit changed();
    if (!writing && m_released)
        deleteLater();
}

void AudioOrderModel::setProblem(const std::optional<QString> &problem)
{
    if (m_problem == problem)
        return;
    m_problem = problem;
    emit changed();
}

QCoro::Task<std::optional<QString>> AudioOrderModel::rewrite(std::function<QCoro::Task<QString>()> ask)
{
    // The model outlives its view while the busy flag is on (releaseWhenIdle).
    setWriting(true);
    // The awaited call can outlive this object. The guard lets the coroutine return none without
    // touching members once the model is gone.
    const QPointer<AudioOrderModel> self(this);
    std::optional<QString> answer;
    std::optional<QString> failure;  // read inside the handler: it names the exception being handled
    try {
        answer = co_await ask();
    } catch (...) {
        failure = AudioTextService::errorText();
    }
    if (!self)
        co_return std::nullopt;
    // Only a failure clears the busy flag here. After a successful answer the flag is left on.
    if (failure) {
        setProblem(QStringLiteral("Das Textmodell war nicht erreichbar: ") + *failure);
        setWriting(false);
    }
    co_return answer;
}

QString AudioOrderModel::primaryTitle(const Job &base, bool replace) const
{
    // A base without a number counts as 1, giving "Version 1 ersetzen". Versions numbered 1 and 3
    // give "Version 4 erzeugen".
    if (replace)
        return QStringLiteral("Version ") + QString::number(base.version.value_or(1)) + QStringLiteral(" ersetzen");
    return QStringLiteral("Version ") + QString::number(AudioOrders::nextVersionNumber(m_order))
           + QStringLiteral(" erzeugen");
}

bool AudioOrderModel::regenerateEnabled(const Job &base) const
{
    // Regeneration is off while the text model works, while the base has not ended, and while the
    // base is already being regenerated.
    return !m_writing && canFollowUp(base) && !m_order.regenerating.contains(base.id);
}

std::optional<QUuid> AudioOrderModel::queueVersion(Job job, const Job &base, const std::optional<QString> &wish,
                                                   bool regenerated, bool replace)
{
    if (!m_store)
        return std::nullopt;
    // The queue check comes before anything is numbered or enqueued, so a full queue only sets the
    // notice.
    if (const std::optional<QString> full = AudioOrders::queueFullProblem(*m_store)) {
        setProblem(full);
        return std::nullopt;
    }
    job.number = m_store->nextNumber();
    job.client = QStringLiteral("Tessro");
    // The new version keeps the base's format, or "wav" when the base has none.
    job.format = base.format.value_or(QStringLiteral("wav"));
    VersionOrigin origin;
    origin.family = base.orderID();
    origin.basedOn = base.id;
    origin.wish = wish;
    origin.regenerated = regenerated;
    // A replacement is recorded only when asked for. Otherwise the origin just links the new
    // version to its base.
    if (replace)
        origin.replaces = base.id;
    const QUuid id = m_store->enqueue(job, origin);
    if (AudioDrafts::autoplayEnabled())
        m_workspace.setAutoplay(id);
    return id;
}

QString AudioOrderModel::recordedWish(const QString &wish, const QStringList &changes)
{
    const QString trimmed = wish.trimmed();
    // With an empty wish every change is kept, "Wunsch" included: [Wunsch, Tempo] gives "Wunsch,
    // Tempo".
    if (trimmed.isEmpty())
        return changes.join(QStringLiteral(", "));
    QStringList list{trimmed};
    // For the wish " schneller " and changes [Wunsch, Tempo] this gives "schneller, Tempo".
    for (const QString &change : changes)
        if (change != QLatin1String("Wunsch"))
            list << change;
    return list.join(QStringLiteral(", "));
}
