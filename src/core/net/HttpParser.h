#pragma once

#include "core/net/HttpRequest.h"
#include "core/net/HttpResponse.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

// Reads one HTTP/1.1 request from the bytes of a connection as they arrive.
// It remembers how far it got: each byte is examined once, so a large body
// costs linear time. The head ends at the first empty line; the body is read
// by "Transfer-Encoding: chunked" (which wins) or Content-Length. Bytes after
// the request are ignored.
class HttpParser {
public:
    enum class Result {
        Incomplete,  // more bytes are needed
        Complete,    // takeRequest() holds the request
        Bad,         // malformed head or framing: answer 400 with errorMessage()
        TooLarge,    // more than the limit: answer 413
        HeadTooLarge, // head beyond maxHeadBytes or maxHeaderLines: answer 431
        Refused,     // the head check answered: send takeRefusal(), read no body
    };

    // A head is at most this many bytes and header lines.
    static constexpr qsizetype maxHeadBytes = 64 * 1024;
    static constexpr int maxHeaderLines = 100;
    // A chunk's size line, extensions included, is at most this long.
    static constexpr qsizetype maxChunkLineBytes = 4096;

    // The most body bytes a request may carry, decided from its head (method,
    // path, headers) before any body byte is read; below 0: no limit of its own.
    using BodyLimit = std::function<qint64(const HttpRequest &head)>;

    // An answer for a request from its head alone (a missing key), before
    // any body byte is taken; nullopt: read on. It may note what it learned
    // in the head's `headNote` (its body limit counts like bodyLimit's).
    using HeadCheck = std::function<std::optional<HttpResponse>(HttpRequest &head)>;

    explicit HttpParser(qint64 maxBytes, BodyLimit bodyLimit = {}, HeadCheck headCheck = {});
    // The same with the two kept by the caller for the parser's life (a
    // server's, shared by its connections without a copy each); null for none.
    HttpParser(qint64 maxBytes, const BodyLimit *bodyLimit, const HeadCheck *headCheck);
    // The peer's name, set on the request before the head check sees it.
    void setClient(const QString &client) { m_request.client = client; }

    // Adds received bytes and parses as far as they go. Once the result is
    // no longer Incomplete, further bytes are ignored.
    Result feed(QByteArrayView bytes);
    Result result() const { return m_result; }

    // True once the head is complete while the body is not.
    bool awaitingBody() const { return m_state != State::Head && m_result == Result::Incomplete; }
    // True when the head asks for "100-continue".
    bool expectsContinue() const { return m_expectContinue; }

    // While a body of known length is read and nothing else is buffered:
    // room for up to `max` body bytes, to be received straight into the body
    // (no copy on the way); nullptr otherwise. Follow with bodyReceived().
    char *bodyWindow(qint64 max, qint64 *room);
    // How many bytes of the last window arrived.
    Result bodyReceived(qint64 count);
    // True when bytes followed the complete request (they are ignored).
    bool hadTrailingBytes() const { return m_trailing; }

    // The request's head (method, path, headers) once it is complete, while
    // its body is still read.
    const HttpRequest &head() const { return m_request; }
    // The complete request (client left empty); valid after Complete.
    HttpRequest takeRequest() { return std::move(m_request); }
    // The head check's answer; valid after Refused.
    HttpResponse takeRefusal() { return std::move(m_refusal); }
    // Text of the 400 answer; valid after Bad.
    QString errorMessage() const { return m_error; }

    // Text of the 400 answer for a malformed length or chunk framing.
    static QString badLengthMessage();
    // Text of the 413 answer.
    static QString tooLargeMessage();
    // Text of the 431 answer.
    static QString headTooLargeMessage();

    // Body bytes held so far (while the body is read).
    qint64 bodyBytes() const { return m_request.body.size(); }
    // The body length the head announced (Content-Length), or -1 (chunked or none yet).
    qint64 announcedBody() const { return m_announced; }

    struct LengthField {
        bool present = false;  // a "Content-Length" line exists
        bool valid = false;    // its value is a decimal integer in range (in every line)
        qint64 value = 0;
    };
    // Reads a head in one pass: the request line and the headers into
    // `request` (bytes read as UTF-8), the Content-Length into `length`.
    // Returns why the head breaks the rules of HTTP/1.1 (folded lines, a blank
    // before a colon, a name that is no token, no or several Host lines,
    // Content-Length lines of different values, Transfer-Encoding beside
    // Content-Length or not ending in chunked) as the 400 text; empty when it
    // keeps them.
    static QString readHead(QByteArrayView head, HttpRequest &request, LengthField &length);
    // Removes blanks, tabs and other horizontal space at both ends, never line breaks.
    static QString trimmed(const QString &text);

private:
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkEnd, Done };

    // What a step of feed() leaves: go on, wait for more bytes, or the result is set.
    enum class Step { Next, Wait, Done };

    Result finish(Result result);
    Step done(Result result);
    // The steps of feed(), one per state: the head's lines, the head's fields
    // and the body's framing, body or chunk bytes, a chunk's end, a chunk's size line.
    Step scanHead();
    Step takeHead(qsizetype end, qsizetype bodyStart);
    Step frameBody(const LengthField &length);
    Step endHeadLine(qsizetype lf);
    Step takeBodyBytes();
    Step skipChunkEnd();
    Step readChunkSize();
    bool parseChunkSize(qsizetype lineEnd);
    Step bad(const QString &message);

    const BodyLimit &bodyLimit() const { return m_bodyLimitOf ? *m_bodyLimitOf : m_bodyLimit; }
    const HeadCheck &headCheck() const { return m_headCheckOf ? *m_headCheckOf : m_headCheck; }

    qint64 m_max;
    BodyLimit m_bodyLimit;  // owned, unless the caller's is named below
    HeadCheck m_headCheck;
    const BodyLimit *m_bodyLimitOf = nullptr;
    const HeadCheck *m_headCheckOf = nullptr;
    State m_state = State::Head;
    Result m_result = Result::Incomplete;
    QByteArray m_buffer;      // received bytes not yet consumed
    qsizetype m_pos = 0;      // first unconsumed byte of m_buffer
    qsizetype m_scanFrom = 0; // where the search for the next line end resumes
    qint64 m_consumed = 0;    // request bytes consumed so far (head, framing, body)
    qint64 m_remaining = 0;   // body or chunk bytes still wanted
    qint64 m_announced = -1;
    qsizetype m_lineStart = 0; // start of the head line being scanned
    int m_headLines = 0;       // head lines ended so far
    bool m_expectContinue = false;
    bool m_trailing = false;
    bool m_checkedInFeed = false;  // the head check ran on the bytes of the current feed()
    qint64 m_windowStart = 0;  // body size before the last window
    HttpRequest m_request;
    HttpResponse m_refusal;
    QString m_error;
};
