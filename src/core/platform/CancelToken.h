#pragma once

#include <QMutex>
#include <QPointer>
#include <QObject>
#include <functional>
#include <map>
#include <memory>

// The cancellation of one operation (an engine activity, an install): tools it
// runs are terminated, transfers aborted and pauses woken. Cancelling is safe
// from any thread and happens once; what subscribed learns of it in the thread
// of its context object.
class CancelToken : public std::enable_shared_from_this<CancelToken> {
public:
    // Ends a subscription when it goes (so its context may go after it).
    class Subscription {
    public:
        Subscription() = default;
        Subscription(std::weak_ptr<CancelToken> token, quint64 id) : m_token(std::move(token)), m_id(id) {}
        Subscription(Subscription &&other) noexcept { *this = std::move(other); }
        Subscription &operator=(Subscription &&other) noexcept;
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;
        ~Subscription() { reset(); }
        void reset();

    private:
        std::weak_ptr<CancelToken> m_token;
        quint64 m_id = 0;
    };

    static std::shared_ptr<CancelToken> make() { return std::make_shared<CancelToken>(); }

    void cancel();
    bool isCancelled() const;
    // Throws SetupTools::Cancelled when the token is cancelled.
    void check() const;

    // Runs `action` once the token is cancelled: queued to `context`'s thread,
    // or directly in the cancelling thread when `context` is null (the action
    // must then be thread-safe). A token already cancelled runs it too.
    [[nodiscard]] Subscription onCancel(QObject *context, std::function<void()> action);

private:
    struct Entry {
        QPointer<QObject> context;
        bool direct = false;
        std::function<void()> action;
    };
    void remove(quint64 id);
    static void run(const Entry &entry);

    mutable QMutex m_lock;
    bool m_cancelled = false;
    quint64 m_next = 1;
    std::map<quint64, Entry> m_entries;
};
