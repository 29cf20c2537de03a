#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Reads one HTTP/1.1 answer: status line and headers, then the body by
// Content-Length, chunked transfer coding, or until the connection closes.
// Received bytes are parsed where they lie; only a piece cut off at the end of
// a read (part of a head or of a chunk's size line) waits in a buffer, and the
// head is kept as one array whose lines are looked up when asked for.
class EngineHttpParser {
public:
    explicit EngineHttpParser(bool headRequest = false) : m_headRequest(headRequest) {}

    // Adds received bytes; decoded body bytes collect for takeBody().
    void feed(QByteArrayView bytes);
    // The engine closed the connection: ends a close-delimited body, fails an
    // unfinished one.
    void finishInput();

    bool headComplete() const { return m_state != State::Head && m_status > 0; }
    bool done() const { return m_state == State::Done; }
    bool failed() const { return m_state == State::Failed; }
    QString errorText() const { return m_error; }
    int status() const { return m_status; }
    QByteArray header(const QByteArray &name) const;  // case-insensitive; the first of that name
    qint64 bodyAvailable() const { return m_body.size(); }
    QByteArray takeBody();
    // The answer is complete and the connection may carry another request.
    bool reusable() const;

private:
    enum class State { Head, Body, Done, Failed };
    enum class Framing { Length, Chunked, Close };
    enum class Chunk { Size, Data, DataEnd, Trailer };

    // Each takes bytes from `pos` and returns how far it got.
    qsizetype parse(QByteArrayView data);
    qsizetype parseHead(QByteArrayView data, qsizetype pos);
    qsizetype parseChunked(QByteArrayView data, qsizetype pos);
    void fail(const QString &text);
    void complete(QByteArrayView data, qsizetype pos);
    QByteArrayView headerView(QByteArrayView name) const;

    bool m_headRequest;
    State m_state = State::Head;
    Framing m_framing = Framing::Close;
    Chunk m_chunk = Chunk::Size;
    qint64 m_remaining = 0;
    int m_status = 0;
    bool m_http11 = false;
    bool m_extraBytes = false;
    QByteArray m_head;   // the header lines of the answer (not the status line)
    QByteArray m_input;  // received bytes not parsed yet: an incomplete piece
    QByteArray m_body;
    QString m_error;
};
