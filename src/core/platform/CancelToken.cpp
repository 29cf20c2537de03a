/*
 * Each cancellation action is kept as an entry in an id-keyed map guarded by one mutex. `cancel`
 * sets the flag once and runs every entry. `onCancel` either adds an entry or, on a token already
 * cancelled, runs the action at once. A Subscription reaches the token through a weak pointer and
 * removes its entry when it ends.
 */
#include "core/platform/CancelToken.h"

#include "core/platform/SetupTools.h"

#include <QMetaObject>

CancelToken::Subscription &CancelToken::Subscription::operator=(Subscription &&other) noexcept
{
    if (this != &other) {
        reset();
        m_token = std::move(other.m_token);
        // Setting the moved-from id to 0 makes that object's own `reset` do nothing.
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void CancelToken::Subscription::reset()
{
    // A token that is already gone, or an id of 0, leaves nothing to remove.
    if (auto token = m_token.lock(); token && m_id)
        token->remove(m_id);
    m_token.reset();
    m_id = 0;
}

void CancelToken::run(const Entry &entry)
{
    if (entry.direct) {
        entry.action();
        return;
    }
    // Queued: a context deleted before the call takes the call with it.
    if (entry.context)
        QMetaObject::invokeMethod(entry.context.data(), entry.action, Qt::QueuedConnection);
}

void CancelToken::cancel()
{
    std::map<quint64, Entry> entries;
    {
        QMutexLocker held(&m_lock);
        if (m_cancelled)
            return;
        m_cancelled = true;
        // The entries are copied so that direct actions can run after the lock is released. An
        // action that calls `onCancel` or ends a subscription takes the same non-recursive mutex.
        entries = m_entries;
        // Queued calls are posted under the lock, so a subscription that ends
        // meanwhile (and its context after it) cannot be reached half-way.
        for (const auto &[id, entry] : entries)
            if (!entry.direct)
                run(entry);
    }
    for (const auto &[id, entry] : entries)
        if (entry.direct)
            run(entry);
}

bool CancelToken::isCancelled() const
{
    QMutexLocker held(&m_lock);
    return m_cancelled;
}

void CancelToken::check() const
{
    if (isCancelled())
        throw SetupTools::Cancelled();
}

CancelToken::Subscription CancelToken::onCancel(QObject *context, std::function<void()> action)
{
    Entry entry{context, context == nullptr, std::move(action)};
    quint64 id = 0;
    {
        QMutexLocker held(&m_lock);
        if (!m_cancelled) {
            // Ids start at 1, so 0 means no subscription.
            id = m_next++;
            m_entries.emplace(id, std::move(entry));
            return Subscription(weak_from_this(), id);
        }
        if (!entry.direct)
            run(entry);
    }
    if (entry.direct)
        run(entry);
    // On a token already cancelled the action has run, and an empty subscription is returned.
    return {};
}

void CancelToken::remove(quint64 id)
{
    QMutexLocker held(&m_lock);
    m_entries.erase(id);
}
