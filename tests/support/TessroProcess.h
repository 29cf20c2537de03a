#pragma once

#include "TestEnv.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <optional>

// The real tessro binary, started for a black-box test with the test's
// isolated folders. Stopped (SIGTERM, then SIGKILL) when destroyed.
class TessroProcess {
public:
    explicit TessroProcess(const TestEnv &env, QStringList arguments = {});
    ~TessroProcess();

    // The environment to start with in place of the test folders' own.
    void setEnvironment(const QProcessEnvironment &environment) { m_environment = environment; }
    // Starts the binary and waits until `port` accepts connections (false at
    // once when it ends first). The deadline bounds only a binary that never
    // listens: a start on a small machine busy with builds and other tests'
    // binaries and displays can take many times what it takes alone.
    bool start(quint16 port, int timeoutMs = 120000);
    // Sends SIGTERM and waits for the exit; true when it exited in time (the
    // deadline, as the start's, bounds only a binary that does not end).
    bool terminate(int timeoutMs = 60000);

    QProcess &process() { return m_process; }
    QByteArray output();  // everything it printed so far

    static QString binaryPath();

private:
    const TestEnv &m_env;
    QStringList m_arguments;
    QProcess m_process;
    QByteArray m_output;
    std::optional<QProcessEnvironment> m_environment;
};

// A plain HTTP/1.1 exchange over a fresh connection, read until the server
// closes it (every Tessro answer closes its connection).
class QThreadPool;

struct HttpExchange {
    int status = 0;
    QByteArray statusLine;
    QList<QPair<QByteArray, QByteArray>> headers;  // as received, in order
    QByteArray body;                               // de-chunked when chunked
    QByteArray raw;                                // everything received

    QByteArray header(const QByteArray &name) const;  // case-insensitive, first match
};

// Sends raw bytes and reads the whole answer; status 0 when nothing came back.
HttpExchange httpRaw(quint16 port, const QByteArray &request, int timeoutMs = 10000);
// Builds a request with Host (127.0.0.1 unless `headers` name one), Content-Length and
// "Connection: close".
HttpExchange httpRequest(quint16 port, const QByteArray &method, const QByteArray &path,
                         const QByteArray &body = {},
                         const QList<QPair<QByteArray, QByteArray>> &headers = {},
                         int timeoutMs = 10000);
// The message of an error answer ({"error":{"message":…}}); else the first
// 400 bytes of the answer as received.
QString errorMessageOf(const HttpExchange &answer);
// Threads for test clients that block while they wait for an answer: a pool
// of their own, so that Tessro's short tasks on the shared pool never wait
// behind them (on a two-core machine the shared pool has two threads).
QThreadPool *clientThreads();
// Splits a received answer into its parts (used by httpRaw).
HttpExchange parseHttpAnswer(const QByteArray &raw);
