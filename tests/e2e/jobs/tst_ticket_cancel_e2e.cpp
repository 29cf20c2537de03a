// Background text tickets of the real tessro binary, cancelled in a crowd while
// their engine never answers: every DELETE answers "cancelled" at once, the
// engine connections of the computing ones are closed, and the service lives on.
#include "TessroProcess.h"
#include "TestEnv.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "TestPrograms.h"

namespace tst_ticket_cancel_e2e {

using json = nlohmann::ordered_json;

namespace {

// An OpenAI-compatible engine on 127.0.0.1, on a thread of its own, that lists
// one model and never answers anything else: it holds each chat connection
// until the other side closes it.
class SilentEngine {
public:
    SilentEngine()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listener, 512);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~SilentEngine()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
        for (const Peer &peer : m_peers)
            ::close(peer.fd);
    }
    QString baseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    // Chat requests that arrived, and those whose connection is still open.
    int chats() const { return m_chats; }
    int openChats() const { return m_openChats; }

private:
    struct Peer {
        int fd;
        QByteArray received;
        bool chat = false;
    };

    void run()
    {
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
            for (const Peer &peer : m_peers)
                fds.push_back({peer.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0)
                    m_peers.push_back({fd, {}});
            }
            const size_t polled = fds.size() - 1;
            std::vector<Peer> kept;
            for (size_t i = 0; i < polled; ++i) {
                Peer &peer = m_peers[i];
                if (!(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) || readFrom(peer))
                    kept.push_back(std::move(peer));
                else
                    ::close(peer.fd);
            }
            for (size_t i = polled; i < m_peers.size(); ++i)  // accepted in this pass
                kept.push_back(std::move(m_peers[i]));
            m_peers = std::move(kept);
        }
    }
    // False once the connection is to be closed.
    bool readFrom(Peer &peer)
    {
        char buffer[65536];
        const ssize_t count = ::recv(peer.fd, buffer, sizeof buffer, 0);
        if (count <= 0) {
            if (peer.chat)
                --m_openChats;
            return false;
        }
        if (peer.chat)
            return true;  // silent
        peer.received.append(buffer, count);
        if (!peer.received.contains("\r\n\r\n"))
            return true;
        if (peer.received.startsWith("GET") && peer.received.left(peer.received.indexOf('\n')).contains("/models")) {
            const QByteArray body = R"({"object":"list","data":[{"id":"m-lm","object":"model"}]})";
            const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            (void)::send(peer.fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
            return false;
        }
        peer.chat = true;
        ++m_chats;
        ++m_openChats;
        return true;
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_chats = 0;
    std::atomic<int> m_openChats = 0;
    std::vector<Peer> m_peers;
    std::thread m_thread;
};

json parsed(const HttpExchange &answer)
{
    return json::parse(answer.body.toStdString(), nullptr, false);
}

// Runs `work` for each index on `threads` client threads at once, blocking.
template <typename Work>
void inParallel(int count, int threads, Work work)
{
    std::atomic<int> next = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = next++; i < count; i = next++)
                work(i);
        });
    for (std::thread &worker : workers)
        worker.join();
}

} // namespace

class TestTicketCancelE2E : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cancellingACrowdOfWaitingTicketsLeavesTheServiceStanding()
    {
        SilentEngine engine;
        TestEnv env;
        const quint16 port = freePort();
        const json engines = json::array({{{"id", "lm"}, {"name", "LM"}, {"kind", "lmStudio"},
                                           {"baseURL", engine.baseURL().toStdString()}}});
        const json roles = json::array({{{"id", "7A1C2A3B-0000-4000-8000-0000000000E1"}, {"name", "text-generate"},
                                         {"occasion", "text"}, {"model", "m-lm"}, {"engine", "lm"}}});
        env.seedSettings({{"server.port", port}, {"server.allowWithoutKey", true},
                          {"engines", TestEnv::jsonListValue(engines)}, {"roles", TestEnv::jsonListValue(roles)},
                          {"roles.migrated.2", true}, {"roles.migrated.3", true}, {"ui.openWindowAtLaunch", false}});
        TessroProcess tessro(env);
        QVERIFY2(tessro.start(port), tessro.output().constData());

        constexpr int tickets = 60;
        const QByteArray chat = R"({"model":"text-generate","messages":[{"role":"user","content":"Hallo"}]})";
        std::vector<QByteArray> ids(tickets);
        inParallel(tickets, 16, [&](int i) {
            const HttpExchange started = httpRequest(port, "POST", "/v1/chat/completions", chat,
                                                     {{"Prefer", "respond-async"}, {"Content-Type", "application/json"}});
            if (started.status == 202)
                ids[size_t(i)] = QByteArray::fromStdString(parsed(started)["id"].get<std::string>());
        });
        for (const QByteArray &id : ids)
            QVERIFY(!id.isEmpty());
        // Seven are at the engine (one client: the last slot stays for
        // another), the others wait for a text slot.
        QDeadlineTimer computing(15000);
        while (engine.openChats() < 7 && !computing.hasExpired())
            QThread::msleep(20);
        QCOMPARE(engine.openChats(), 7);
        const json waiting = parsed(httpRequest(port, "GET", "/jobs/" + ids.back()));
        QCOMPARE(waiting["status"], json("queued"));

        // Cancelled sixteen at a time: each answers "cancelled" at once,
        // computing or waiting.
        std::vector<HttpExchange> cancels(tickets);
        inParallel(tickets, 16, [&](int i) { cancels[size_t(i)] = httpRequest(port, "DELETE", "/jobs/" + ids[size_t(i)]); });
        for (int i = 0; i < tickets; ++i) {
            const HttpExchange &cancel = cancels[size_t(i)];
            QVERIFY2(cancel.status == 200, qPrintable(QStringLiteral("ticket %1: %2\n%3")
                                                          .arg(i)
                                                          .arg(QString::fromUtf8(cancel.raw))
                                                          .arg(QString::fromUtf8(tessro.output()))));
            QCOMPARE(parsed(cancel)["status"], json("cancelled"));
        }

        // The engine connections of the computing ones are closed, nothing new reaches it.
        QDeadlineTimer released(10000);
        while (engine.openChats() > 0 && !released.hasExpired())
            QThread::msleep(20);
        QCOMPARE(engine.openChats(), 0);
        const int chats = engine.chats();
        // Nothing is left that could send a chat: no text slot taken or waited
        // for, no job queued. (A ticket that took a slot it should not have
        // would hold it at the silent engine.)
        const auto idle = [&] {
            const json health = parsed(httpRequest(port, "GET", "/health"));
            return health.value("queued", -1) == 0 && health.contains("text") && health["text"].value("active", -1) == 0
                && health["text"].value("waiting", -1) == 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        QCOMPARE(engine.chats(), chats);

        QVERIFY2(tessro.process().state() == QProcess::Running, tessro.output().constData());
        QCOMPARE(httpRequest(port, "GET", "/health").status, 200);
        const json list = parsed(httpRequest(port, "GET", "/jobs"));
        QCOMPARE(list["data"].size(), size_t(tickets));
        for (const json &job : list["data"])
            QCOMPARE(job["status"], json("cancelled"));
        QVERIFY(tessro.terminate());
        QCOMPARE(tessro.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(tessro.process().exitCode(), 0);
    }
};

TESSRO_TEST_GUILESS_MAIN(TestTicketCancelE2E)
} // namespace tst_ticket_cancel_e2e
#include "tst_ticket_cancel_e2e.moc"
