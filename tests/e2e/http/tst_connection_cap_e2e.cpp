// Crowds of keyless connections at the connection cap of the real binary:
// who is closed to make room, and how much of the table one address may take.
#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"

#include <QTest>
#include <memory>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "TestPrograms.h"

namespace tst_connection_cap_e2e {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

constexpr qint64 MiB = 1024 * 1024;
const QByteArray clientKey = "tsr_capTestClient000000001";

// The crowds' own source ports, below the range the system hands out for port
// 0: thousands of connections opened and closed here must not take the port
// that another test, run beside this one, was just told is free.
constexpr int firstSourcePort = 20000;
constexpr int sourcePorts = 12000;
std::atomic<int> nextSourcePort{0};

// Binds `fd` to `source` on one of the crowds' source ports; false when none is free.
bool bindSource(int fd, const char *source)
{
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    for (int attempt = 0; attempt < 64; ++attempt) {
        from.sin_port = htons(quint16(firstSourcePort + nextSourcePort++ % sourcePorts));
        if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) == 0)
            return true;
    }
    return false;
}

// A blocking IPv4 connection to tessro on 127.0.0.1 from the loopback address
// `source` (127.0.0.x: each is an address of its own to the server); -1 when
// it cannot connect.
int connectFrom(const char *source, quint16 port, bool blocking)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0)
        return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!bindSource(fd, source)
        || (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// `count` connections from `source` that send their head a byte a second
// and are opened again as soon as tessro closes one, until destroyed.
class SlowHeads {
public:
    SlowHeads(quint16 port, const char *source, int count)
        : m_port(port), m_source(source), m_thread([this, count] { run(count); })
    {
    }
    ~SlowHeads()
    {
        m_stop = true;
        m_thread.join();
    }
    // How many of them tessro closed so far.
    int closed() const { return m_closed; }
    // How many are connected now.
    int open() const { return m_open; }

private:
    void run(int count)
    {
        static const QByteArray head = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: langsam\r\n";
        std::vector<pollfd> fds(static_cast<size_t>(count));
        std::vector<qsizetype> sent(static_cast<size_t>(count), 0);
        for (pollfd &p : fds)
            p = {connectFrom(m_source, m_port, false), POLLIN | POLLRDHUP, 0};
        auto nextByte = std::chrono::steady_clock::now();
        while (!m_stop) {
            ::poll(fds.data(), nfds_t(fds.size()), 20);
            const bool byteDue = std::chrono::steady_clock::now() >= nextByte;
            if (byteDue)
                nextByte += 1s;
            int open = 0;
            for (size_t i = 0; i < fds.size(); ++i) {
                pollfd &p = fds[i];
                bool gone = p.fd < 0;
                if (!gone && (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR))) {
                    char byte;
                    const ssize_t n = ::recv(p.fd, &byte, 1, MSG_DONTWAIT);
                    gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
                }
                if (!gone && byteDue && sent[i] < head.size()) {
                    const ssize_t n = ::send(p.fd, head.constData() + sent[i], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (n == 1)
                        ++sent[i];
                    else if (errno == EPIPE || errno == ECONNRESET)
                        gone = true;
                }
                if (gone) {
                    if (p.fd >= 0) {
                        ::close(p.fd);
                        ++m_closed;
                    }
                    p.fd = connectFrom(m_source, m_port, false);
                    sent[i] = 0;
                }
                p.revents = 0;
                open += p.fd >= 0;
            }
            m_open = open;
        }
        for (const pollfd &p : fds)
            if (p.fd >= 0)
                ::close(p.fd);
    }

    const quint16 m_port;
    const char *const m_source;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_closed{0};
    std::atomic<int> m_open{0};
    std::thread m_thread;
};

// Sends `request` from 127.0.0.1 in pieces of `piece` bytes with `pause`
// between them, and reads the answer until tessro closes: its status line, or
// what went wrong on the way.
QByteArray sendInPieces(quint16 port, const QByteArray &request, qint64 piece, std::chrono::milliseconds pause)
{
    const int fd = connectFrom("127.0.0.1", port, true);
    if (fd < 0)
        return "no connection";
    const timeval limit{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    QByteArray outcome;
    for (qint64 at = 0; at < request.size() && outcome.isEmpty(); at += piece) {
        if (at > 0)
            std::this_thread::sleep_for(pause);
        const qint64 size = qMin(piece, request.size() - at);
        for (qint64 done = 0; done < size;) {
            const ssize_t n = ::send(fd, request.constData() + at + done, size_t(size - done), MSG_NOSIGNAL);
            if (n <= 0) {
                outcome = "send failed after " + QByteArray::number(at + done) + " bytes: " + strerror(errno);
                break;
            }
            done += n;
        }
    }
    QByteArray answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, n);
    ::close(fd);
    if (!outcome.isEmpty())
        return outcome;
    return answer.left(answer.indexOf("\r\n"));
}

// Runs `work` on a thread of its own while this thread keeps the fake engine serving.
template <typename Work>
auto whileServing(Work work)
{
    std::optional<decltype(work())> result;
    std::thread thread([&] { result = work(); });
    while (!result)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    thread.join();
    return *result;
}

} // namespace

class TestConnectionCapE2E : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_engine = std::make_unique<FakeEngineServer>();
        QVERIFY(m_engine->listen());
        m_engine->setAnswer("POST", "/v1/chat/completions",
                           FakeEngineServer::Answer::json({{"choices", json::array({{{"message", {{"content", "ok"}}}}})}}));
        const json engines = json::array(
            {{{"id", "lm"}, {"name", "LM"}, {"kind", "lmStudio"}, {"baseURL", m_engine->baseUrl().toStdString()}}});
        const json roles = json::array({{{"id", "7A1C2A3B-0000-4000-8000-0000000000C1"}, {"name", "text-generate"},
                                         {"occasion", "text"}, {"model", "m-lm"}, {"engine", "lm"}}});
        const json clients = json::array(
            {{{"id", "7A1C2A3B-0000-4000-8000-0000000000C2"}, {"name", "Uploader"}, {"key", clientKey.toStdString()}}});
        m_env = std::make_unique<TestEnv>();
        m_port = freePort();
        m_env->seedSettings({{"server.port", m_port}, {"server.clients", TestEnv::jsonListValue(clients)},
                            {"engines", TestEnv::jsonListValue(engines)}, {"roles", TestEnv::jsonListValue(roles)},
                            {"roles.migrated.2", true}, {"roles.migrated.3", true}, {"ui.openWindowAtLaunch", false}});
        m_tessro = std::make_unique<TessroProcess>(*m_env);
        QVERIFY2(m_tessro->start(m_port), m_tessro->output().constData());
    }
    void cleanup()
    {
        m_tessro.reset();
        m_engine.reset();
        m_env.reset();
    }

    void keyedUploadOutlastsACrowdOfSlowHeads();
    void oneAddressCannotPushOthersOut();

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeEngineServer> m_engine;
    std::unique_ptr<TessroProcess> m_tessro;
    quint16 m_port = 0;
};

// More keyless connections than the table holds, each reopened at once,
// on the uploader's own address: the keyed upload that pauses between its
// pieces is never the one closed to make room.
void TestConnectionCapE2E::keyedUploadOutlastsACrowdOfSlowHeads()
{
    SlowHeads crowd(m_port, "127.0.0.1", 600);
    QTRY_VERIFY_WITH_TIMEOUT(crowd.open() == 600 && crowd.closed() > 0, 20000);  // the table is full

    QByteArray chat = R"({"model":"text-generate","messages":[{"role":"user","content":")";
    chat += QByteArray(20 * MiB, 'x') + R"("}]})";
    const QByteArray request = "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer "
                               + clientKey + "\r\nContent-Type: application/json\r\nContent-Length: "
                               + QByteArray::number(chat.size()) + "\r\n\r\n" + chat;
    const int closedBefore = crowd.closed();
    const QByteArray status = whileServing([&] { return sendInPieces(m_port, request, MiB, 150ms); });
    QCOMPARE(status, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY2(crowd.closed() > closedBefore, "the crowd was never cut while the upload ran");
    QCOMPARE(m_engine->requestsTo("/v1/chat/completions").size(), 1);
}

// One address that opens connection after connection takes its share of
// the table and no more: slow heads from another address, older than all
// of its, stay open and are answered once they are complete.
void TestConnectionCapE2E::oneAddressCannotPushOthersOut()
{
    std::vector<int> others;
    for (int i = 0; i < 100; ++i) {
        const int fd = connectFrom("127.0.0.3", m_port, true);
        QVERIFY(fd >= 0);
        const QByteArray part = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        QCOMPARE(::send(fd, part.constData(), size_t(part.size()), MSG_NOSIGNAL), ssize_t(part.size()));
        others.push_back(fd);
    }
    {
        SlowHeads crowd(m_port, "127.0.0.2", 600);
        // It has filled its share and keeps closing its own to open more.
        QTRY_VERIFY_WITH_TIMEOUT(crowd.closed() >= 400, 8000);
    }
    int answered = 0;
    for (int fd : others) {
        ::send(fd, "\r\n", 2, MSG_NOSIGNAL);
        char buffer[64] = {};
        const timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (::recv(fd, buffer, sizeof buffer - 1, MSG_WAITALL) > 12 && QByteArray(buffer).startsWith("HTTP/1.1 200"))
            ++answered;
        ::close(fd);
    }
    QCOMPARE(answered, 100);
}

TESSRO_TEST_GUILESS_MAIN(TestConnectionCapE2E)
} // namespace tst_connection_cap_e2e
#include "tst_connection_cap_e2e.moc"
