// The latency the text gateway adds: one small chat request sent straight to a
// fake engine and the same request sent through tessro (the real binary), each
// on a fresh connection, interleaved round by round. Prints the median and p99
// of the per-round difference, for a plain answer and for the time to the
// first streamed byte. When nginx is installed, the same rounds also go through
// nginx as a reverse proxy that keeps its connection to the engine, as the
// anchor: what a lean proxy adds on this machine at this moment.
//
// Variants (first argument): none, the engine thread and nginx keeping 4
// upstream connections; "fast", nginx with fixed answers as the engine;
// "keepalive", nginx with fixed answers as the engine and nginx as the proxy
// configured as a user would put it in front of an engine (upstream
// "keepalive 16", HTTP/1.1, "Connection" cleared), measured in three passes
// whose medians are reported; "clients", the same engine and anchor with
// clients that keep their connections: wrk (two threads, eight connections)
// posts the plain chat through tessro and through nginx in turn, three passes
// of each, and the CPU per request of both proxies is read from the kernel's
// accounting.
//
// When the bench runs on exactly three CPUs (`taskset -c 5-7`), it places the
// processes: tessro and nginx the proxy share the first (they never serve at
// the same time: the requests are sequential), the engine the second, the
// client the third.
#include "TessroProcess.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <sched.h>
#include <unistd.h>
#include <cstdio>

using json = nlohmann::ordered_json;

namespace {

const QByteArray key = "tsr_benchGatewayKey001";
const QByteArray plainBody =
    R"({"id":"c","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":"ok"}}]})";
const QByteArray streamHead = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n";
const QByteArray firstEvent = R"(data: {"choices":[{"delta":{"content":"ok"}}]})" "\n\n";

// The engine: answers at once, on a thread of its own. Like common
// OpenAI-compatible servers it keeps the connection open for the next request
// unless the request asks it to close.
class Engine : public QObject {
public:
    QTcpServer server;
    void begin()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, s, [s, buffer] {
                    buffer->append(s->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray head = buffer->left(end).toLower();
                    const qsizetype at = head.indexOf("content-length:");
                    const qsizetype length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
                    if (buffer->size() < end + 4 + length)
                        return;
                    const bool close = head.contains("\r\nconnection: close");
                    const QByteArray connection = close ? "Connection: close\r\n\r\n" : "\r\n";
                    if (buffer->mid(end + 4, length).contains("\"stream\":true")) {
                        s->write(streamHead + connection + QByteArray::number(firstEvent.size(), 16) + "\r\n" + firstEvent + "\r\n");
                        s->write("e\r\ndata: [DONE]\n\n\r\n0\r\n\r\n");
                    } else {
                        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                 + QByteArray::number(plainBody.size()) + "\r\n" + connection + plainBody);
                    }
                    buffer->remove(0, end + 4 + length);
                    if (close)
                        s->disconnectFromHost();
                });
            }
        });
    }
};

struct Timing {
    double total = -1;      // ms until the answer is complete
    double firstByte = -1;  // ms until the first body byte of a stream ("data:")
};

Timing exchange(quint16 port, const QByteArray &request)
{
    QElapsedTimer clock;
    clock.start();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(request);
    QByteArray received;
    Timing t;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000)) {
        received += socket.readAll();
        if (t.firstByte < 0 && received.contains("data:"))
            t.firstByte = clock.nsecsElapsed() / 1e6;
    }
    received += socket.readAll();
    if (t.firstByte < 0 && received.contains("data:"))
        t.firstByte = clock.nsecsElapsed() / 1e6;
    t.total = clock.nsecsElapsed() / 1e6;
    return received.startsWith("HTTP/1.1 200") ? t : Timing{};
}

// With nginx as the engine (the "fast" and "keepalive" variants) streams go to a role of their own.
bool g_fast = false;
// nginx's kept upstream connections (16 in the "keepalive" variant).
int g_keepalive = 4;

// The CPUs the bench may use, in order; placement only when there are exactly three.
std::vector<int> allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    return cpus;
}

// Binds every thread of a process (0: the calling thread) to one CPU.
void pin(qint64 pid, int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (pid == 0) {
        sched_setaffinity(0, sizeof set, &set);
        return;
    }
    const QStringList tasks = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks)
        sched_setaffinity(task.toInt(), sizeof set, &set);
}

QByteArray chatRequest(bool stream, bool viaTessro)
{
    const QByteArray body = !stream ? R"({"model":"bench","messages":[{"role":"user","content":"hi"}]})"
                            : g_fast ? R"({"model":"benchstream","stream":true,"messages":[{"role":"user","content":"hi"}]})"
                                     : R"({"model":"bench","stream":true,"messages":[{"role":"user","content":"hi"}]})";
    QByteArray request = "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                         "Connection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (viaTessro)
        request += "Authorization: Bearer " + key + "\r\n";
    return request + "\r\n" + body;
}

// CPU time (user and system) a process has used so far, in milliseconds.
double cpuMs(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    // Fields after the command name (which may hold blanks) start after ")".
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();  // utime, stime
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "?";
    return file.readAll().split(' ').value(0);
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

struct Added {
    double p50 = 0;
    double p99 = 0;
};

Added report(const char *what, const char *proxy, const std::vector<double> &direct, const std::vector<double> &via)
{
    std::vector<double> added;
    for (size_t i = 0; i < direct.size(); ++i)
        added.push_back(via[i] - direct[i]);
    const Added result{percentile(added, 0.5), percentile(added, 0.99)};
    std::printf("%-26s %-7s direct p50 %7.3f ms   via p50 %7.3f ms   added p50 %7.3f ms   added p99 %7.3f ms\n", what,
                proxy, percentile(direct, 0.5), percentile(via, 0.5), result.p50, result.p99);
    return result;
}

// nginx as a reverse proxy in front of the engine: one worker (tessro serves
// on one thread), no access log, a kept upstream connection, no buffering (so
// a stream's first event goes out as it comes). Runs in the foreground in a
// folder of its own and is ended with the bench.
class Nginx {
public:
    // nginx as a reverse proxy: `port` to `enginePort`, and with a second pair
    // (the fast variant) `streamPort` to `streamEnginePort`.
    bool start(const QString &folder, quint16 port, quint16 enginePort, quint16 streamPort = 0,
               quint16 streamEnginePort = 0)
    {
        QString servers = proxyServer(QStringLiteral("engine"), port, enginePort);
        if (streamPort)
            servers += proxyServer(QStringLiteral("streamengine"), streamPort, streamEnginePort);
        return startWith(folder, servers, port);
    }

    // nginx as an engine that answers at once: a fixed chat completion on
    // `plainPort`, a fixed event stream on `streamPort`.
    bool startEngine(const QString &folder, quint16 plainPort, quint16 streamPort)
    {
        const QString models = QStringLiteral(
            "    location /v1/models { default_type application/json; return 200 '{\"object\":\"list\",\"data\":[{\"id\":\"m\"}]}'; }\n");
        const QString servers =
            QStringLiteral("  server {\n    listen 127.0.0.1:%1;\n").arg(plainPort) + models
            + QStringLiteral("    location / { default_type application/json; return 200 '%1'; }\n  }\n")
                  .arg(QString::fromLatin1(plainBody))
            + QStringLiteral("  server {\n    listen 127.0.0.1:%1;\n").arg(streamPort) + models
            + QStringLiteral("    location / { default_type text/event-stream; return 200 '%1data: [DONE]\\n\\n'; }\n  }\n")
                  .arg(QString::fromLatin1(firstEvent).replace(QStringLiteral("\n"), QStringLiteral("\\n")));
        return startWith(folder, servers, streamPort);
    }

private:
    static QString proxyServer(const QString &name, quint16 port, quint16 enginePort)
    {
        return QStringLiteral("  upstream %1 { server 127.0.0.1:%2; keepalive %4; }\n"
                              "  server {\n    listen 127.0.0.1:%3;\n    location / {\n"
                              "      proxy_pass http://%1;\n      proxy_http_version 1.1;\n"
                              "      proxy_set_header Connection \"\";\n      proxy_buffering off;\n    }\n  }\n")
            .arg(name)
            .arg(enginePort)
            .arg(port)
            .arg(g_keepalive);
    }

    bool startWith(const QString &folder, const QString &servers, quint16 port)
    {
        const QString program = findProgram();
        if (program.isEmpty())
            return false;
        QDir().mkpath(folder);
        QFile config(folder + QStringLiteral("/nginx.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(QStringLiteral("worker_processes 1;\ndaemon off;\nmaster_process off;\npid nginx.pid;\n"
                                    "events { worker_connections 1024; }\n"
                                    "http {\n  access_log off;\n"
                                    "  client_body_temp_path body; proxy_temp_path proxy; fastcgi_temp_path fastcgi;\n"
                                    "  uwsgi_temp_path uwsgi; scgi_temp_path scgi;\n%1}\n")
                         .arg(servers)
                         .toUtf8());
        config.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, {QStringLiteral("-p"), folder + QLatin1Char('/'), QStringLiteral("-e"),
                                  folder + QStringLiteral("/error.log"), QStringLiteral("-c"),
                                  folder + QStringLiteral("/nginx.conf")});
        if (!m_process.waitForStarted(5000))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 5000 && m_process.state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            if (probe.waitForConnected(200))
                return true;
            QThread::msleep(20);
        }
        return false;
    }
public:
    ~Nginx()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }
    QString version()
    {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(findProgram(), {QStringLiteral("-v")});
        probe.waitForFinished(3000);
        return QString::fromUtf8(probe.readAll()).trimmed();
    }

private:
    static QString findProgram()
    {
        QString program = QStandardPaths::findExecutable(QStringLiteral("nginx"));
        if (program.isEmpty())
            program = QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")});
        return program;
    }
public:
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

}  // namespace

// The figures of one pass.
namespace {
// One wrk run against a proxy: its requests, rate and latency percentiles.
struct Load {
    qint64 requests = 0;
    double perSecond = 0;
    double p50 = 0, p99 = 0;  // ms
    qint64 errors = 0;
    double cpu = 0;           // the proxy's CPU ms per request
};

// A wrk latency figure ("412.00us", "1.20ms", "2.00s") in ms.
double wrkMs(const QByteArray &text)
{
    const QByteArray t = text.trimmed();
    if (t.endsWith("us"))
        return t.chopped(2).toDouble() / 1000.0;
    if (t.endsWith("ms"))
        return t.chopped(2).toDouble();
    if (t.endsWith('s'))
        return t.chopped(1).toDouble() * 1000.0;
    return t.toDouble();
}

// Posts the plain chat to `port` for `seconds` with wrk's kept connections
// (pinned to `cpu` when it is not negative), while `proxyPid`'s CPU time is read.
Load loadWithKeptClients(quint16 port, int seconds, int cpu, qint64 proxyPid, const QString &script)
{
    QProcess wrk;
    QStringList arguments = {QStringLiteral("-t2"), QStringLiteral("-c8"), QStringLiteral("-d%1s").arg(seconds),
                             QStringLiteral("--latency"), QStringLiteral("-s"), script,
                             QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(port)};
    if (cpu >= 0) {
        arguments.prepend(QStringLiteral("wrk"));
        arguments.prepend(QString::number(cpu));
        arguments.prepend(QStringLiteral("-c"));
        wrk.start(QStringLiteral("taskset"), arguments);
    } else {
        wrk.start(QStringLiteral("wrk"), arguments);
    }
    const double cpuBefore = cpuMs(proxyPid);
    wrk.waitForFinished((seconds + 30) * 1000);
    const double cpuAfter = cpuMs(proxyPid);
    Load load;
    bool inDistribution = false;
    for (const QByteArray &line : wrk.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (line.contains("Latency Distribution"))
            inDistribution = true;
        else if (inDistribution && words.size() == 2 && words[0] == "50%")
            load.p50 = wrkMs(words[1]);
        else if (inDistribution && words.size() == 2 && words[0] == "99%")
            load.p99 = wrkMs(words[1]);
        else if (line.contains("requests in"))
            load.requests = words.value(0).toLongLong();
        else if (line.startsWith("Requests/sec:"))
            load.perSecond = words.value(1).toDouble();
        else if (line.contains("Non-2xx or 3xx responses:"))
            load.errors += words.value(words.size() - 1).toLongLong();
        else if (line.contains("Socket errors:"))
            for (int i = 3; i < words.size(); i += 2)
                load.errors += words.value(i).toLongLong();
    }
    load.cpu = load.requests > 0 ? (cpuAfter - cpuBefore) / double(load.requests) : 0;
    return load;
}

struct Pass {
    Added plain[2];   // tessro, nginx
    Added stream[2];
    double cpu[2] = {0, 0};  // ms per request
    int failures = 0;
};
}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // bench_gateway [fast|keepalive] [rounds]: "fast" puts nginx with fixed
    // answers in place of the engine thread, so the engine's own cost is the
    // smallest; "keepalive" does so too, lets nginx keep 16 upstream
    // connections and measures three passes.
    int argument = 1;
    const QByteArray variant = argc > argument ? QByteArray(argv[argument]) : QByteArray();
    const bool clients = variant == "clients";
    const bool keepalive = variant == "keepalive" || clients;
    g_fast = variant == "fast" || keepalive;
    if (g_fast)
        ++argument;
    if (keepalive)
        g_keepalive = 16;
    const int rounds = argc > argument ? std::max(10, atoi(argv[argument])) : keepalive ? 3000 : 2000;
    const int passes = keepalive ? 3 : 1;
    const std::vector<int> cpus = allowedCpus();
    const bool place = cpus.size() == 3;
    if (place)
        pin(0, cpus[2]);

    QThread engineThread;
    Engine engine;
    engine.moveToThread(&engineThread);
    engine.server.moveToThread(&engineThread);
    engineThread.start();
    // The engine thread ends with main, on every way out.
    const std::shared_ptr<void> stopEngine(nullptr, [&engineThread, &engine](void *) {
        QMetaObject::invokeMethod(&engine, [&engine] { engine.server.close(); }, Qt::BlockingQueuedConnection);
        engineThread.quit();
        engineThread.wait();
    });
    QMetaObject::invokeMethod(&engine, [&engine] { engine.begin(); }, Qt::BlockingQueuedConnection);
    if (place)
        QMetaObject::invokeMethod(&engine, [cpu = cpus[1]] { pin(0, cpu); }, Qt::BlockingQueuedConnection);
    quint16 enginePort = engine.server.serverPort();
    quint16 streamEnginePort = enginePort;

    TestEnv env;
    Nginx fixedEngine;
    if (g_fast) {
        enginePort = freePort();
        streamEnginePort = freePort();
        if (!fixedEngine.startEngine(env.root() + QStringLiteral("/engine"), enginePort, streamEnginePort)) {
            std::fprintf(stderr, "the fast variant needs nginx as its engine\n");
            return 1;
        }
        if (place)
            pin(fixedEngine.pid(), cpus[1]);
    }
    const quint16 port = freePort();
    const auto base = [](quint16 p) { return "http://127.0.0.1:" + std::to_string(p); };
    json engines = json::array({{{"id", "fake"}, {"name", "Fake"}, {"kind", "lmStudio"}, {"baseURL", base(enginePort)}}});
    json roles = json::array({{{"id", "7A1C2A3B-0000-4000-8000-0000000000EE"}, {"name", "bench"}, {"occasion", "text"}, {"model", "m"}, {"engine", "fake"}}});
    if (g_fast) {
        engines.push_back({{"id", "fakestream"}, {"name", "Stream"}, {"kind", "lmStudio"}, {"baseURL", base(streamEnginePort)}});
        roles.push_back({{"id", "7A1C2A3B-0000-4000-8000-0000000000EF"}, {"name", "benchstream"}, {"occasion", "text"}, {"model", "m"}, {"engine", "fakestream"}});
    }
    env.seedSettings({{"server.port", port},
                      {"server.clients", TestEnv::jsonListValue(json::array({{{"id", "7A1C2A3B-0000-4000-8000-0000000000DD"}, {"name", "Bench"}, {"key", key.toStdString()}}}))},
                      {"engines", TestEnv::jsonListValue(engines)},
                      {"roles", TestEnv::jsonListValue(roles)},
                      {"roles.migrated.2", true},
                      {"roles.migrated.3", true},
                      {"log.content", false},
                      {"ui.openWindowAtLaunch", false}});
    TessroProcess tessro(env);
    if (!tessro.start(port)) {
        std::fprintf(stderr, "tessro did not start\n%s", tessro.output().constData());
        return 1;
    }
    Nginx nginx;
    const quint16 nginxPort = freePort();
    const quint16 nginxStreamPort = g_fast ? freePort() : nginxPort;
    const bool withNginx = g_fast ? nginx.start(env.root() + QStringLiteral("/nginx"), nginxPort, enginePort,
                                                nginxStreamPort, streamEnginePort)
                                  : nginx.start(env.root() + QStringLiteral("/nginx"), nginxPort, enginePort);
    if (!withNginx)
        std::fprintf(stderr, "nginx is not installed or did not start: measuring tessro alone\n");
    if (place) {
        pin(tessro.process().processId(), cpus[0]);
        if (withNginx)
            pin(nginx.pid(), cpus[0]);
        std::printf("placed: tessro and nginx (proxy) on CPU %d, engine on CPU %d, client on CPU %d\n", cpus[0],
                    cpus[1], cpus[2]);
    }

    // Warm-up: first connections, lazy initialisation.
    for (int i = 0; i < 50; ++i) {
        exchange(enginePort, chatRequest(false, false));
        exchange(port, chatRequest(false, true));
        if (withNginx)
            exchange(nginxPort, chatRequest(false, false));
    }

    if (clients) {
        // bench_gateway clients [seconds per run, default 10]: three passes, the
        // order of the two proxies swapped from pass to pass.
        const int seconds = argc > argument ? std::max(2, atoi(argv[argument])) : 10;
        if (!withNginx || QStandardPaths::findExecutable(QStringLiteral("wrk")).isEmpty()) {
            std::fprintf(stderr, "the clients variant needs nginx and wrk\n");
            return 1;
        }
        const QString script = env.root() + QStringLiteral("/chat.lua");
        QFile lua(script);
        const QByteArray body = R"({"model":"bench","messages":[{"role":"user","content":"hi"}]})";
        if (!lua.open(QIODevice::WriteOnly)
            || lua.write("wrk.method = \"POST\"\nwrk.body = '" + body + "'\n"
                         "wrk.headers[\"Content-Type\"] = \"application/json\"\n"
                         "wrk.headers[\"Authorization\"] = \"Bearer " + key + "\"\n") < 0)
            return 1;
        lua.close();
        const int clientCpu = place ? cpus[2] : -1;
        const qint64 tessroPid = tessro.process().processId();
        std::printf("Kept client connections (wrk -t2 -c8, %d s a run, plain chat; engine: nginx with fixed answers; "
                    "nginx keeps 16 upstream connections), %d cores, load average %s\n",
                    seconds, QThread::idealThreadCount(), loadAverage().constData());
        loadWithKeptClients(port, 2, clientCpu, tessroPid, script);  // warm-up
        loadWithKeptClients(nginxPort, 2, clientCpu, nginx.pid(), script);
        std::vector<double> ratios, t50, n50, t99, n99, tCpu, nCpu;
        for (int pass = 1; pass <= 3; ++pass) {
            Load runs[2];
            for (int k = 0; k < 2; ++k) {
                const int which = (pass + k) % 2;  // 0 tessro, 1 nginx
                runs[which] = which == 0 ? loadWithKeptClients(port, seconds, clientCpu, tessroPid, script)
                                         : loadWithKeptClients(nginxPort, seconds, clientCpu, nginx.pid(), script);
            }
            for (int which = 0; which < 2; ++which)
                std::printf("pass %d %-6s %8.0f req/s  p50 %.3f ms  p99 %.3f ms  CPU per request %.1f us  (%lld "
                            "requests, %lld errors)\n",
                            pass, which == 0 ? "tessro" : "nginx", runs[which].perSecond, runs[which].p50,
                            runs[which].p99, runs[which].cpu * 1000.0, runs[which].requests, runs[which].errors);
            ratios.push_back(runs[1].cpu > 0 ? runs[0].cpu / runs[1].cpu : 0);
            t50.push_back(runs[0].p50);
            n50.push_back(runs[1].p50);
            t99.push_back(runs[0].p99);
            n99.push_back(runs[1].p99);
            tCpu.push_back(runs[0].cpu);
            nCpu.push_back(runs[1].cpu);
        }
        std::printf("median of 3 passes: CPU per request tessro %.1f us, nginx %.1f us: %.2f x; p50 %.3f / %.3f ms "
                    "(%.1f x), p99 %.3f / %.3f ms (%.1f x)\n",
                    percentile(tCpu, 0.5) * 1000.0, percentile(nCpu, 0.5) * 1000.0, percentile(ratios, 0.5),
                    percentile(t50, 0.5), percentile(n50, 0.5), percentile(t50, 0.5) / percentile(n50, 0.5),
                    percentile(t99, 0.5), percentile(n99, 0.5), percentile(t99, 0.5) / percentile(n99, 0.5));
        std::printf("anchor: %s\n", qPrintable(nginx.version()));
        tessro.terminate();
        return 0;
    }

    // Per round: the engine direct, tessro, nginx; plain, then streamed. The
    // order rotates, so drift and caching hit all of them alike.
    enum Way { direct, viaTessro, viaNginx };
    const auto runPass = [&](int number) {
        std::vector<double> plain[3], stream[3];
        Pass pass;
        const double tessroCpuBefore = cpuMs(tessro.process().processId());
        const double nginxCpuBefore = withNginx ? cpuMs(nginx.pid()) : 0;
        for (int i = 0; i < rounds; ++i) {
            const int ways = withNginx ? 3 : 2;
            Timing plainTiming[3], streamTiming[3];
            bool failed = false;
            for (int k = 0; k < ways; ++k) {
                const int way = (i + k) % ways;
                const quint16 target = way == direct ? enginePort : way == viaTessro ? port : nginxPort;
                plainTiming[way] = exchange(target, chatRequest(false, way == viaTessro));
                failed |= plainTiming[way].total < 0;
            }
            for (int k = 0; k < ways; ++k) {
                const int way = (i + k) % ways;
                const quint16 target = way == direct ? streamEnginePort : way == viaTessro ? port : nginxStreamPort;
                streamTiming[way] = exchange(target, chatRequest(true, way == viaTessro));
                failed |= streamTiming[way].firstByte < 0;
            }
            if (failed) {
                ++pass.failures;
                continue;
            }
            for (int way = 0; way < ways; ++way) {
                plain[way].push_back(plainTiming[way].total);
                stream[way].push_back(streamTiming[way].firstByte);
            }
        }
        // Each side served one plain and one streamed request per round.
        pass.cpu[0] = (cpuMs(tessro.process().processId()) - tessroCpuBefore) / (2.0 * rounds);
        pass.cpu[1] = withNginx ? (cpuMs(nginx.pid()) - nginxCpuBefore) / (2.0 * rounds) : 0;
        if (passes > 1)
            std::printf("pass %d:\n", number);
        pass.plain[0] = report("plain answer, complete", "tessro", plain[direct], plain[viaTessro]);
        if (withNginx)
            pass.plain[1] = report("plain answer, complete", "nginx", plain[direct], plain[viaNginx]);
        pass.stream[0] = report("stream, first data byte", "tessro", stream[direct], stream[viaTessro]);
        if (withNginx)
            pass.stream[1] = report("stream, first data byte", "nginx", stream[direct], stream[viaNginx]);
        if (withNginx)
            std::printf("CPU per request (user and system): tessro %.3f ms, nginx %.3f ms\n", pass.cpu[0], pass.cpu[1]);
        return pass;
    };
    std::printf("Gateway latency%s, %d rounds x %d passes, fresh connection per request, %d cores, load average %s\n",
                keepalive ? " (engine: nginx with fixed answers; nginx keeps 16 upstream connections)"
                : g_fast  ? " (engine: nginx with fixed answers)"
                          : "",
                rounds, passes, QThread::idealThreadCount(), loadAverage().constData());
    std::vector<Pass> done;
    int failures = 0;
    for (int number = 1; number <= passes; ++number) {
        done.push_back(runPass(number));
        failures += done.back().failures;
    }
    // The median of the passes, figure by figure.
    const auto median = [&](auto figure) {
        std::vector<double> values;
        for (const Pass &pass : done)
            values.push_back(figure(pass));
        return percentile(values, 0.5);
    };
    if (passes > 1)
        std::printf("median of %d passes (%d rounds failed):\n", passes, failures);
    else
        std::printf("(%d rounds failed)\n", failures);
    const double plainT = median([](const Pass &p) { return p.plain[0].p50; });
    const double plainT99 = median([](const Pass &p) { return p.plain[0].p99; });
    const double streamT = median([](const Pass &p) { return p.stream[0].p50; });
    const double streamT99 = median([](const Pass &p) { return p.stream[0].p99; });
    std::printf("tessro added: plain p50 %.3f ms, p99 %.3f ms; stream first byte p50 %.3f ms, p99 %.3f ms\n", plainT,
                plainT99, streamT, streamT99);
    if (withNginx) {
        const double plainN = median([](const Pass &p) { return p.plain[1].p50; });
        const double plainN99 = median([](const Pass &p) { return p.plain[1].p99; });
        const double streamN = median([](const Pass &p) { return p.stream[1].p50; });
        const double streamN99 = median([](const Pass &p) { return p.stream[1].p99; });
        std::printf("nginx added:  plain p50 %.3f ms, p99 %.3f ms; stream first byte p50 %.3f ms, p99 %.3f ms\n",
                    plainN, plainN99, streamN, streamN99);
        std::printf("anchor: %s\n", qPrintable(nginx.version()));
        std::printf("CPU per request (user and system): tessro %.3f ms, nginx %.3f ms\n",
                    median([](const Pass &p) { return p.cpu[0]; }), median([](const Pass &p) { return p.cpu[1]; }));
        std::printf("tessro / nginx added p50: plain %.1f x, stream %.1f x; added p99: plain %.1f x, stream %.1f x\n",
                    plainT / plainN, streamT / streamN, plainT99 / plainN99, streamT99 / streamN99);
    }
    tessro.terminate();
    return failures == rounds * passes ? 1 : 0;
}
