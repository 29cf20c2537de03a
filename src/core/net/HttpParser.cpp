#include "core/net/HttpParser.h"
#include "core/platform/LargeBuffer.h"

#include <QStringList>
#include <algorithm>
#include <limits>

namespace {

bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

char16_t unitOf(QChar c) { return c.unicode(); }
char16_t unitOf(char c) { return uchar(c); }  // a byte of UTF-8 above ASCII is no digit, as its character

// An integer in the given base with an optional leading sign; digits only.
template <typename View>
bool parseInteger(View text, int base, qint64 &value)
{
    if (text.isEmpty())
        return false;
    bool negative = false;
    qsizetype i = 0;
    if (unitOf(text[0]) == u'+' || unitOf(text[0]) == u'-') {
        negative = unitOf(text[0]) == u'-';
        i = 1;
    }
    if (i == text.size())
        return false;
    // Accumulate as a negative number so that the minimum fits as well.
    qint64 result = 0;
    const qint64 limit = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = unitOf(text[i]);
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

HttpParser::HttpParser(qint64 maxBytes, BodyLimit bodyLimit, HeadCheck headCheck)
    : m_max(maxBytes), m_bodyLimit(std::move(bodyLimit)), m_headCheck(std::move(headCheck)), m_error(badLengthMessage())
{
}

HttpParser::HttpParser(qint64 maxBytes, const BodyLimit *bodyLimit, const HeadCheck *headCheck)
    : m_max(maxBytes), m_bodyLimitOf(bodyLimit), m_headCheckOf(headCheck), m_error(badLengthMessage())
{
}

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

bool equalsNoCase(QByteArrayView text, QByteArrayView lowerName);

// The same text for the same bytes, shared: the method and the version cost
// no copy of their own on each request.
struct SharedWords {
    QList<QByteArray> bytes;
    QList<QString> texts;
    explicit SharedWords(std::initializer_list<const char *> words)
    {
        for (const char *word : words) {
            bytes.append(QByteArray(word));
            texts.append(QString::fromLatin1(word));
        }
    }
    // The shared text of `word` (lower-case words compared without case when asked), or null.
    const QString *find(QByteArrayView word, bool noCase) const
    {
        for (qsizetype i = 0; i < bytes.size(); ++i)
            if (noCase ? equalsNoCase(word, bytes[i]) : word == bytes[i])
                return &texts[i];
        return nullptr;
    }
};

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


// The first three words of a request line (split at blanks, empty ones dropped).
struct RequestLine {
    QByteArrayView word[3];
    int count = 0;
};

RequestLine requestLine(QByteArrayView line)
{
    RequestLine words;
    for (qsizetype i = 0; i < line.size() && words.count < 3;) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        const qsizetype start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > start)
            words.word[words.count++] = line.sliced(start, i - start);
    }
    return words;
}

// The authority of a target in absolute form ("http://127.0.0.1:1235/v1/…"),
// up to the path or query; nullopt for any other target.
std::optional<QByteArrayView> absoluteAuthority(QByteArrayView target)
{
    qsizetype start = 0;
    if (startsWithNoCase(target, "http://"))
        start = 7;
    else if (startsWithNoCase(target, "https://"))
        start = 8;
    else
        return std::nullopt;
    qsizetype end = start;
    while (end < target.size() && target[end] != '/' && target[end] != '?')
        ++end;
    if (end == start)
        return std::nullopt;
    return target.sliced(start, end - start);
}

bool equalsNoCase(QByteArrayView text, QByteArrayView lowerName)
{
    return text.size() == lowerName.size() && startsWithNoCase(text, lowerName);
}

QString headFaultText(const char *reason)
{
    return QStringLiteral("Der Kopf der Anfrage ist fehlerhaft (%1).").arg(QLatin1String(reason));
}

} // namespace

namespace {

// A byte of a header name: the token characters of HTTP.
bool isTokenByte(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

// A Host the way clients write it: a name or IPv4 address of letters,
// digits, '-', '.', '_' and '~' (at most 255 bytes, the longest DNS name),
// or an IPv6 address in brackets; then at most a colon and up to five
// digits of a port. Empty is allowed (a target without an authority).
// Anything else (quotes, angle brackets, blanks, bytes beyond ASCII, tens of
// KiB) no client sends for a real host, and pages that name the address
// would carry it to whoever reads them.
bool isReasonableHost(QByteArrayView host)
{
    const auto nameByte = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
               || c == '_' || c == '~';
    };
    QByteArrayView rest;
    if (!host.isEmpty() && host.front() == '[') {
        const qsizetype close = host.indexOf(']');
        if (close < 0 || close > 64)
            return false;
        const QByteArrayView address = host.sliced(1, close - 1);
        if (!std::all_of(address.begin(), address.end(), [&](char c) { return nameByte(c) || c == ':' || c == '%'; }))
            return false;
        rest = host.sliced(close + 1);
    } else {
        const qsizetype colon = host.indexOf(':');
        const QByteArrayView name = colon < 0 ? host : host.first(colon);
        if (name.size() > 255 || !std::all_of(name.begin(), name.end(), nameByte))
            return false;
        rest = colon < 0 ? QByteArrayView() : host.sliced(colon);
    }
    if (rest.isEmpty())
        return true;
    const QByteArrayView port = rest.sliced(1);
    return rest.front() == ':' && port.size() <= 5
           && std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The value of a "Content-Length" line.
HttpParser::LengthField lengthValue(QByteArrayView value)
{
    HttpParser::LengthField field;
    field.present = true;
    while (!value.isEmpty() && isBlank(value.front()))
        value = value.sliced(1);
    while (!value.isEmpty() && isBlank(value.back()))
        value.chop(1);
    if (!value.isEmpty() && (uchar(value.front()) >= 0x80 || uchar(value.back()) >= 0x80)) {
        // Other Unicode spaces at an end go through the text, as for every value.
        field.valid = parseInteger(QStringView(HttpHeaders::trimmedText(value)), 10, field.value);
        return field;
    }
    field.valid = parseInteger(value, 10, field.value);
    return field;
}

// The method, path and version of a request line.
void takeRequestLine(QByteArrayView line, HttpRequest &request, QByteArrayView &authority, bool &absolute,
                     QByteArrayView &version)
{
    const RequestLine words = requestLine(line);
    static const SharedWords methods{"POST", "GET"};
    static const SharedWords versions{"HTTP/1.1", "HTTP/1.0"};
    const auto text = [](QByteArrayView word, const SharedWords &known) {
        const QString *shared = known.find(word, false);
        return shared ? *shared : QString::fromUtf8(word);
    };
    request.method = words.count > 0 ? text(words.word[0], methods) : QStringLiteral("GET");
    request.version = words.count > 2 ? text(words.word[2], versions) : QString();
    if (words.count > 2)
        version = words.word[2];
    // The path: the first non-empty piece of the target split at "?".
    QByteArrayView target = words.count > 1 ? words.word[1] : QByteArrayView("/");
    if (const std::optional<QByteArrayView> origin = absoluteAuthority(target)) {
        // "http://host/path?query": the path is what follows the authority.
        absolute = true;
        authority = *origin;
        target = target.sliced(authority.data() - target.data() + authority.size());
        if (target.isEmpty() || target.front() != '/')
            target = QByteArrayView("/");
    }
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
}

} // namespace

QString HttpParser::readHead(QByteArrayView head, HttpRequest &request, LengthField &length)
{
    request.headers.clear();
    request.headers.reserve(head.size());
    length = {};
    bool first = true;
    bool absolute = false;
    QByteArrayView authority;  // in `head`
    QByteArrayView version;
    QString fault;
    int hosts = 0, codingLines = 0;
    QByteArrayView host;  // the Host line's value, in `head`
    bool lengthsDiffer = false;
    QByteArray codings;
    forEachLine(head, [&](QByteArrayView line) {
        if (first) {
            first = false;
            takeRequestLine(line, request, authority, absolute, version);
            return;
        }
        if (!fault.isEmpty())
            return;
        // A line that begins with white space continues the one before
        // (obsolete line folding): a proxy and this server would read it apart.
        if (!line.isEmpty() && isBlank(line.front())) {
            fault = headFaultText("umbrochene Zeile");
            return;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            return;
        if (colon > 0 && isBlank(line[colon - 1])) {
            fault = headFaultText("Leerraum vor dem Doppelpunkt");
            return;
        }
        const QByteArrayView name = line.first(colon);
        if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isTokenByte)) {
            fault = headFaultText("ungueltiger Name einer Kopfzeile");
            return;
        }
        const QByteArrayView value = line.sliced(colon + 1);
        request.headers.addLine(name, value);
        if (equalsNoCase(name, "host")) {
            ++hosts;
            host = value;
            while (!host.isEmpty() && isBlank(host.front()))
                host = host.sliced(1);
            while (!host.isEmpty() && isBlank(host.back()))
                host.chop(1);
        } else if (equalsNoCase(name, "content-length")) {
            // Lines of one value may repeat; different values would frame the body two ways.
            const LengthField field = lengthValue(value);
            if (!length.present)
                length = field;
            else if (!field.valid)
                length.valid = false;
            else if (length.valid && field.value != length.value)
                lengthsDiffer = true;
        } else if (equalsNoCase(name, "transfer-encoding")) {
            ++codingLines;
            codings += ',';
            codings += value.toByteArray().toLower();
        }
    });
    // A target in absolute form names the host itself; a Host line is overruled.
    if (!authority.isEmpty())
        request.headers.addRaw("host", authority);
    if (!fault.isEmpty())
        return fault;
    if (hosts > 1)
        return headFaultText("mehrere Host-Zeilen");
    if (hosts == 0 && !absolute && version == QByteArrayView("HTTP/1.1"))
        return headFaultText("Host fehlt");
    if (!isReasonableHost(absolute ? authority : host))
        return headFaultText("ungueltiger Host");
    if (codingLines > 0) {
        if (length.present)
            return headFaultText("Transfer-Encoding und Content-Length zugleich");
        // The codings of all lines in order: chunked must come last, and once.
        QList<QByteArray> list;
        for (const QByteArray &coding : codings.split(','))
            if (!coding.trimmed().isEmpty())
                list.append(coding.trimmed());
        if (list.isEmpty() || list.back() != "chunked" || list.count("chunked") > 1)
            return headFaultText("Transfer-Encoding ohne chunked am Ende");
    }
    if (lengthsDiffer)
        return headFaultText("mehrere Content-Length-Werte");
    return {};
}

HttpParser::Result HttpParser::finish(Result result)
{
    m_trailing = m_pos < m_buffer.size();
    m_request.headCheckedLast = m_checkedInFeed && result == Result::Complete;
    m_result = result;
    m_state = State::Done;
    m_buffer.clear();
    m_pos = m_scanFrom = m_lineStart = 0;
    return result;
}

bool HttpParser::parseChunkSize(qsizetype lineEnd)
{
    // Hexadecimal digits only (no sign), then at most blanks before the
    // extensions after ";", which are dropped.
    const QByteArrayView line(m_buffer.constData() + m_pos, lineEnd - m_pos);
    qint64 size = 0;
    qsizetype i = 0;
    for (; i < line.size(); ++i) {
        const char c = line[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        if (size > (std::numeric_limits<qint64>::max() >> 4))
            return false;
        size = size * 16 + digit;
    }
    if (i == 0)
        return false;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    if (i < line.size() && line[i] != ';')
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
    m_checkedInFeed = false;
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

HttpParser::Step HttpParser::bad(const QString &message)
{
    m_error = message;
    return done(Result::Bad);
}

HttpParser::Result HttpParser::feed(QByteArrayView bytes)
{
    if (m_result != Result::Incomplete)
        return m_result;
    m_checkedInFeed = false;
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
    // Byte by byte from where the last read stopped, in the one pass that
    // finds the lines: a line ends at LF (a CR before it is part of the end);
    // an empty line ends the head. A CR before anything but LF and a NUL are
    // refused at once, as is a request line without a version (HTTP/0.9):
    // none of them would ever end in a head this server reads.
    const char *data = m_buffer.constData();
    const qsizetype size = m_buffer.size();
    qsizetype i = m_scanFrom;
    for (; i < size; ++i) {
        const char c = data[i];
        if (c == '\n') {
            const qsizetype length = i - m_lineStart - (i > m_lineStart && data[i - 1] == '\r' ? 1 : 0);
            if (length == 0)
                return takeHead(m_lineStart, i + 1);
            if (m_headLines == 0 && requestLine(QByteArrayView(data + m_lineStart, length)).count == 2)
                return bad(headFaultText("ohne HTTP-Version"));
            ++m_headLines;
            m_lineStart = i + 1;
            if (m_headLines > maxHeaderLines + 1)
                return done(Result::HeadTooLarge);
        } else if (c == '\r') {
            if (i + 1 == size)
                break;  // the next read tells
            if (data[i + 1] != '\n')
                return bad(headFaultText("CR ohne LF"));
        } else if (c == '\0') {
            return bad(headFaultText("Nullbyte"));
        }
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
    LengthField length;
    if (const QString fault = readHead(head, m_request, length); !fault.isEmpty())
        return bad(fault);
    if (const HeadCheck &check = headCheck()) {
        // Answered from the head: no body byte is taken.
        if (std::optional<HttpResponse> answer = check(m_request)) {
            m_refusal = std::move(*answer);
            return done(Result::Refused);
        }
        m_checkedInFeed = true;
        if (m_request.headNote.bodyLimit >= 0)
            m_max = qMin(m_max, m_consumed + m_request.headNote.bodyLimit);
    }
    if (const BodyLimit &limit = bodyLimit()) {
        // A request whose head says it needs little gets no more than that.
        const qint64 bodyMax = limit(m_request);
        if (bodyMax >= 0)
            m_max = qMin(m_max, m_consumed + bodyMax);
    }
    return frameBody(length);
}

HttpParser::Step HttpParser::frameBody(const LengthField &length)
{
    // Framing and the interim answer follow the headers by name, never text
    // that merely appears in some value.
    // Most requests carry neither header: nothing is copied for them.
    const std::optional<QString> expectation = m_request.headers.text("expect");
    m_expectContinue = expectation && expectation->toLower() == QLatin1String("100-continue");
    const std::optional<QString> coding = m_request.headers.text("transfer-encoding");
    if (coding && coding->toLower().section(QLatin1Char(','), -1).trimmed() == QLatin1String("chunked")) {
        m_state = State::ChunkSize;
        m_scanFrom = m_pos;
        return Step::Next;
    }
    if (length.present && (!length.valid || length.value < 0))
        return bad(badLengthMessage());
    const qint64 wanted = length.present ? length.value : 0;
    if (wanted > m_max || m_consumed + wanted > m_max)
        return done(Result::TooLarge);
    if (wanted == 0)
        return done(Result::Complete);
    m_announced = wanted;
    m_request.body.reserve(wanted);
    LargeBuffer::expectFill(m_request.body.data(), wanted);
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
    // The two bytes after a chunk's data must be CR LF: anything else means
    // the data was longer than its size said.
    while (m_remaining > 0 && m_pos < m_buffer.size()) {
        if (m_buffer[m_pos] != (m_remaining == 2 ? '\r' : '\n'))
            return bad(badLengthMessage());
        ++m_pos;
        ++m_consumed;
        --m_remaining;
    }
    if (m_remaining > 0)
        return Step::Wait;
    m_state = State::ChunkSize;
    m_scanFrom = m_pos;
    return Step::Next;
}

HttpParser::Step HttpParser::readChunkSize()
{
    // A size line ends at CR LF; an LF alone or a CR inside it is refused at
    // once (nothing after it could make it a line this server reads).
    const qsizetype lf = m_buffer.indexOf('\n', m_scanFrom);
    const qsizetype cr = m_buffer.indexOf('\r', m_pos);
    if (cr >= 0 && cr + 1 < m_buffer.size() && m_buffer[cr + 1] != '\n')
        return bad(badLengthMessage());
    if (lf >= 0 && (lf == m_pos || m_buffer[lf - 1] != '\r'))
        return bad(badLengthMessage());
    const qsizetype lineEnd = lf >= 0 ? lf - 1 : -1;
    // A size line that never ends would be held outside any body limit.
    const qsizetype lineBytes = lineEnd >= 0 ? lineEnd - m_pos : m_buffer.size() - m_pos - (m_buffer.endsWith('\r') ? 1 : 0);
    if (lineBytes > maxChunkLineBytes)
        return bad(badLengthMessage());
    if (lineEnd < 0) {
        m_scanFrom = m_buffer.size();
        if (m_consumed + (m_buffer.size() - m_pos) > m_max)
            return done(Result::TooLarge);
        return Step::Wait;
    }
    if (!parseChunkSize(lineEnd))
        return bad(badLengthMessage());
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
