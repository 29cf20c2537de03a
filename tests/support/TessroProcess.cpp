/*
 * Runs the real binary as a child process and speaks raw HTTP/1.1 to it over loopback. start
 * launches it with merged output and polls the port until a connection succeeds. terminate sends
 * SIGTERM and waits, and the destructor falls back to SIGKILL. httpRequest builds a closing
 * request, httpRaw sends it and reads until the server closes, and parseHttpAnswer skips 1xx
 * heads, splits headers and decodes chunked bodies. clientThreads gives blocking clients a pool of
 * their own.
 */
#include "TessroProcess.h"

#include <algorithm>

#include <QThreadPool>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <csignal>
#include <nlohmann/json.hpp>

TessroProcess::TessroProcess(const TestEnv &env, QStringList arguments)
    : m_env(env), m_arguments(std::move(arguments))
{
}

TessroProcess::~TessroProcess()
{
    // A running binary gets the full default terminate deadline before SIGKILL. The wait after the
    // kill reaps it.
    if (m_process.state() != QProcess::NotRunning && !terminate()) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QString TessroProcess::binaryPath() { return qEnvironmentVariable("TESSRO_BINARY"); }

bool TessroProcess::start(quint16 port, int timeoutMs)
{
    // An environment given to setEnvironment takes the place of the test folders' environment.
    m_process.setProcessEnvironment(m_environment.value_or(m_env.environment()));
    // Merged channels let output() return standard output and standard error together.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(binaryPath(), m_arguments);
    if (!m_process.waitForStarted(timeoutMs))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        // A binary that has already exited cannot start listening, so the loop stops at once
        // instead of waiting out the deadline.
        if (m_process.state() == QProcess::NotRunning)
            return false;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        // Each try waits up to 200 ms for the connection, followed by a 50 ms pause.
        if (socket.waitForConnected(200)) {
            socket.abort();
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

bool TessroProcess::terminate(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    // Only the wait is bounded. A binary that does not end in time leaves this false and still
    // running.
    return m_process.waitForFinished(timeoutMs);
}

QByteArray TessroProcess::output()
{
    // Accumulates, because readAll drains the process buffer. Each call returns everything printed
    // since start.
    m_output += m_process.readAll();
    return m_output;
}

QByteArray HttpExchange::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

static QByteArray dechunk(const QByteArray &data)
{
    QByteArray out;
    qsizetype pos = 0;
    while (pos < data.size()) {
        const qsizetype eol = data.indexOf("\r\n", pos);
        if (eol < 0)
            break;
        bool ok = false;
        // Chunk extensions after ';' are dropped and the size is read as hex: "1a;x=y" gives 26.
        const qint64 size = data.mid(pos, eol - pos).split(';').first().trimmed().toLongLong(&ok, 16);
        // A zero-size chunk ends the body, and any trailers after it are not read. A size line
        // that cannot be parsed keeps what was decoded so far.
        if (!ok || size <= 0)
            break;
        out += data.mid(eol + 2, size);
        // Skips the chunk data and its CRLF. Data cut short puts pos past the end, which ends the
        // loop.
        pos = eol + 2 + size + 2;
    }
    return out;
}

HttpExchange parseHttpAnswer(const QByteArray &raw)
{
    HttpExchange ex;
    ex.raw = raw;
    qsizetype start = 0;
    // Skip interim 1xx answers.
    for (;;) {
        const qsizetype end = raw.indexOf("\r\n\r\n", start);
        // A head that never completed leaves status 0.
        if (end < 0)
            return ex;
        const QByteArray head = raw.mid(start, end - start);
        const QList<QByteArray> lines = head.split('\n');
        ex.statusLine = lines.value(0).trimmed();
        // The second space-separated word: "HTTP/1.1 404 Not Found" gives 404.
        ex.status = ex.statusLine.split(' ').value(1).toInt();
        // For example, a "100 Continue" head is skipped, and the next head is parsed from just
        // after its blank line.
        if (ex.status >= 100 && ex.status < 200) {
            start = end + 4;
            continue;
        }
        ex.headers.clear();
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                ex.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        const QByteArray rest = raw.mid(end + 4);
        // The header name match is case-insensitive; the value is lowercased and must then be
        // exactly "chunked".
        if (ex.header("Transfer-Encoding").toLower() == "chunked")
            ex.body = dechunk(rest);
        else
            ex.body = rest;
        return ex;
    }
}

HttpExchange httpRaw(quint16 port, const QByteArray &request, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(timeoutMs))
        return {};
    socket.write(request);
    socket.flush();
    QByteArray received;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        // Reads in 100 ms slices so the deadline is checked. Once the peer closes, the last
        // buffered bytes are read before parsing.
        if (socket.waitForReadyRead(100))
            received += socket.readAll();
        if (socket.state() != QAbstractSocket::ConnectedState) {
            received += socket.readAll();
            break;
        }
    }
    return parseHttpAnswer(received);
}

QThreadPool *clientThreads()
{
    // Created once on first use and never deleted in this code, so it is shared by every caller in
    // the process.
    static QThreadPool *pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(32);
        return threads;
    }();
    return pool;
}

HttpExchange httpRequest(quint16 port, const QByteArray &method, const QByteArray &path,
                         const QByteArray &body, const QList<QPair<QByteArray, QByteArray>> &headers,
                         int timeoutMs)
{
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\n";
    // One Host line: the caller's when it gives one.
    if (std::none_of(headers.begin(), headers.end(), [](const auto &h) { return h.first.toLower() == "host"; }))
        request += "Host: 127.0.0.1\r\n";
    for (const auto &h : headers)
        request += h.first + ": " + h.second + "\r\n";
    // POST always gets a Content-Length, 0 for an empty body. Other methods get one only when they
    // carry a body.
    if (!body.isEmpty() || method == "POST")
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // Connection: close makes the server end the connection, and httpRaw relies on that close to
    // know the answer is complete.
    request += "Connection: close\r\n\r\n" + body;
    return httpRaw(port, request, timeoutMs);
}

QString errorMessageOf(const HttpExchange &answer)
{
    // Parses without throwing. A body that is not JSON yields a discarded value, which is not an
    // object, so the raw answer is returned.
    const nlohmann::ordered_json body = nlohmann::ordered_json::parse(answer.body.toStdString(), nullptr, false);
    if (!body.is_object() || !body.contains("error") || !body["error"].is_object())
        return QString::fromUtf8(answer.raw.left(400));
    // An error object without a message gives an empty string.
    return QString::fromStdString(body["error"].value("message", ""));
}
