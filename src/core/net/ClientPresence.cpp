#include "core/net/ClientPresence.h"

std::shared_ptr<void> ClientPresence::whenGone(std::function<void()> callback)
{
    if (m_gone) {
        callback();
        return {};
    }
    const int id = m_next++;
    m_callbacks.emplace(id, std::move(callback));
    std::weak_ptr<ClientPresence> weak = weak_from_this();
    return std::shared_ptr<void>(nullptr, [weak, id](void *) {
        if (auto presence = weak.lock())
            presence->m_callbacks.erase(id);
    });
}

void ClientPresence::markGone()
{
    if (m_gone)
        return;
    m_gone = true;
    auto callbacks = std::move(m_callbacks);
    m_callbacks.clear();
    for (auto &[id, callback] : callbacks)
        callback();
}
