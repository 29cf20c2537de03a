/*
 * Parses one HTTP/1.x answer from bytes fed in any pieces. Interim 1xx heads are passed over and
 * the final head is kept, without its status line. The framing is then chosen (chunked,
 * Content-Length, or until close), and body bytes gather in m_body until takeBody hands them out.
 * The state moves from Head to Body to Done, or to Failed with a text. finishInput settles the end
 * of input, and reusable says whether the connection may carry another request.
 */
#include "core/net/EngineHttpParser.h"

namespace {

// Calls `visit(name, value)` for each header line of `head`, trimmed, until it returns true.
template<typename Visit>
void forEachHeader(QByteArrayView head, Visit visit)
{
    // Lines are split on '\n' and trimmed, which also drops the '\r'. A line without a colon, or
    // one starting with it, is skipped.
    qsizetype start = 0;
    while (start < head.size()) {
        qsizetype end = head.indexOf('\n', start);
        if (end < 0)
            end = head.size();
        const QByteArrayView line = head.sliced(start, end - start).trimmed();
        start = end + 1;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        if (visit(line.first(colon).trimmed(), line.sliced(colon + 1).trimmed()))
            return;
    }
}

// Substring match: "gzip, chunked" contains "chunked". An empty text, such as a missing header,
// never matches.
bool containsNoCase(QByteArrayView text, QByteArrayView word)
{
    for (qsizetype i = 0; i + word.size() <= text.size(); ++i)
        if (text.sliced(i, word.size()).compare(word, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

}  // namespace

// The first header with that name wins. A missing header gives an empty view, which parseHead
// treats as absent. The view points into m_head.
QByteArrayView EngineHttpParser::headerView(QByteArrayView name) const
{
    QByteArrayView found;
    forEachHeader(m_head, [&](QByteArrayView key, QByteArrayView value) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            return false;
        found = value;
        return true;
    });
    return found;
}

QByteArray EngineHttpParser::header(const QByteArray &name) const { return headerView(name).toByteArray(); }

// Swapping hands each body byte out once and leaves m_body empty for the next read.
QByteArray EngineHttpParser::takeBody()
{
    QByteArray out;
    out.swap(m_body);
    return out;
}

void EngineHttpParser::fail(const QString &text)
{
    m_state = State::Failed;
    m_error = text;
}

// The answer ends at `pos`: anything after it is a byte nobody asked for.
void EngineHttpParser::complete(QByteArrayView data, qsizetype pos)
{
    m_state = State::Done;
    // A byte after the answer's end makes reusable refuse the connection.
    m_extraBytes = pos < data.size();
}

void EngineHttpParser::feed(QByteArrayView bytes)
{
    // Bytes after the answer ended or failed are ignored.
    if (m_state == State::Done || m_state == State::Failed)
        return;
    // Example: a 100-byte read with a 60-byte head and Content-Length 40 is parsed in place and
    // nothing is copied. Only an unparsed tail, such as half a head, is kept in m_input.
    if (m_input.isEmpty()) {
        // The common case: the read holds whole pieces, parsed where they lie.
        const qsizetype used = parse(bytes);
        if (m_state != State::Done && m_state != State::Failed)
            m_input.append(bytes.sliced(used));
        return;
    }
    // With a tail kept, the new bytes join it and the used prefix is dropped afterwards.
    m_input.append(bytes);
    const qsizetype used = parse(m_input);
    if (m_state == State::Done || m_state == State::Failed)
        m_input.clear();
    else
        m_input.remove(0, used);
}

qsizetype EngineHttpParser::parse(QByteArrayView data)
{
    qsizetype pos = 0;
    if (m_state == State::Head)
        pos = parseHead(data, pos);
    if (m_state != State::Body)
        return pos;
    switch (m_framing) {
    case Framing::Close:
        // A close-framed body takes everything; it ends only in finishInput.
        m_body.append(data.sliced(pos));
        return data.size();
    case Framing::Length: {
        // Example: with 1000 remaining and 300 bytes after the head, 300 are taken and 700 remain
        // for later reads.
        const qint64 take = std::min<qint64>(m_remaining, data.size() - pos);
        m_body.append(data.sliced(pos, take));
        pos += take;
        m_remaining -= take;
        if (m_remaining == 0)
            complete(data, pos);
        return pos;
    }
    case Framing::Chunked:
        return parseChunked(data, pos);
    }
    return pos;
}

// Reads heads from `pos` until the final one (interim answers are passed over);
// the body follows when the state is Body.
qsizetype EngineHttpParser::parseHead(QByteArrayView data, qsizetype pos)
{
    for (;;) {
        const qsizetype end = data.indexOf("\r\n\r\n", pos);
        if (end < 0) {
            // More than 64 KiB without a blank line fails instead of buffering without end.
            if (data.size() - pos > 64 * 1024)
                fail(QStringLiteral("Antwortkopf zu groß"));
            return pos;
        }
        const QByteArrayView head = data.sliced(pos, end - pos);
        const qsizetype lineEnd = head.indexOf('\n');
        const QByteArrayView statusLine = (lineEnd < 0 ? head : head.first(lineEnd)).trimmed();
        bool ok = false;
        int status = 0;
        // From "HTTP/1.1 200 OK" the code between the first two spaces, "200", is taken.
        if (const qsizetype space = statusLine.indexOf(' '); space >= 0 && statusLine.startsWith("HTTP/1.")) {
            QByteArrayView code = statusLine.sliced(space + 1);
            if (const qsizetype next = code.indexOf(' '); next >= 0)
                code = code.first(next);
            status = code.toInt(&ok);
        }
        pos = end + 4;
        if (!ok || status < 100 || status > 999) {
            fail(QStringLiteral("Keine gültige HTTP-Antwort"));
            return pos;
        }
        // 101 is kept as final; it then rules out reuse.
        if (status >= 100 && status < 200 && status != 101)
            continue;  // an interim answer: the real one follows
        m_status = status;
        m_http11 = statusLine.startsWith("HTTP/1.1");
        m_head = lineEnd < 0 ? QByteArray() : head.sliced(lineEnd + 1).toByteArray();
        break;
    }
    // These answers carry no body whatever their headers say.
    if (m_headRequest || m_status == 204 || m_status == 304) {
        complete(data, pos);
        return pos;
    }
    const QByteArrayView length = headerView("Content-Length");
    // Chunked framing wins over a Content-Length that is also present.
    if (containsNoCase(headerView("Transfer-Encoding"), "chunked")) {
        m_framing = Framing::Chunked;
    } else if (!length.isEmpty()) {
        bool ok = false;
        // A value such as "12, 12" does not parse and fails.
        m_remaining = length.toLongLong(&ok);
        if (!ok || m_remaining < 0) {
            fail(QStringLiteral("Ungültige Content-Length"));
            return pos;
        }
        m_framing = Framing::Length;
        if (m_remaining == 0) {
            complete(data, pos);
            return pos;
        }
    } else {
        m_framing = Framing::Close;
    }
    m_state = State::Body;
    return pos;
}

qsizetype EngineHttpParser::parseChunked(QByteArrayView data, qsizetype pos)
{
    for (;;) {
        switch (m_chunk) {
        case Chunk::Size: {
            const qsizetype end = data.indexOf("\r\n", pos);
            if (end < 0) {
                // A size line longer than 4096 bytes without its CRLF fails.
                if (data.size() - pos > 4096)
                    fail(QStringLiteral("Ungültige Chunk-Länge"));
                return pos;
            }
            QByteArrayView line = data.sliced(pos, end - pos);
            pos = end + 2;
            // Chunk extensions after ';' are dropped.
            if (const qsizetype semicolon = line.indexOf(';'); semicolon >= 0)
                line.truncate(semicolon);
            bool ok = false;
            // The size is hex: "1a" gives 26 bytes.
            m_remaining = line.trimmed().toLongLong(&ok, 16);
            if (!ok || m_remaining < 0) {
                fail(QStringLiteral("Ungültige Chunk-Länge"));
                return pos;
            }
            m_chunk = m_remaining == 0 ? Chunk::Trailer : Chunk::Data;
            break;
        }
        case Chunk::Data: {
            const qint64 take = std::min<qint64>(m_remaining, data.size() - pos);
            m_body.append(data.sliced(pos, take));
            pos += take;
            m_remaining -= take;
            if (m_remaining > 0)
                return pos;
            m_chunk = Chunk::DataEnd;
            break;
        }
        // Each chunk's data ends with CRLF; this waits until both bytes are there.
        case Chunk::DataEnd:
            if (data.size() - pos < 2)
                return pos;
            if (!data.sliced(pos).startsWith("\r\n")) {
                fail(QStringLiteral("Ungültige Chunk-Kodierung"));
                return pos;
            }
            pos += 2;
            m_chunk = Chunk::Size;
            break;
        // Trailer lines are skipped, not stored, until the empty line.
        case Chunk::Trailer: {
            const qsizetype end = data.indexOf("\r\n", pos);
            if (end < 0)
                return pos;
            const bool last = end == pos;  // the empty line after the trailers
            pos = end + 2;
            if (last) {
                complete(data, pos);
                return pos;
            }
            break;
        }
        }
    }
}

void EngineHttpParser::finishInput()
{
    if (m_state == State::Done || m_state == State::Failed)
        return;
    // Only a close-framed body may end with the connection. A missing head or a cut length or
    // chunk fails.
    if (m_state == State::Body && m_framing == Framing::Close) {
        m_state = State::Done;
        return;
    }
    fail(QStringLiteral("Die Verbindung wurde vorzeitig geschlossen"));
}

bool EngineHttpParser::reusable() const
{
    if (m_state != State::Done || m_extraBytes || !m_http11 || m_status == 101 || m_framing == Framing::Close)
        return false;
    bool closing = false;
    forEachHeader(m_head, [&closing](QByteArrayView key, QByteArrayView value) {
        // The lambda stops at the first Connection header containing "close", so closing ends true
        // only if such a header exists.
        closing = key.compare("Connection", Qt::CaseInsensitive) == 0 && containsNoCase(value, "close");
        return closing;
    });
    return !closing;
}
