#pragma once

#include <memory>
#include <utility>

class BodyShare;

// Whether the client of one request is still there, on the thread that
// answers the request. The connection reports the client gone when it closes
// or resets its connection before the answer is out; code that waits on the
// client's behalf (for a slot, for an engine) subscribes to let go at once.
class ClientPresence : public std::enable_shared_from_this<ClientPresence> {
public:
    ClientPresence() = default;
    ~ClientPresence();
    ClientPresence(const ClientPresence &) = delete;
    ClientPresence &operator=(const ClientPresence &) = delete;

    bool isGone() const { return m_gone; }

    // Calls `callback` once when the client goes (at once when it is gone
    // already). The subscription ends when the returned holder is dropped.
    // The holder and the callback are one block, linked into the presence.
    template <typename Callback>
    [[nodiscard]] std::shared_ptr<void> whenGone(Callback callback)
    {
        if (m_gone) {
            callback();
            return {};
        }
        auto held = std::make_shared<Held<Callback>>(std::move(callback));
        link(held.get());
        return held;
    }

    // Marks the client gone and runs the subscribed callbacks, once, in the
    // order they were subscribed.
    void markGone();

    // The request body's share of the server's memory budget while its
    // connection holds it (null for none or once it is given back). Code that
    // keeps the request past its answer (a ticket) holds it as long, so the
    // body, and what is derived from it, go on counting against the budget.
    std::shared_ptr<BodyShare> bodyShare() const { return m_bodyShare.lock(); }
    void setBodyShare(std::weak_ptr<BodyShare> share) { m_bodyShare = std::move(share); }

private:
    // One subscription: linked while both it and the presence live.
    struct Subscription : std::enable_shared_from_this<Subscription> {
        virtual ~Subscription();
        virtual void run() = 0;
        ClientPresence *presence = nullptr;
        Subscription *previous = nullptr;
        Subscription *next = nullptr;
    };
    template <typename Callback>
    struct Held final : Subscription {
        explicit Held(Callback &&callback) : callback(std::move(callback)) {}
        void run() override { callback(); }
        Callback callback;
    };

    void link(Subscription *subscription);
    void unlink(Subscription *subscription);

    bool m_gone = false;
    Subscription *m_first = nullptr;
    Subscription *m_last = nullptr;
    std::weak_ptr<BodyShare> m_bodyShare;
};
