// Crowds at the connection cap of the real binary: who is closed to make
// room, how much of the table one address may take, and how much the keys
// of known clients take, alone and arriving one after the other.
#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "core/net/HttpResponse.h"

#include <QDir>
#include <QScopeGuard>
#include <QTest>
#include <algorithm>
#include <memory>
#include <mutex>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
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
const QByteArray otherKey = "tsr_capTestClient000000002";
// Keys of four more clients, for crowds of keys arriving one after the other.
const QByteArray turnKeys[] = {"tsr_capTestClient000000003", "tsr_capTestClient000000004",
                               "tsr_capTestClient000000005", "tsr_capTestClient000000006"};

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
// it cannot connect. A small reader has a receive buffer of 2 KiB and asks
// for Ethernet's segments: on loopback's 64 KiB segments the system would
// take some 2 MiB of each answer off tessro's hands.
int connectFrom(const char *source, quint16 port, bool blocking, bool smallReader = false)
{
    // The crowds come round their range of source ports again while some of
    // their connections from the last round still hold theirs: a port whose
    // connection to tessro is still open cannot connect again, and the next is tried.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
        if (fd < 0)
            return -1;
        if (smallReader) {
            const int buffer = 2048, segment = 1460;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
            ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bindSource(fd, source)
            && (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0 || errno == EINPROGRESS))
            return fd;
        const int why = errno;
        ::close(fd);
        errno = why;
        if (why != EADDRNOTAVAIL)
            return -1;
    }
    return -1;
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

// `count` connections, half from 127.0.0.2 and half from 127.0.0.3 (with
// `ownAddressesFrom` each from an address of its own, the n-th of them
// 127.30.x.y), that send `request` and then `trickle` bytes a second each
// until stopped, and never read; small readers (see connectFrom) with
// `smallReaders`.
class Crowd {
public:
    Crowd(quint16 port, QByteArray request, int count, bool smallReaders, qsizetype trickle = 0,
          std::optional<int> ownAddressesFrom = std::nullopt)
        : m_request(std::move(request)), m_trickle(trickle)
    {
        for (int i = 0; i < count; ++i) {
            const int n = ownAddressesFrom.value_or(0) + i;
            const QByteArray source = ownAddressesFrom ? "127.30." + QByteArray::number(n / 250) + '.'
                                                             + QByteArray::number(n % 250 + 1)
                                                       : QByteArray(i % 2 ? "127.0.0.3" : "127.0.0.2");
            m_fds.push_back(connectFrom(source.constData(), port, false, smallReaders));
        }
        m_thread = std::thread([this] { run(); });
    }
    ~Crowd()
    {
        stop();
        for (int fd : m_fds)
            if (fd >= 0)
                ::close(fd);
    }
    // How many sent their whole request.
    int sent() const { return m_sent; }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // What each connection got (stops the crowd first): everything tessro
    // still sends it, read until tessro closed it or `waitMs` passed; with
    // `untilHeldAtMost`, only until tessro has closed every connection it
    // answered and holds at most that many without an answer.
    struct Got {
        QByteArray bytes;
        bool closed = false;
        // An answer with its whole body (by Content-Length).
        bool whole() const
        {
            const qsizetype end = bytes.indexOf("\r\n\r\n");
            if (end < 0)
                return false;
            const HttpExchange head = parseHttpAnswer(bytes.left(end + 4));
            return bytes.size() - end - 4 == head.header("Content-Length").toLongLong();
        }
    };
    std::vector<Got> collect(int waitMs, std::optional<int> untilHeldAtMost = std::nullopt)
    {
        stop();
        std::vector<Got> got(m_fds.size());
        std::vector<pollfd> open;
        for (int fd : m_fds)
            open.push_back({fd, POLLIN, 0});
        const auto settled = [&] {
            int held = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                if (open[i].fd >= 0 && !got[i].bytes.isEmpty())
                    return false;  // an answer still arriving
                held += open[i].fd >= 0;
            }
            return held <= *untilHeldAtMost;
        };
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (std::chrono::steady_clock::now() < end && !(untilHeldAtMost && settled())) {
            if (::poll(open.data(), nfds_t(open.size()), 50) <= 0 && std::all_of(open.begin(), open.end(), [](const pollfd &p) { return p.fd < 0; }))
                break;
            for (size_t i = 0; i < open.size(); ++i) {
                if (open[i].fd < 0 || !(open[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buffer[65536];
                const ssize_t n = ::recv(open[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) {
                    got[i].bytes.append(buffer, n);
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    got[i].closed = true;
                    open[i].fd = -1;
                }
            }
        }
        return got;
    }

private:
    void run()
    {
        std::vector<qsizetype> done(m_fds.size(), 0);
        const QByteArray piece(qMax<qsizetype>(m_trickle, 1), 'a');
        auto nextPiece = std::chrono::steady_clock::now() + 1s;
        while (!m_stop) {
            std::vector<pollfd> waiting;
            for (size_t i = 0; i < m_fds.size(); ++i)
                if (m_fds[i] >= 0 && done[i] < m_request.size())
                    waiting.push_back({m_fds[i], POLLOUT, 0});
            if (!waiting.empty())
                ::poll(waiting.data(), nfds_t(waiting.size()), 20);
            else
                std::this_thread::sleep_for(20ms);
            int sent = 0;
            for (size_t i = 0; i < m_fds.size(); ++i) {
                if (m_fds[i] >= 0 && done[i] < m_request.size()) {
                    const ssize_t n = ::send(m_fds[i], m_request.constData() + done[i], size_t(m_request.size() - done[i]),
                                             MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (n > 0)
                        done[i] += n;
                }
                sent += done[i] == m_request.size();
            }
            m_sent = sent;
            if (m_trickle > 0 && std::chrono::steady_clock::now() >= nextPiece) {
                nextPiece += 1s;
                for (size_t i = 0; i < m_fds.size(); ++i)
                    if (m_fds[i] >= 0 && done[i] == m_request.size())
                        ::send(m_fds[i], piece.constData(), size_t(piece.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        }
    }

    const QByteArray m_request;
    const qsizetype m_trickle;
    std::vector<int> m_fds;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sent{0};
    std::thread m_thread;
};

// The sockets tessro holds open (its listener and connections among them).
int socketsOf(TessroProcess &tessro)
{
    const QByteArray folder = "/proc/" + QByteArray::number(tessro.process().processId()) + "/fd/";
    int sockets = 0;
    for (const QString &fd : QDir(QString::fromLatin1(folder)).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        if (::readlink((folder + fd.toLatin1()).constData(), target, sizeof target - 1) > 0)
            sockets += QByteArray(target).startsWith("socket:");
    }
    return sockets;
}

// Sends `request` from 127.0.0.1 in pieces of `piece` bytes with `pause`
// between them, and reads the answer until tessro closes: its status line, or
// what went wrong on the way.
QByteArray sendInPieces(quint16 port, const QByteArray &request, qint64 piece, std::chrono::milliseconds pause)
{
    const int fd = connectFrom("127.0.0.1", port, true);
    if (fd < 0)
        return QByteArray("no connection: ") + strerror(errno);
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
            {{{"id", "7A1C2A3B-0000-4000-8000-0000000000C2"}, {"name", "Uploader"}, {"key", clientKey.toStdString()}},
             {{"id", "7A1C2A3B-0000-4000-8000-0000000000C3"}, {"name", "Andere"}, {"key", otherKey.toStdString()}},
             {{"id", "7A1C2A3B-0000-4000-8000-0000000000C4"}, {"name", "Erste"}, {"key", turnKeys[0].toStdString()}},
             {{"id", "7A1C2A3B-0000-4000-8000-0000000000C5"}, {"name", "Zweite"}, {"key", turnKeys[1].toStdString()}},
             {{"id", "7A1C2A3B-0000-4000-8000-0000000000C6"}, {"name", "Dritte"}, {"key", turnKeys[2].toStdString()}},
             {{"id", "7A1C2A3B-0000-4000-8000-0000000000C7"}, {"name", "Vierte"}, {"key", turnKeys[3].toStdString()}}});
        m_env = std::make_unique<TestEnv>();
        m_port = freePort();
        const bool withoutKey = QLatin1String(QTest::currentTestFunction()) == "openPathsTakeNoShareWithoutKeys";
        m_env->seedSettings({{"server.port", m_port}, {"server.allowWithoutKey", withoutKey},
                            {"server.clients", TestEnv::jsonListValue(clients)},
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
    void answersNobodyReadsHoldNoPlace();
    void oneKeyHoldsItsShareOnly();
    void keysArrivingInTurnLeaveRoom_data();
    void keysArrivingInTurnLeaveRoom();
    void aHeadOnItsWayKeepsItsPlace();
    void openPathsTakeNoShareWithoutKeys();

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

// The status of `request` sent from `source` on a port the system chooses
// (0 when tessro closed without an answer).
int statusFrom(const char *source, quint16 port, const QByteArray &request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0
        || ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        return 0;
    }
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    QByteArray answer;
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, n);
    }
    ::close(fd);
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

// Asked from `source` while a crowd holds places: /health `times` in a row
// and one chat with `key`; the statuses that were not 200, empty when all were.
QList<int> othersRefused(quint16 port, const QByteArray &key, int times, const char *source = "127.0.0.1")
{
    QList<int> refused;
    for (int i = 0; i < times; ++i) {
        const int status = statusFrom(source, port, "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        if (status != 200)
            refused.append(status);
    }
    const QByteArray chat = R"({"model":"text-generate","messages":[{"role":"user","content":"Hallo"}]})";
    const QByteArray request = "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + key
                               + "\r\nContent-Type: application/json\r\nContent-Length: "
                               + QByteArray::number(chat.size()) + "\r\n\r\n" + chat;
    const int status = whileServing([&] { return statusFrom(source, port, request); });
    if (status != 200)
        refused.append(status);
    return refused;
}

// A chat head with `key` announcing 256 KiB, for crowds of slow bodies.
QByteArray slowChatHead(const QByteArray &key)
{
    return "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + key
           + "\r\nContent-Type: application/json\r\nContent-Length: 262144\r\n\r\n";
}

// `count` slow bodies with one key (`head`, then 2 KiB a second each,
// within the body rate), each connection from an address of its own that
// holds no place yet (127.<block>.x.y). A connection that tessro answers or
// closes is opened again a second later from the next such address, as a
// crowd does that wants every place it can get. Runs until destroyed.
class KeyCrowd {
public:
    KeyCrowd(quint16 port, QByteArray head, int count, int block)
        : m_port(port), m_head(std::move(head)), m_block(block), m_thread([this, count] { run(count); })
    {
    }
    ~KeyCrowd()
    {
        m_stop = true;
        m_thread.join();
    }
    // Bodies being taken: the head out for a second and more, no answer, not closed.
    int held() const { return m_held; }
    // Heads out so far (the first ones and those opened again).
    int heads() const { return m_heads; }
    // Answered with the 503 of a client beyond its share.
    int refused() const { return m_refused; }
    // The first answer that was not that 503, if any.
    QByteArray fault() const
    {
        std::lock_guard lock(m_mutex);
        return m_fault;
    }

private:
    struct Slot {
        int fd = -1;
        qsizetype sent = 0;
        std::chrono::steady_clock::time_point since;  // the head went out, or the reopen is due
        QByteArray got;
    };
    void open(Slot &slot)
    {
        const QByteArray source = "127." + QByteArray::number(m_block) + '.' + QByteArray::number(m_next / 250 % 256)
                                  + '.' + QByteArray::number(m_next % 250 + 1);
        ++m_next;
        slot = Slot{connectFrom(source.constData(), m_port, false), 0, std::chrono::steady_clock::now(), {}};
    }
    void ended(Slot &slot)
    {
        if (!slot.got.isEmpty()) {
            const HttpExchange answer = parseHttpAnswer(slot.got);
            if (answer.status == 503 && answer.header("Retry-After") == "5"
                && errorMessageFromJSON(answer.body).value_or(QString())
                       == QStringLiteral("Diese Anwendung hat ihren Anteil an den Verbindungen schon in Gebrauch. "
                                         "Bitte gleich noch einmal.")) {
                ++m_refused;
            } else {
                std::lock_guard lock(m_mutex);
                if (m_fault.isEmpty())
                    m_fault = slot.got.left(300);
            }
        }
        ::close(slot.fd);
        slot = Slot{-1, 0, std::chrono::steady_clock::now() + 1s, {}};
    }
    void run(int count)
    {
        const QByteArray piece(2048, 'a');
        std::vector<Slot> connections(static_cast<size_t>(count));
        for (Slot &slot : connections)
            open(slot);
        auto nextPiece = std::chrono::steady_clock::now() + 1s;
        while (!m_stop) {
            std::vector<pollfd> fds;
            for (const Slot &slot : connections)
                if (slot.fd >= 0)
                    fds.push_back({slot.fd, short(POLLIN | (slot.sent < m_head.size() ? POLLOUT : 0)), 0});
            ::poll(fds.data(), nfds_t(fds.size()), 20);
            const auto now = std::chrono::steady_clock::now();
            const bool pieceDue = now >= nextPiece;
            if (pieceDue)
                nextPiece += 1s;
            int held = 0;
            for (Slot &slot : connections) {
                if (slot.fd < 0) {
                    if (now >= slot.since)
                        open(slot);
                    continue;
                }
                char buffer[4096];
                ssize_t n;
                while ((n = ::recv(slot.fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
                    slot.got.append(buffer, n);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    ended(slot);
                    continue;
                }
                if (slot.sent < m_head.size()) {
                    n = ::send(slot.fd, m_head.constData() + slot.sent, size_t(m_head.size() - slot.sent),
                               MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (n > 0 && (slot.sent += n) == m_head.size()) {
                        slot.since = now;
                        ++m_heads;
                    }
                } else if (pieceDue) {
                    ::send(slot.fd, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
                }
                held += slot.sent == m_head.size() && slot.got.isEmpty() && now - slot.since >= 1s;
            }
            m_held = held;
        }
        for (const Slot &slot : connections)
            if (slot.fd >= 0)
                ::close(slot.fd);
    }

    const quint16 m_port;
    const QByteArray m_head;
    const int m_block;
    int m_next = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_held{0};
    std::atomic<int> m_heads{0};
    std::atomic<int> m_refused{0};
    mutable std::mutex m_mutex;
    QByteArray m_fault;
    std::thread m_thread;
};

// 700 keyless readers of the docs page from two addresses that never read
// (2 KiB of receive buffer, Ethernet's segments: most of each page waits in
// tessro). Their answers give way at the cap, so /health and a keyed chat
// from a third address are answered while they hold on; once none of them
// took a byte for the write bound (20 s), what is left of them is cut. A
// reader that takes the page slowly but steadily, for longer than the bound
// in all, gets it whole.
void TestConnectionCapE2E::answersNobodyReadsHoldNoPlace()
{
    const QByteArray docs = "GET /docs HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::atomic<bool> steadyDone{false};
    Crowd::Got steady;
    std::thread steadyReader([&] {
        const int fd = connectFrom("127.0.0.4", m_port, true, true);
        if (fd >= 0 && ::send(fd, docs.constData(), size_t(docs.size()), MSG_NOSIGNAL) == docs.size()) {
            char buffer[1024];
            ssize_t n;
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
                steady.bytes.append(buffer, n);
                std::this_thread::sleep_for(600ms);  // about 1.7 KiB a second
            }
            steady.closed = n == 0;
        }
        if (fd >= 0)
            ::close(fd);
        steadyDone = true;
    });
    const auto joinSteady = qScopeGuard([&] { steadyReader.join(); });

    Crowd crowd(m_port, docs, 700, true);
    QTRY_VERIFY_WITH_TIMEOUT(crowd.sent() == 700, 20000);
    // The table is full for addresses that hold places (an eighth stays for others).
    QTRY_VERIFY_WITH_TIMEOUT(socketsOf(*m_tessro) >= 448, 20000);
    QCOMPARE(othersRefused(m_port, otherKey, 20), QList<int>());

    // Well past the write bound: every answer of the crowd is cut short.
    QTest::qWait(23000);
    QCOMPARE(othersRefused(m_port, otherKey, 5), QList<int>());
    int whole = 0;
    for (const Crowd::Got &got : crowd.collect(10000))
        whole += got.whole();
    QCOMPARE(whole, 0);

    QTRY_VERIFY_WITH_TIMEOUT(steadyDone, 60000);
    QVERIFY2(steady.whole(), qPrintable(QStringLiteral("%1 bytes").arg(steady.bytes.size())));
    QVERIFY(steady.bytes.startsWith("HTTP/1.1 200 OK"));
}

// One client's key on 600 slow bodies (2 KiB a second each, within the
// body rate) from two addresses: it holds half of the places of known
// clients (160 of 512) and no more, the rest are refused with 503 from
// their heads (or closed to make room for the next of them), and another
// client's chat and /health are answered meanwhile.
void TestConnectionCapE2E::oneKeyHoldsItsShareOnly()
{
    Crowd crowd(m_port, slowChatHead(clientKey), 600, false, 2048);
    QTRY_VERIFY_WITH_TIMEOUT(crowd.sent() == 600, 20000);
    QTest::qWait(2000);  // most heads are in (no event tells that tessro has read them all)
    QCOMPARE(othersRefused(m_port, otherKey, 20), QList<int>());

    // Each of the crowd is held (its body arriving), refused, or was closed
    // before its head was read to make room for the next of them, once
    // tessro has read every head (a busy machine may take long for 600).
    int refused = 0, held = 0;
    for (const Crowd::Got &got : crowd.collect(30000, 160)) {
        if (got.bytes.isEmpty()) {
            held += !got.closed;
            continue;
        }
        const HttpExchange answer = parseHttpAnswer(got.bytes);
        QCOMPARE(answer.status, 503);
        QCOMPARE(answer.header("Retry-After"), QByteArray("5"));
        QCOMPARE(errorMessageFromJSON(answer.body).value_or(QString()),
                 QStringLiteral("Diese Anwendung hat ihren Anteil an den Verbindungen schon in Gebrauch. "
                                "Bitte gleich noch einmal."));
        ++refused;
    }
    QVERIFY2(held >= 120 && held <= 160, qPrintable(QString::number(held)));
    QVERIFY(refused > 0);
    QVERIFY(m_engine->requestsTo("/v1/chat/completions").size() == 1);  // the other client's chat alone
}

void TestConnectionCapE2E::keysArrivingInTurnLeaveRoom_data()
{
    QTest::addColumn<QList<int>>("crowds");  // slow bodies of each key, in the order the keys arrive
    QTest::newRow("three keys, the largest first") << QList<int>{300, 250, 200};
    QTest::newRow("three keys, the largest last") << QList<int>{260, 280, 300};
    QTest::newRow("four keys, the smallest first") << QList<int>{150, 200, 250, 300};
}

// Keys arriving one after the other, each with a crowd of slow bodies from
// addresses that hold no place yet (so the eighth of the table kept for new
// addresses is open to them), each while the earlier crowds hold what they
// took and take again what they lose. Together they never take the places
// kept for others: /health from two addresses and one more key's chat are
// answered while they hold on. And a key that came later holds places too,
// whatever the order: earlier keys above their share gave up bodies still
// arriving, answered 503 as a head beyond the share is.
void TestConnectionCapE2E::keysArrivingInTurnLeaveRoom()
{
    QFETCH(QList<int>, crowds);
    std::vector<std::unique_ptr<KeyCrowd>> keys;
    for (int k = 0; k < crowds.size(); ++k) {
        keys.push_back(std::make_unique<KeyCrowd>(m_port, slowChatHead(turnKeys[k]), crowds[k], 20 + k));
        QTRY_VERIFY_WITH_TIMEOUT(keys.back()->heads() >= crowds[k], 20000);
        // It holds what it may before the next key comes.
        QTRY_VERIFY_WITH_TIMEOUT(keys.back()->held() > 0, 20000);
        QTest::qWait(3000);
    }
    QCOMPARE(othersRefused(m_port, otherKey, 20, "127.0.0.1"), QList<int>());
    QCOMPARE(othersRefused(m_port, otherKey, 20, "127.0.0.250"), QList<int>());
    QCOMPARE(m_engine->requestsTo("/v1/chat/completions").size(), 2);

    int total = 0;
    QStringList held;
    for (const auto &key : keys) {
        QVERIFY2(key->fault().isEmpty(), key->fault().constData());
        QVERIFY(key->refused() > 0);
        held << QString::number(key->held());
        total += key->held();
    }
    // Each holds at least most of the share of four keys (64 of 320), and
    // together they leave the rest of the table to others.
    for (const auto &key : keys)
        QVERIFY2(key->held() >= 48, qPrintable(held.join(u" + ")));
    QVERIFY2(total <= 320, qPrintable(held.join(u" + ")));
}

// A full table (keyless readers of the docs page that never read, each from
// an address of its own) and a newcomer from 127.0.0.1 whose head is still on
// its way when 40 more readers and a /health need places: readers' answers
// make room, not the newcomer, whose head is answered once it is in. (Its
// head follows within the grace of a newcomer; should this machine take half
// a second for the steps between, the try is made again.)
void TestConnectionCapE2E::aHeadOnItsWayKeepsItsPlace()
{
    const QByteArray docs = "GET /docs HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const QByteArray health = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    Crowd crowd(m_port, docs, 600, true, 0, 0);
    QTRY_VERIFY_WITH_TIMEOUT(crowd.sent() == 600, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(socketsOf(*m_tessro) >= 500, 20000);

    QByteArray answer;
    bool sent = false;
    std::vector<std::unique_ptr<Crowd>> more;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto connected = std::chrono::steady_clock::now();
        const int newcomer = connectFrom("127.0.0.1", m_port, true);
        QVERIFY(newcomer >= 0);
        const auto closeNewcomer = qScopeGuard([newcomer] { ::close(newcomer); });
        // More connections need places while the newcomer's head is on its
        // way: whatever places were free, the table is full for some of them.
        more.push_back(std::make_unique<Crowd>(m_port, docs, 40, true, 0, 600 + 40 * attempt));
        QTRY_VERIFY_WITH_TIMEOUT(more.back()->sent() == 40, 10000);
        QCOMPARE(statusFrom("127.0.0.250", m_port, health), 200);
        if (std::chrono::steady_clock::now() - connected > 500ms)
            continue;
        const timeval limit{10, 0};
        ::setsockopt(newcomer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sent = true;
        if (::send(newcomer, health.constData(), size_t(health.size()), MSG_NOSIGNAL) == health.size()) {
            char buffer[4096];
            for (ssize_t n; (n = ::recv(newcomer, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, n);
        }
        break;
    }
    if (!sent)
        QSKIP("three times the steps between the newcomer's connect and its head took half a second");
    QVERIFY2(answer.startsWith("HTTP/1.1 200 OK"), answer.isEmpty() ? "closed unanswered" : answer.left(200).constData());
}

// Where requests without a key are allowed, each peer counts as a client:
// 320 slow bodies from addresses of their own take the places of known
// clients, one each. The open paths need no key and take no share: from a
// further peer they are answered all the same, while a chat from it gets the
// 503 of its share.
void TestConnectionCapE2E::openPathsTakeNoShareWithoutKeys()
{
    const QByteArray head = "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Content-Type: application/json\r\nContent-Length: 262144\r\n\r\n";
    KeyCrowd crowd(m_port, head, 320, 40);
    QTRY_VERIFY_WITH_TIMEOUT(crowd.held() == 320, 20000);

    const QList<QPair<QByteArray, int>> open = {
        {"GET /health", 200}, {"GET /docs", 200}, {"GET /openapi.json", 200}, {"OPTIONS /v1/chat/completions", 204}};
    for (const auto &[line, status] : open)
        QCOMPARE(statusFrom("127.0.0.1", m_port, line + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), status);

    const QByteArray chat = R"({"model":"text-generate","messages":[{"role":"user","content":"Hallo"}]})";
    const QByteArray request = "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                               "application/json\r\nContent-Length: "
                               + QByteArray::number(chat.size()) + "\r\n\r\n" + chat;
    QCOMPARE(statusFrom("127.0.0.1", m_port, request), 503);
    QCOMPARE(crowd.held(), 320);
    QVERIFY2(crowd.fault().isEmpty(), crowd.fault().constData());
}

TESSRO_TEST_GUILESS_MAIN(TestConnectionCapE2E)
} // namespace tst_connection_cap_e2e
#include "tst_connection_cap_e2e.moc"
