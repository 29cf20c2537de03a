/*
 * Keeps a received head's header lines in one byte buffer, each Line holding the offsets and sizes
 * of its name and value. addLine trims blanks and lower-cases names, while addRaw and insert store
 * the bytes as given. Lookups scan from the last line backward, so a later line of a name
 * overrules earlier ones, including a value set with insert. A value's text is decoded from UTF-8
 * only when it is read, and it is trimmed only if its line was marked for it.
 */
#include "core/net/HttpHeaders.h"

#include "core/net/HttpParser.h"

#include <QStringDecoder>
#include <algorithm>

namespace {

bool isHeaderBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Only space and tab are stripped here; other whitespace bytes stay part of the value.
QByteArrayView withoutHeaderBlanks(QByteArrayView bytes)
{
    while (!bytes.isEmpty() && isHeaderBlank(bytes.front()))
        bytes = bytes.sliced(1);
    while (!bytes.isEmpty() && isHeaderBlank(bytes.back()))
        bytes.chop(1);
    return bytes;
}

bool isAsciiOnly(QByteArrayView bytes)
{
    for (const char c : bytes)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

} // namespace

HttpHeaders::HttpHeaders(std::initializer_list<std::pair<QString, QString>> lines)
{
    for (const auto &[name, value] : lines)
        insert(name, value);
}

QString HttpHeaders::trimmedText(QByteArrayView bytes)
{
    bytes = withoutHeaderBlanks(bytes);
    // A non-ASCII byte at an end may belong to a multi-byte Unicode space, so those ends are
    // trimmed again on the decoded text; pure ASCII ends need only the byte trim above.
    if (!bytes.isEmpty() && (uchar(bytes.front()) >= 0x80 || uchar(bytes.back()) >= 0x80))
        return HttpParser::trimmed(QString::fromUtf8(bytes));
    return QString::fromUtf8(bytes);
}

qint32 HttpHeaders::append(QByteArrayView bytes)
{
    // Lines refer to their bytes by offset rather than pointer, so they stay valid when m_bytes
    // reallocates.
    const auto at = qint32(m_bytes.size());
    m_bytes.append(bytes);
    return at;
}

void HttpHeaders::addLine(QByteArrayView name, QByteArrayView value)
{
    name = withoutHeaderBlanks(name);
    value = withoutHeaderBlanks(value);
    if (isAsciiOnly(name)) {
        Line &line = appendLine(name, value, true);
        // Lower-casing is done on the stored copy, leaving the caller's bytes untouched.
        for (char *c = m_bytes.data() + line.nameAt, *end = c + line.nameSize; c != end; ++c)
            if (*c >= 'A' && *c <= 'Z')
                *c = char(*c + 32);
    } else {
        // Outside ASCII a name is lower-cased as text (its ends trimmed as a value's).
        const QByteArray lower = trimmedText(name).toLower().toUtf8();
        appendLine(lower, value, isAsciiOnly(lower));
    }
    // appendLine leaves trim false, so only lines added here are trimmed when read.
    m_lines.last().trim = true;
}

void HttpHeaders::addRaw(QByteArrayView lowerName, QByteArrayView value)
{
    appendLine(lowerName, value, isAsciiOnly(lowerName));
}

HttpHeaders::Line &HttpHeaders::appendLine(QByteArrayView name, QByteArrayView value, bool asciiName)
{
    Line line{};
    line.asciiName = asciiName;
    line.nameAt = append(name);
    line.nameSize = qint32(name.size());
    line.valueAt = append(value);
    line.valueSize = qint32(value.size());
    m_lines.append(line);
    return m_lines.last();
}

void HttpHeaders::insert(const QString &lowerName, const QString &value)
{
    addRaw(lowerName.toUtf8(), value.toUtf8());
}

void HttpHeaders::clear()
{
    m_bytes.clear();
    m_lines.clear();
}

qsizetype HttpHeaders::find(QAnyStringView lowerName) const
{
    // Scanning backward makes the last line of a name the one found.
    for (qsizetype i = m_lines.size() - 1; i >= 0; --i) {
        const Line &line = m_lines[i];
        // An ASCII name equals only a text of as many units, in any encoding.
        if (line.asciiName && lowerName.size() != line.nameSize)
            continue;
        if (QAnyStringView::equal(QUtf8StringView(name(line)), lowerName))
            return i;
    }
    return -1;
}

QString HttpHeaders::valueText(const Line &line) const
{
    const QByteArrayView bytes = QByteArrayView(m_bytes).sliced(line.valueAt, line.valueSize);
    return line.trim ? trimmedText(bytes) : QString::fromUtf8(bytes);
}

QString HttpHeaders::value(QAnyStringView lowerName) const
{
    const qsizetype i = find(lowerName);
    return i < 0 ? QString() : valueText(m_lines[i]);
}

std::optional<QString> HttpHeaders::text(QAnyStringView lowerName) const
{
    const qsizetype i = find(lowerName);
    return i < 0 ? std::nullopt : std::optional<QString>(valueText(m_lines[i]));
}

std::optional<QString> HttpHeaders::textOrLatin1(QAnyStringView lowerName) const
{
    const qsizetype i = find(lowerName);
    if (i < 0)
        return std::nullopt;
    const Line &line = m_lines[i];
    const QByteArrayView bytes = QByteArrayView(m_bytes).sliced(line.valueAt, line.valueSize);
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
    if (!ascii) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The decoder is stateless, so a truncated sequence at the end also counts as an error.
        [[maybe_unused]] const QString decoded = utf8(bytes);  // the decoding tells whether the bytes are UTF-8
        if (utf8.hasError())
            return QString::fromLatin1(line.trim ? withoutHeaderBlanks(bytes) : bytes);
    }
    return valueText(line);
}

qsizetype HttpHeaders::size() const
{
    qsizetype names = 0;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        // A line counts only if no later line has its name: for the names a, b, a, the first a
        // adds 0 and the result is 2.
        bool later = false;
        for (qsizetype j = i + 1; j < m_lines.size() && !later; ++j)
            later = name(m_lines[j]) == name(m_lines[i]);
        names += later ? 0 : 1;
    }
    return names;
}
