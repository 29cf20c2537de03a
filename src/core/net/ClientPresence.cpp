#include "core/net/ClientPresence.h"

#include <vector>

ClientPresence::Subscription::~Subscription()
{
    if (presence)
        presence->unlink(this);
}

ClientPresence::~ClientPresence()
{
    // Holders that outlive the presence only drop their callback.
    while (m_first)
        unlink(m_first);
}

void ClientPresence::link(Subscription *subscription)
{
    subscription->presence = this;
    subscription->previous = m_last;
    (m_last ? m_last->next : m_first) = subscription;
    m_last = subscription;
}

void ClientPresence::unlink(Subscription *subscription)
{
    (subscription->previous ? subscription->previous->next : m_first) = subscription->next;
    (subscription->next ? subscription->next->previous : m_last) = subscription->previous;
    subscription->presence = nullptr;
    subscription->previous = subscription->next = nullptr;
}

void ClientPresence::markGone()
{
    if (m_gone)
        return;
    m_gone = true;
    // Every callback subscribed now runs, even when an earlier one drops a
    // later one's holder: they are taken out and kept alive first.
    std::vector<std::shared_ptr<Subscription>> subscribed;
    for (Subscription *at = m_first; at; at = at->next)
        subscribed.push_back(at->shared_from_this());
    while (m_first)
        unlink(m_first);
    for (const std::shared_ptr<Subscription> &subscription : subscribed)
        subscription->run();
}
