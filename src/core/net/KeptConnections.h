#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <ctime>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

// Connections to engines that keep them open after an answer, kept for the
// next request of this thread to the same host and port: a new connection
// costs more than the rest of a small request together. Old ones are dropped
// before the engines' own keep-alive limits (commonly 5 s) end them.
class KeptConnections {
public:
    static constexpr int maxPerTarget = 4;
    static constexpr qint64 maxIdleNs = 2000000000;

    ~KeptConnections()
    {
        for (const auto &list : std::as_const(m_idle))
            for (const Idle &idle : list)
                ::close(idle.fd);
    }

    // A live connection, or -1.
    int take(const QString &target)
    {
        sweep();
        auto it = m_idle.find(target);
        if (it == m_idle.end())
            return -1;
        while (!it->isEmpty()) {
            const Idle idle = it->takeLast();  // the most recent first
            char byte;
            const ssize_t n = ::recv(idle.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return idle.fd;
            ::close(idle.fd);  // closed by the engine, or bytes nobody asked for
        }
        return -1;
    }

    void give(const QString &target, int fd)
    {
        sweep();
        auto &list = m_idle[target];
        if (list.size() >= maxPerTarget) {
            ::close(list.takeFirst().fd);
        }
        list.append({fd, now()});
    }

    static KeptConnections &ofThisThread()
    {
        thread_local KeptConnections pool;
        return pool;
    }

private:
    struct Idle {
        int fd;
        qint64 since;
    };

    static qint64 now()
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }

    void sweep()
    {
        const qint64 limit = now() - maxIdleNs;
        for (auto it = m_idle.begin(); it != m_idle.end();) {
            auto &list = *it;
            while (!list.isEmpty() && list.first().since < limit)
                ::close(list.takeFirst().fd);
            it = list.isEmpty() ? m_idle.erase(it) : std::next(it);
        }
    }

    QHash<QString, QList<Idle>> m_idle;
};
