#include "core/net/EngineHttpParser.h"

QByteArray EngineHttpParser::header(const QByteArray &name) const
{
    for (const auto &[key, value] : m_headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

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
    m_input.clear();
}

void EngineHttpParser::feed(const QByteArray &bytes)
{
    if (m_state == State::Done || m_state == State::Failed)
        return;
    m_input.append(bytes);
    parse();
}

void EngineHttpParser::parse()
{
    if (m_state == State::Head && !parseHead())
        return;
    if (m_state != State::Body)
        return;
    switch (m_framing) {
    case Framing::Close:
        m_body.append(m_input);
        m_input.clear();
        break;
    case Framing::Length: {
        const qint64 take = std::min<qint64>(m_remaining, m_input.size());
        m_body.append(m_input.constData(), take);
        m_input.remove(0, take);
        m_remaining -= take;
        if (m_remaining == 0) {
            m_state = State::Done;
            m_extraBytes = !m_input.isEmpty();
            m_input.clear();
        }
        break;
    }
    case Framing::Chunked:
        parseChunked();
        break;
    }
}

// True when the head is complete and the body (if any) follows.
bool EngineHttpParser::parseHead()
{
    for (;;) {
        const qsizetype end = m_input.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_input.size() > 64 * 1024)
                fail(QStringLiteral("Antwortkopf zu groß"));
            return false;
        }
        // Read in place: only the header names and values are copied.
        const QByteArrayView head(m_input.constData(), end);
        qsizetype lineEnd = head.indexOf('\n');
        const QByteArrayView statusLine = (lineEnd < 0 ? head : head.first(lineEnd)).trimmed();
        bool ok = false;
        int status = 0;
        if (const qsizetype space = statusLine.indexOf(' '); space >= 0 && statusLine.startsWith("HTTP/1.")) {
            QByteArrayView code = statusLine.sliced(space + 1);
            if (const qsizetype next = code.indexOf(' '); next >= 0)
                code = code.first(next);
            status = code.toInt(&ok);
        }
        if (!ok || status < 100 || status > 999) {
            m_input.remove(0, end + 4);
            fail(QStringLiteral("Keine gültige HTTP-Antwort"));
            return false;
        }
        const bool http11 = statusLine.startsWith("HTTP/1.1");
        m_headers.clear();
        while (lineEnd >= 0) {
            const qsizetype start = lineEnd + 1;
            lineEnd = head.indexOf('\n', start);
            const QByteArrayView line = head.sliced(start, (lineEnd < 0 ? head.size() : lineEnd) - start).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            m_headers.append({line.first(colon).trimmed().toByteArray(), line.sliced(colon + 1).trimmed().toByteArray()});
        }
        m_input.remove(0, end + 4);
        if (status >= 100 && status < 200 && status != 101)
            continue;  // an interim answer: the real one follows
        m_status = status;
        m_http11 = http11;
        break;
    }
    if (m_headRequest || m_status == 204 || m_status == 304) {
        m_state = State::Done;
        m_extraBytes = !m_input.isEmpty();
        m_input.clear();
        return false;
    }
    const QByteArray coding = header("Transfer-Encoding").toLower();
    const QByteArray length = header("Content-Length");
    if (coding.contains("chunked")) {
        m_framing = Framing::Chunked;
    } else if (!length.isEmpty()) {
        bool ok = false;
        m_remaining = length.toLongLong(&ok);
        if (!ok || m_remaining < 0) {
            fail(QStringLiteral("Ungültige Content-Length"));
            return false;
        }
        m_framing = Framing::Length;
        if (m_remaining == 0) {
            m_state = State::Done;
            m_extraBytes = !m_input.isEmpty();
            m_input.clear();
            return false;
        }
    } else {
        m_framing = Framing::Close;
    }
    m_state = State::Body;
    return true;
}

void EngineHttpParser::parseChunked()
{
    for (;;) {
        switch (m_chunk) {
        case Chunk::Size: {
            const qsizetype end = m_input.indexOf("\r\n");
            if (end < 0) {
                if (m_input.size() > 4096)
                    fail(QStringLiteral("Ungültige Chunk-Länge"));
                return;
            }
            QByteArray line = m_input.left(end);
            m_input.remove(0, end + 2);
            const qsizetype semicolon = line.indexOf(';');
            if (semicolon >= 0)
                line.truncate(semicolon);
            bool ok = false;
            m_remaining = line.trimmed().toLongLong(&ok, 16);
            if (!ok || m_remaining < 0) {
                fail(QStringLiteral("Ungültige Chunk-Länge"));
                return;
            }
            m_chunk = m_remaining == 0 ? Chunk::Trailer : Chunk::Data;
            break;
        }
        case Chunk::Data: {
            const qint64 take = std::min<qint64>(m_remaining, m_input.size());
            m_body.append(m_input.constData(), take);
            m_input.remove(0, take);
            m_remaining -= take;
            if (m_remaining > 0)
                return;
            m_chunk = Chunk::DataEnd;
            break;
        }
        case Chunk::DataEnd:
            if (m_input.size() < 2)
                return;
            if (!m_input.startsWith("\r\n")) {
                fail(QStringLiteral("Ungültige Chunk-Kodierung"));
                return;
            }
            m_input.remove(0, 2);
            m_chunk = Chunk::Size;
            break;
        case Chunk::Trailer: {
            const qsizetype end = m_input.indexOf("\r\n");
            if (end < 0)
                return;
            m_input.remove(0, end + 2);
            if (end == 0) {  // the empty line after the trailers
                m_state = State::Done;
                m_extraBytes = !m_input.isEmpty();
                m_input.clear();
                return;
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
    for (const auto &[key, value] : m_headers)
        if (key.compare("Connection", Qt::CaseInsensitive) == 0 && value.toLower().contains("close"))
            return false;
    return true;
}
