#pragma once

#include <QtGlobal>
#include <atomic>
#include <memory>

class QString;

// The memory all connections may hold in request bodies and in what is made
// of them (parsed trees, rewritten bodies, decoded media), from the head that
// announces a body until its answer is out, and longer for a request kept
// past its answer (a ticket) until it ends.
//
// A share may never hold more than the limit. Small shares (at most
// smallShare() bytes, a chat of a few KiB and what it turns into) may use a
// headroom above the limit that large ones never reach, so however the large
// requests fill the budget, small ones still fit: the request that would pass
// the limit is the one refused.
struct BodyBudget {
    qint64 limit = 256LL * 1024 * 1024;
    std::atomic<qint64> used = 0;

    // A share this small may use the headroom: 1 MiB of the 256 MiB.
    qint64 smallShare() const { return limit / 256; }
    // Room above the limit for small shares only: 32 MiB of the 256 MiB.
    qint64 headroom() const { return limit / 8; }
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

    enum class Taken {
        Yes,      // the bytes are part of the share now
        Busy,     // others hold too much of the budget for now: try again later
        TooLarge, // the share would pass the whole limit: never fits
    };

    // Grows the share to `bytes` (never shrinks it); false, and nothing
    // taken, when the budget has no room for that.
    bool grow(qint64 bytes);
    // Adds `bytes` derived from the body; nothing is taken unless Yes.
    Taken charge(qint64 bytes);
    qint64 bytes() const { return m_bytes.load(); }

    // The text of the 503 that refuses a body beyond the budget.
    static QString refusalText();
    // The text of the 413 that refuses a body whose share alone would pass the limit.
    static QString tooLargeText();
    // Seconds a refused client is asked to wait.
    static constexpr int retryAfterSeconds = 5;

private:
    // After a share this large the allocator is asked to give its free pages back.
    static constexpr qint64 largeBytes = 8LL * 1024 * 1024;
    Taken take(qint64 bytes);

    std::shared_ptr<BodyBudget> m_budget;
    std::atomic<qint64> m_bytes = 0;
};
