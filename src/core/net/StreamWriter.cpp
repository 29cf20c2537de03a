/*
 * Writes a streamed answer to its HttpConnection. write() frames the bytes as an HTTP chunk when
 * chunked, and send() passes bytes through transmit(). A failed send closes the writer and emits
 * closed() once. SendAwaiter finishes at once when the socket takes the bytes, or parks the
 * coroutine with the connection until there is room.
 */
#include "core/net/StreamWriter.h"

#include "core/net/HttpConnection.h"

namespace {

// Completes without suspending when the system takes the bytes at once;
// otherwise the connection resumes it when they are out (or it is gone).
struct SendAwaiter {
    HttpConnection *connection;
    const QByteArray &bytes;
    bool result = false;

    bool await_ready()
    {
        // Tries the send at once. Done and Failed skip suspension; Pending suspends, and the
        // connection fills in result later.
        switch (connection->sendPart(bytes)) {
        case HttpConnection::Sent::Done:
            result = true;
            return true;
        case HttpConnection::Sent::Failed:
            result = false;
            return true;
        case HttpConnection::Sent::Pending:
            break;
        }
        return false;
    }
    // The connection resumes the waiter and writes the outcome into result, which lives in the
    // awaiter held across the suspension.
    void await_suspend(std::coroutine_handle<> waiter) { connection->waitForRoom(waiter, &result); }
    bool await_resume() const noexcept { return result; }
};

} // namespace

StreamWriter::StreamWriter(QObject *parent) : QObject(parent) {}

StreamWriter::~StreamWriter()
{
    // Unhooks from the connection so it never reaches a deleted writer.
    if (m_connection)
        m_connection->setWriter(nullptr);
}

QCoro::Task<bool> StreamWriter::write(QByteArray bytes)
{
    if (m_closed)
        co_return false;
    if (bytes.isEmpty())
        co_return true;
    if (!m_chunked)
        co_return co_await send(std::move(bytes));
    // Chunk framing is hex size, CRLF, data, CRLF; 10 bytes give "a\r\n" + data + "\r\n". The 4
    // reserved bytes are the two CRLFs.
    QByteArray chunk = QByteArray::number(bytes.size(), 16);
    chunk.reserve(chunk.size() + bytes.size() + 4);
    chunk += "\r\n";
    chunk += bytes;
    chunk += "\r\n";
    co_return co_await send(std::move(chunk));
}

QCoro::Task<bool> StreamWriter::send(QByteArray bytes)
{
    if (m_closed)
        co_return false;
    const bool ok = co_await transmit(std::move(bytes));
    if (!ok)
        markGone();
    co_return ok;
}

QCoro::Task<bool> StreamWriter::transmit(QByteArray bytes)
{
    // A local shared_ptr holds the connection, so it stays alive across the await even if the
    // writer lets go of it.
    const std::shared_ptr<HttpConnection> connection = m_connection;
    if (!connection)
        co_return false;
    // A named awaiter: see "Named awaits" in docs/decisions/runtime.md.
    SendAwaiter awaiter{connection.get(), bytes};
    const bool ok = co_await awaiter;
    co_return ok;
}

void StreamWriter::markGone()
{
    m_closed = true;
    // closed() is emitted at most once, even when the writer is marked gone again.
    if (m_goneReported)
        return;
    m_goneReported = true;
    Q_EMIT closed();
}
