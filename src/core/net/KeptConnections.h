#pragma once

#include "core/net/EngineSocketNotifier.h"

#include <QString>

#include <cerrno>
#include <ctime>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// Connections to engines that keep them open after an answer, kept for the
// next request of this thread to the same host and port: a new connection
// costs more than the rest of a small request together. Old ones are dropped
// before the engines' own keep-alive limits (commonly 5 s) end them. A kept
// connection keeps its read notifier (disabled) for the next request.
class KeptConnections {
public:
    static constexpr int maxPerTarget = 4;
    static constexpr qint64 maxIdleNs = 2000000000;

    struct Connection {
        int fd = -1;
        EngineSocketNotifier *notifier = nullptr;
    };

    ~KeptConnections()
    {
        for (const Idle &idle : m_idle)
            drop(idle);
    }

    // A live connection, or one with fd -1.
    Connection take(const QString &host, quint16 port)
    {
        sweep();
        for (auto i = qsizetype(m_idle.size()) - 1; i >= 0; --i) {  // the most recent first
            if (m_idle[i].port != port || m_idle[i].host != host)
                continue;
            const Idle idle = m_idle[i];
            m_idle.erase(m_idle.begin() + i);
            char byte;
            const ssize_t n = ::recv(idle.connection.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return idle.connection;
            drop(idle);  // closed by the engine, or bytes nobody asked for
        }
        return {};
    }

    void give(const QString &host, quint16 port, Connection connection)
    {
        sweep();
        int kept = 0;
        for (const Idle &idle : m_idle)
            kept += idle.port == port && idle.host == host;
        if (kept >= maxPerTarget) {
            for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
                if (it->port == port && it->host == host) {  // the oldest of the target
                    drop(*it);
                    m_idle.erase(it);
                    break;
                }
            }
        }
        m_idle.push_back({host, port, connection, now()});
    }

    static KeptConnections &ofThisThread()
    {
        thread_local KeptConnections pool;
        return pool;
    }

private:
    struct Idle {
        QString host;
        quint16 port;
        Connection connection;
        qint64 since;
    };

    static qint64 now()
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }

    static void drop(const Idle &idle)
    {
        delete idle.connection.notifier;
        ::close(idle.connection.fd);
    }

    // The oldest are first: those kept too long go.
    void sweep()
    {
        const qint64 limit = now() - maxIdleNs;
        auto old = m_idle.begin();
        while (old != m_idle.end() && old->since < limit)
            drop(*old++);
        m_idle.erase(m_idle.begin(), old);
    }

    std::vector<Idle> m_idle;  // in the order they were given
};
