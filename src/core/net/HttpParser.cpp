#include "core/net/HttpParser.h"

#include <QStringList>
#include <limits>

namespace {

bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// An integer in the given base with an optional leading sign; digits only.
bool parseInteger(QStringView text, int base, qint64 &value)
{
    if (text.isEmpty())
        return false;
    bool negative = false;
    qsizetype i = 0;
    if (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')) {
        negative = text[0] == QLatin1Char('-');
        i = 1;
    }
    if (i == text.size())
        return false;
    // Accumulate as a negative number so that the minimum fits as well.
    qint64 result = 0;
    const qint64 limit = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        if (result < (limit + digit) / base)
            return false;
        result = result * base - digit;
    }
    if (!negative) {
        if (result == limit)
            return false;
        result = -result;
    }
    value = result;
    return true;
}

} // namespace

HttpParser::HttpParser(qint64 maxBytes, BodyLimit bodyLimit) : m_max(maxBytes), m_bodyLimit(std::move(bodyLimit)) {}

QString HttpParser::badLengthMessage()
{
    return QStringLiteral("Die Laenge der Anfrage ist ungueltig.");
}

QString HttpParser::tooLargeMessage()
{
    return QStringLiteral("Die Anfrage ist zu gross.");
}

QString HttpParser::headTooLargeMessage()
{
    return QStringLiteral("Der Kopf der Anfrage ist zu gross.");
}

QString HttpParser::trimmed(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isHorizontalSpace(text[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The text of bytes as UTF-8, trimmed of horizontal space. Blanks and tabs
// are cut from the bytes; other Unicode spaces (never ASCII) only where a
// non-ASCII byte stands at an end, through the text.
QString trimmedText(QByteArrayView bytes)
{
    qsizetype begin = 0, end = bytes.size();
    while (begin < end && isBlank(bytes[begin]))
        ++begin;
    while (end > begin && isBlank(bytes[end - 1]))
        --end;
    bytes = bytes.sliced(begin, end - begin);
    if (!bytes.isEmpty() && (uchar(bytes.front()) >= 0x80 || uchar(bytes.back()) >= 0x80))
        return HttpParser::trimmed(QString::fromUtf8(bytes));
    return QString::fromUtf8(bytes);
}

// A header name, trimmed and lower-cased (ASCII names without a detour).
QString headerName(QByteArrayView bytes)
{
    const QString text = trimmedText(bytes);
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return text.toLower();
    QString lower(text.size(), Qt::Uninitialized);
    QChar *out = lower.data();
    for (const QChar c : text)
        *out++ = (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + 32) : c;
    return lower;
}

// Calls `line` for each line of a head (split at LF, a CR before it cut off).
template <typename F>
void forEachLine(QByteArrayView head, F line)
{
    qsizetype start = 0;
    for (;;) {
        const qsizetype lf = head.indexOf('\n', start);
        QByteArrayView piece = head.sliced(start, (lf < 0 ? head.size() : lf) - start);
        if (piece.endsWith('\r'))
            piece.chop(1);
        line(piece);
        if (lf < 0)
            return;
        start = lf + 1;
    }
}

bool startsWithNoCase(QByteArrayView text, QByteArrayView prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

HttpParser::LengthField HttpParser::contentLengthField(QByteArrayView head)
{
    LengthField field;
    forEachLine(head, [&](QByteArrayView line) {
        if (field.present || !startsWithNoCase(line, "content-length:"))
            return;
        field.present = true;
        const QString value = trimmedText(line.sliced(line.indexOf(':') + 1));
        field.valid = parseInteger(value, 10, field.value);
    });
    return field;
}

void HttpParser::parseHead(QByteArrayView head, HttpRequest &request)
{
    request.headers.clear();
    bool first = true;
    forEachLine(head, [&](QByteArrayView line) {
        if (first) {
            // The request line: words at blanks, empty ones dropped.
            first = false;
            QByteArrayView words[2];
            int count = 0;
            for (qsizetype i = 0; i < line.size() && count < 2;) {
                while (i < line.size() && line[i] == ' ')
                    ++i;
                const qsizetype start = i;
                while (i < line.size() && line[i] != ' ')
                    ++i;
                if (i > start)
                    words[count++] = line.sliced(start, i - start);
            }
            request.method = count > 0 ? QString::fromUtf8(words[0]) : QStringLiteral("GET");
            // The path: the first non-empty piece of the target split at "?".
            const QByteArrayView target = count > 1 ? words[1] : QByteArrayView("/");
            QByteArrayView path = target;
            for (qsizetype i = 0; i < target.size();) {
                const qsizetype mark = target.indexOf('?', i);
                const qsizetype end = mark < 0 ? target.size() : mark;
                if (end > i) {
                    path = target.sliced(i, end - i);
                    break;
                }
                i = end + 1;
            }
            request.path = QString::fromUtf8(path);
            return;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            return;
        request.headers.insert(headerName(line.first(colon)), trimmedText(line.sliced(colon + 1)));
    });
}

void HttpParser::parseHead(const QString &head, HttpRequest &request)
{
    parseHead(QByteArrayView(head.toUtf8()), request);
}

HttpParser::Result HttpParser::finish(Result result)
{
    m_trailing = m_pos < m_buffer.size();
    m_result = result;
    m_state = State::Done;
    m_buffer.clear();
    m_pos = m_scanFrom = m_lineStart = 0;
    return result;
}

bool HttpParser::parseChunkSize(qsizetype lineEnd)
{
    const QString line = QString::fromUtf8(m_buffer.constData() + m_pos, lineEnd - m_pos);
    // Chunk extensions after ";" are dropped.
    const QString sizeText = trimmed(line.section(QLatin1Char(';'), 0, 0));
    qint64 size = 0;
    if (!parseInteger(sizeText, 16, size) || size < 0)
        return false;
    m_remaining = size;
    return true;
}

char *HttpParser::bodyWindow(qint64 max, qint64 *room)
{
    if (m_result != Result::Incomplete || m_state != State::Body || m_pos != m_buffer.size() || max <= 0)
        return nullptr;
    // The body's whole length was reserved with the head: growing it within
    // that room moves nothing.
    const qint64 take = qMin(max, m_remaining);
    m_windowStart = m_request.body.size();
    m_request.body.resize(m_windowStart + take);
    *room = take;
    return m_request.body.data() + m_windowStart;
}

HttpParser::Result HttpParser::bodyReceived(qint64 count)
{
    const qint64 windowEnd = m_request.body.size();
    const qint64 taken = qBound<qint64>(0, count, windowEnd - m_windowStart);
    m_request.body.resize(m_windowStart + taken);
    m_consumed += taken;
    m_remaining -= taken;
    return m_remaining > 0 ? m_result : finish(Result::Complete);
}

HttpParser::Step HttpParser::done(Result result)
{
    finish(result);
    return Step::Done;
}

HttpParser::Result HttpParser::feed(QByteArrayView bytes)
{
    if (m_result != Result::Incomplete)
        return m_result;
    if (m_state == State::Body && m_pos == m_buffer.size()) {
        // The common case of a large body: straight into place.
        const qint64 take = qMin<qint64>(bytes.size(), m_remaining);
        m_request.body.append(bytes.data(), take);
        m_consumed += take;
        m_remaining -= take;
        if (m_remaining > 0)
            return m_result;
        finish(Result::Complete);
        m_trailing = take < bytes.size();
        return m_result;
    }
    m_buffer.append(bytes);

    for (;;) {
        Step step = Step::Wait;
        switch (m_state) {
        case State::Head: step = scanHead(); break;
        case State::Body:
        case State::ChunkData: step = takeBodyBytes(); break;
        case State::ChunkEnd: step = skipChunkEnd(); break;
        case State::ChunkSize: step = readChunkSize(); break;
        case State::Done: break;
        }
        if (step == Step::Done)
            return m_result;
        if (step == Step::Wait)
            break;
    }

    // Drop what has been consumed so the buffer holds only the unread tail.
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_scanFrom = qMax<qsizetype>(0, m_scanFrom - m_pos);
        m_lineStart = qMax<qsizetype>(0, m_lineStart - m_pos);
        m_pos = 0;
    }
    return m_result;
}

HttpParser::Step HttpParser::scanHead()
{
    // Line by line from where the last read stopped: a line ends at LF (a CR
    // before it is part of the end); an empty line ends the head.
    qsizetype i = m_scanFrom;
    while (i < m_buffer.size()) {
        const qsizetype lf = m_buffer.indexOf('\n', i);
        if (lf < 0) {
            i = m_buffer.size();
            break;
        }
        const qsizetype length = lf - m_lineStart - (lf > m_lineStart && m_buffer[lf - 1] == '\r' ? 1 : 0);
        if (length == 0)
            return takeHead(m_lineStart, lf + 1);
        ++m_headLines;
        m_lineStart = lf + 1;
        i = lf + 1;
        if (m_headLines > maxHeaderLines + 1)
            return done(Result::HeadTooLarge);
    }
    m_scanFrom = i;
    if (m_buffer.size() - m_pos > m_max)
        return done(Result::TooLarge);
    if (m_buffer.size() - m_pos > maxHeadBytes)
        return done(Result::HeadTooLarge);
    return Step::Wait;
}

HttpParser::Step HttpParser::takeHead(qsizetype end, qsizetype bodyStart)
{
    if (end - m_pos > maxHeadBytes)
        return done(Result::HeadTooLarge);
    const QByteArrayView head(m_buffer.constData() + m_pos, end - m_pos);
    m_consumed += bodyStart - m_pos;
    m_pos = bodyStart;
    if (m_consumed > m_max)
        return done(Result::TooLarge);
    parseHead(head, m_request);
    if (m_bodyLimit) {
        // A request whose head says it needs little gets no more than that.
        const qint64 bodyMax = m_bodyLimit(m_request);
        if (bodyMax >= 0)
            m_max = qMin(m_max, m_consumed + bodyMax);
    }
    return frameBody(head);
}

HttpParser::Step HttpParser::frameBody(QByteArrayView head)
{
    // Framing and the interim answer follow the headers by name, never text
    // that merely appears in some value.
    m_expectContinue = m_request.header(QStringLiteral("expect")).toLower() == QLatin1String("100-continue");
    const QString coding = m_request.header(QStringLiteral("transfer-encoding")).toLower();
    if (coding.section(QLatin1Char(','), -1).trimmed() == QLatin1String("chunked")) {
        m_state = State::ChunkSize;
        m_scanFrom = m_pos;
        return Step::Next;
    }
    const LengthField length = contentLengthField(head);
    if (length.present && (!length.valid || length.value < 0))
        return done(Result::Bad);
    const qint64 wanted = length.present ? length.value : 0;
    if (wanted > m_max || m_consumed + wanted > m_max)
        return done(Result::TooLarge);
    if (wanted == 0)
        return done(Result::Complete);
    m_announced = wanted;
    m_request.body.reserve(wanted);
    m_remaining = wanted;
    m_state = State::Body;
    return Step::Next;
}

HttpParser::Step HttpParser::takeBodyBytes()
{
    const qint64 take = qMin<qint64>(m_buffer.size() - m_pos, m_remaining);
    m_request.body.append(m_buffer.constData() + m_pos, take);
    m_pos += take;
    m_consumed += take;
    m_remaining -= take;
    if (m_remaining > 0)
        return Step::Wait;
    if (m_state == State::Body)
        return done(Result::Complete);
    m_state = State::ChunkEnd;
    m_remaining = 2;
    return Step::Next;
}

HttpParser::Step HttpParser::skipChunkEnd()
{
    // The two bytes after a chunk's data close it; they are not examined.
    const qint64 take = qMin<qint64>(m_buffer.size() - m_pos, m_remaining);
    m_pos += take;
    m_consumed += take;
    m_remaining -= take;
    if (m_remaining > 0)
        return Step::Wait;
    m_state = State::ChunkSize;
    m_scanFrom = m_pos;
    return Step::Next;
}

HttpParser::Step HttpParser::readChunkSize()
{
    const qsizetype lineEnd = m_buffer.indexOf("\r\n", m_scanFrom);
    if (lineEnd < 0) {
        m_scanFrom = qMax(m_pos, m_buffer.size() - 1);
        if (m_consumed + (m_buffer.size() - m_pos) > m_max)
            return done(Result::TooLarge);
        return Step::Wait;
    }
    if (!parseChunkSize(lineEnd))
        return done(Result::Bad);
    m_consumed += lineEnd + 2 - m_pos;
    m_pos = lineEnd + 2;
    // Trailers after the last chunk are not read.
    if (m_remaining == 0)
        return done(m_consumed > m_max ? Result::TooLarge : Result::Complete);
    if (m_request.body.size() + m_remaining > m_max || m_consumed + m_remaining > m_max)
        return done(Result::TooLarge);
    m_state = State::ChunkData;
    return Step::Next;
}
