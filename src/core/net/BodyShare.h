#pragma once

#include <QtGlobal>
#include <atomic>
#include <memory>

class QString;

// The memory all connections may hold in request bodies and in what is made
// of them (parsed trees, rewritten bodies, decoded media), from the head that
// announces a body until its answer is out, and longer for a request kept
// past its answer (a ticket) until it ends.
struct BodyBudget {
    qint64 limit = 256LL * 1024 * 1024;
    std::atomic<qint64> used = 0;
    std::atomic<bool> passed = false;  // one share holds more than the limit leaves room for
};

// One request's share of the body budget. Its connection takes it with the
// head and holds it until the answer is out; whoever keeps the request past
// that holds it as well (ClientPresence::bodyShare). The bytes go back when
// the last holder lets go, on whatever thread that is. Safe to grow from any
// thread while a holder keeps it.
class BodyShare {
public:
    explicit BodyShare(std::shared_ptr<BodyBudget> budget) : m_budget(std::move(budget)) {}
    ~BodyShare();
    BodyShare(const BodyShare &) = delete;
    BodyShare &operator=(const BodyShare &) = delete;

    // Grows the share to `bytes` (never shrinks it); false, and nothing
    // taken, when the budget has no room for that.
    bool grow(qint64 bytes);
    // Adds `bytes` derived from the body. False, and nothing taken, when the
    // budget has no room for them. One share at a time may pass the limit,
    // so a body whose derived memory alone is larger than the budget can
    // still be served: the others wait for it (503) until it is done.
    bool charge(qint64 bytes);
    qint64 bytes() const { return m_bytes.load(); }

    // The text of the 503 that refuses a body beyond the budget.
    static QString refusalText();
    // Seconds a refused client is asked to wait.
    static constexpr int retryAfterSeconds = 5;

private:
    // After a share this large the allocator is asked to give its free pages back.
    static constexpr qint64 largeBytes = 8LL * 1024 * 1024;
    bool take(qint64 bytes, bool mayPass);

    std::shared_ptr<BodyBudget> m_budget;
    std::atomic<qint64> m_bytes = 0;
    bool m_passed = false;  // this share is the one past the limit
};
