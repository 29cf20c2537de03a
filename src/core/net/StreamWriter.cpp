#include "core/net/StreamWriter.h"

#include "core/net/HttpConnection.h"

namespace {

// Waits, on the writer's thread, for one send made on the server thread.
struct SendAwaiter {
    QObject *context;
    std::shared_ptr<ConnectionLink> link;
    QByteArray bytes;
    bool result = false;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        auto done = std::make_shared<SendCompletion>(context, waiter, &result);
        if (link)
            link->post([bytes = std::move(bytes), done](HttpConnection &connection) {
                connection.sendTracked(bytes, done);
            });
        // When the connection is gone, `done` is dropped here or with the
        // discarded event and resumes the waiter with false.
    }
    bool await_resume() const noexcept { return result; }
};

} // namespace

StreamWriter::StreamWriter(QObject *parent) : QObject(parent) {}

StreamWriter::~StreamWriter()
{
    if (m_link)
        m_link->detachWriter(this);
}

QCoro::Task<bool> StreamWriter::write(QByteArray bytes)
{
    if (m_closed.load())
        co_return false;
    if (bytes.isEmpty())
        co_return true;
    QByteArray chunk = QByteArray::number(bytes.size(), 16);
    chunk.reserve(chunk.size() + bytes.size() + 4);
    chunk += "\r\n";
    chunk += bytes;
    chunk += "\r\n";
    co_return co_await send(std::move(chunk));
}

QCoro::Task<bool> StreamWriter::send(QByteArray bytes)
{
    if (m_closed.load())
        co_return false;
    const bool ok = co_await transmit(std::move(bytes));
    if (!ok)
        markGone();
    co_return ok;
}

QCoro::Task<bool> StreamWriter::transmit(QByteArray bytes)
{
    // A named awaiter: g++ 12 mishandles aggregate temporaries in co_await.
    SendAwaiter awaiter{this, m_link, std::move(bytes)};
    const bool ok = co_await awaiter;
    co_return ok;
}

void StreamWriter::markGone()
{
    m_closed = true;
    if (m_goneReported)
        return;
    m_goneReported = true;
    Q_EMIT closed();
}
