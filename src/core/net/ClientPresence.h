#pragma once

#include <functional>
#include <map>
#include <memory>

class BodyShare;

// Whether the client of one request is still there, on the thread that
// answers the request. The connection reports the client gone when it closes
// or resets its connection before the answer is out; code that waits on the
// client's behalf (for a slot, for an engine) subscribes to let go at once.
class ClientPresence : public std::enable_shared_from_this<ClientPresence> {
public:
    bool isGone() const { return m_gone; }

    // Calls `callback` once when the client goes (at once when it is gone
    // already). The subscription ends when the returned holder is dropped.
    [[nodiscard]] std::shared_ptr<void> whenGone(std::function<void()> callback);

    // Marks the client gone and runs the subscribed callbacks, once.
    void markGone();

    // The request body's share of the server's memory budget while its
    // connection holds it (null for none or once it is given back). Code that
    // keeps the request past its answer (a ticket) holds it as long, so the
    // body, and what is derived from it, go on counting against the budget.
    std::shared_ptr<BodyShare> bodyShare() const { return m_bodyShare.lock(); }
    void setBodyShare(std::weak_ptr<BodyShare> share) { m_bodyShare = std::move(share); }

private:
    bool m_gone = false;
    int m_next = 0;
    std::map<int, std::function<void()>> m_callbacks;
    std::weak_ptr<BodyShare> m_bodyShare;
};
