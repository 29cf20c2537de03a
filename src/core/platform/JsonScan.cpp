/*
 * Checks a JSON document in one pass without recursion and reports what it finds to an Events
 * sink: container starts and ends, keys, strings and scalars. Strings are handed over as Text: the
 * undecoded bytes between the quotes and a flag for any escape, turned into text only by
 * decoded(), decodedPrefix() or is(). read() keeps a stack of open containers and alternates
 * between reading one value and consuming the commas and closers after it. A syntax fault, a depth
 * beyond maxDepth or a false from the sink stops it with nullopt.
 */
#include "core/platform/JsonScan.h"
#include "core/platform/JsonBytes.h"
#include "core/platform/LargeBuffer.h"

#include <QVarLengthArray>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace JsonScan {

namespace {

using Byte = unsigned char;

bool isSpace(Byte c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hexValue(Byte c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The four hex digits at `p` as a number, -1 when they are not.
int hexUnit(const Byte *p, const Byte *end)
{
    if (end - p < 4)
        return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(p[i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// Whether none of the eight bytes ends a plain run of a string: a quote, a
// backslash, a control character or the start of a longer UTF-8 sequence.
bool plainWord(const Byte *p)
{
    using namespace JsonBytes;
    const std::uint64_t word = word8(p);
    // Subtracting 0x20 from each byte borrows into a top bit only when some byte is below 0x20,
    // and masking with the complement drops bytes whose top bit was already set, so the result is
    // nonzero exactly when a control byte is present.
    const std::uint64_t below = (word - ones * 0x20) & ~word & highs;  // a byte below 0x20
    return ((word & highs) | below | quoteOrBackslash(word)) == 0;
}

// The length of the well-formed UTF-8 sequence that starts at `p` with a byte
// of 0x80 or more; 0 when it is not one.
int sequenceLength(const Byte *p, const Byte *end)
{
    const Byte lead = p[0];
    const qsizetype left = end - p;
    const auto tail = [&](int at) { return at < left && p[at] >= 0x80 && p[at] <= 0xBF; };
    // Leads 0xC0 and 0xC1 are left out because they could only encode code points below 0x80.
    if (lead >= 0xC2 && lead <= 0xDF)
        return tail(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3)
            return 0;
        const Byte second = p[1];
        // E0 needs a second byte of at least 0xA0 to rule out overlong forms, and ED one of at
        // most 0x9F to rule out the surrogates; for example E2 82 AC gives 3.
        const bool ok = lead == 0xE0   ? second >= 0xA0 && second <= 0xBF
                        : lead == 0xED ? second >= 0x80 && second <= 0x9F
                                       : second >= 0x80 && second <= 0xBF;
        return ok && tail(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4)
            return 0;
        const Byte second = p[1];
        // F0 needs at least 0x90 to rule out overlong forms, and F4 at most 0x8F so nothing passes
        // U+10FFFF.
        const bool ok = lead == 0xF0   ? second >= 0x90 && second <= 0xBF
                        : lead == 0xF4 ? second >= 0x80 && second <= 0x8F
                                       : second >= 0x80 && second <= 0xBF;
        return ok && tail(2) && tail(3) ? 4 : 0;
    }
    return 0;
}

// For example, U+00E9 becomes C3 A9 and U+1F600 becomes F0 9F 98 80.
void appendUtf8(std::string &out, std::uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out += char(codePoint);
    } else if (codePoint < 0x800) {
        out += char(0xC0 | (codePoint >> 6));
        out += char(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += char(0xE0 | (codePoint >> 12));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    } else {
        out += char(0xF0 | (codePoint >> 18));
        out += char(0x80 | ((codePoint >> 12) & 0x3F));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    }
}

// `begin` stays fixed so read() can report how far it got; `p` is the cursor.
struct Reader {
    const Byte *begin;
    const Byte *p;
    const Byte *end;

    void skipSpace()
    {
        while (p != end && isSpace(*p))
            ++p;
    }

    // From the opening quote to after the closing one.
    bool readString(Text &text)
    {
        // `escaped` lets decode() copy the raw bytes unchanged when no backslash occurred.
        ++p;
        const Byte *const from = p;
        bool escaped = false;
        for (;;) {
            // A word that fails is not skipped; its bytes go through the checks below one at a
            // time.
            while (end - p >= 8 && plainWord(p))
                p += 8;
            if (p == end)
                return false;
            const Byte c = *p;
            if (c == '"') {
                text.raw = QByteArrayView(reinterpret_cast<const char *>(from), p - from);
                text.escaped = escaped;
                ++p;
                return true;
            }
            if (c == '\\') {
                escaped = true;
                if (end - p < 2)
                    return false;
                const Byte kind = p[1];
                if (kind == 'u') {
                    const int unit = hexUnit(p + 2, end);
                    // A lone low surrogate is refused, and a high one must be followed at once by
                    // an escaped low one, so decode() can join the pair without checking again.
                    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF))
                        return false;
                    p += 6;
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                            return false;
                        const int low = hexUnit(p + 2, end);
                        if (low < 0xDC00 || low > 0xDFFF)
                            return false;
                        p += 6;
                    }
                    continue;
                }
                if (kind != '"' && kind != '\\' && kind != '/' && kind != 'b' && kind != 'f' && kind != 'n'
                    && kind != 'r' && kind != 't')
                    return false;
                p += 2;
                continue;
            }
            if (c < 0x20)
                return false;
            if (c < 0x80) {
                ++p;
                continue;
            }
            // Malformed UTF-8 makes the whole document unreadable; nothing is replaced.
            const int length = sequenceLength(p, end);
            if (length == 0)
                return false;
            p += length;
        }
    }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?. The library refuses a
    // number whose value is beyond the range of a double: an integer of at
    // most 18 digits never is, any other is read as a double here too, and
    // one beyond that range (or so close to zero that it reads as zero) is
    // left to the library.
    bool readNumber()
    {
        const Byte *const from = p;
        if (*p == '-')
            ++p;
        const auto digits = [this] {
            const Byte *const first = p;
            while (p != end && *p >= '0' && *p <= '9')
                ++p;
            return p - first;
        };
        if (p == end || *p < '0' || *p > '9')
            return false;
        // A leading zero stands alone: in 012 the number ends after 0, and read() then refuses the
        // 1 as a stray byte.
        const qsizetype whole = *p == '0' ? (++p, 1) : digits();
        // Eighteen digits stay below 10^18, inside a 64-bit integer, so such a number needs no
        // conversion; a 19-digit one goes through from_chars.
        bool plain = whole <= 18;
        if (p != end && *p == '.') {
            ++p;
            if (digits() == 0)
                return false;
            plain = false;
        }
        if (p != end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p != end && (*p == '+' || *p == '-'))
                ++p;
            if (digits() == 0)
                return false;
            plain = false;
        }
        if (plain)
            return true;
        double value = 0;
        // The conversion must consume exactly the scanned text and give a finite double; 1e400 is
        // refused here.
        const auto [at, error] = std::from_chars(reinterpret_cast<const char *>(from), reinterpret_cast<const char *>(p), value);
        return error == std::errc() && at == reinterpret_cast<const char *>(p) && std::isfinite(value);
    }

    bool readLiteral(std::string_view word)
    {
        if (end - p < qsizetype(word.size()) || std::memcmp(p, word.data(), word.size()) != 0)
            return false;
        p += word.size();
        return true;
    }

    // A key, its colon and the white space around them.
    bool readKey(Events &events)
    {
        skipSpace();
        if (p == end || *p != '"')
            return false;
        Text name;
        // The sink sees the key before the colon is checked, so it may get a key from a document
        // that is refused right after.
        if (!readString(name) || !events.key(name))
            return false;
        skipSpace();
        if (p == end || *p != ':')
            return false;
        ++p;
        return true;
    }
};

// `raw` decoded, up to `maxBytes` bytes of whole characters.
std::string decode(QByteArrayView raw, bool escaped, qsizetype maxBytes, bool *whole)
{
    std::string out;
    const auto *p = reinterpret_cast<const Byte *>(raw.data());
    const Byte *const end = p + raw.size();
    if (!escaped) {
        // Example: raw 61 C3 A9 with maxBytes 2 gives size 2, finds that p[2] is a continuation
        // byte and backs off to 1, so the result is the single byte 61 and whole is false.
        qsizetype size = std::min(raw.size(), maxBytes);
        // Never part of a character: back off over continuation bytes.
        if (size < raw.size()) {
            while (size > 0 && (p[size] & 0xC0) == 0x80)
                --size;
        }
        if (whole)
            *whole = size == raw.size();
        out.reserve(size_t(size));
        LargeBuffer::expectFill(out.data(), size);
        out.assign(raw.data(), size_t(size));
        return out;
    }
    out.reserve(size_t(std::min(raw.size(), maxBytes)));
    LargeBuffer::expectFill(out.data(), qsizetype(out.capacity()));
    while (p != end) {
        const std::size_t before = out.size();
        // decode() relies on readString() having checked `raw`, so escapes and surrogate halves
        // are not validated again.
        if (*p != '\\') {
            const int length = *p < 0x80 ? 1 : sequenceLength(p, end);
            out.append(reinterpret_cast<const char *>(p), size_t(std::max(length, 1)));
            p += std::max(length, 1);
        } else {
            const Byte kind = p[1];
            p += 2;
            switch (kind) {
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::uint32_t codePoint = std::uint32_t(hexUnit(p, end));
                p += 4;
                if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
                    const std::uint32_t low = std::uint32_t(hexUnit(p + 2, end));
                    codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
                    p += 6;
                }
                appendUtf8(out, codePoint);
                break;
            }
            default: out += char(kind); break;  // '"', '\\', '/'
            }
        }
        // The character that crossed the limit is taken back whole, so the prefix ends on a
        // character boundary.
        if (qsizetype(out.size()) > maxBytes) {
            out.resize(before);
            if (whole)
                *whole = false;
            return out;
        }
    }
    if (whole)
        *whole = true;
    return out;
}

}  // namespace

// Decoding never makes the text longer than its raw bytes, so this limit always yields the whole
// string.
std::string Text::decoded() const { return decode(raw, escaped, raw.size(), nullptr); }

std::string Text::decodedPrefix(qsizetype maxBytes, bool *whole) const
{
    return decode(raw, escaped, std::max<qsizetype>(maxBytes, 0), whole);
}

bool Text::is(std::string_view plain) const
{
    // Unescaped text is compared byte for byte. Escaped text is decoded after a length bound: for
    // plain "id", raw text longer than 24 bytes cannot decode to two bytes.
    if (!escaped)
        return raw == QByteArrayView(plain.data(), qsizetype(plain.size()));
    // An escape stands for one to four bytes in at most twelve.
    if (raw.size() > 12 * qsizetype(plain.size()))
        return false;
    return decoded() == plain;
}

// On success the result is the offset just past the document and any white space after it.
std::optional<qsizetype> read(QByteArrayView bytes, Events &events, int maxDepth)
{
    const auto *begin = reinterpret_cast<const Byte *>(bytes.data());
    Reader in{begin, begin, begin + bytes.size()};
    // A byte order mark is the library's to read.
    if (in.p != in.end && *in.p == 0xEF)
        return std::nullopt;
    QVarLengthArray<bool, 64> open;  // the containers around the next value: true for an object
    for (;;) {
        // A value.
        in.skipSpace();
        if (in.p == in.end)
            return std::nullopt;
        const Byte c = *in.p;
        if (c == '{' || c == '[') {
            // Example: maxDepth 2 accepts [[1]] but refuses the third bracket of [[[1]]], since
            // two containers are already open.
            if (open.size() >= maxDepth)
                return std::nullopt;
            const bool object = c == '{';
            ++in.p;
            if (!(object ? events.startObject() : events.startArray()))
                return std::nullopt;
            in.skipSpace();
            // An empty container closes at once without touching the stack and then goes on to the
            // follow-up loop like any other value.
            if (in.p != in.end && *in.p == (object ? '}' : ']')) {
                ++in.p;
                if (!(object ? events.endObject() : events.endArray()))
                    return std::nullopt;
            } else {
                open.append(object);
                // An object's first member needs its key before its value, which the next pass of
                // the outer loop reads.
                if (object && !in.readKey(events))
                    return std::nullopt;
                continue;
            }
        } else if (c == '"') {
            Text text;
            if (!in.readString(text) || !events.string(text))
                return std::nullopt;
        } else if (c == 't' || c == 'f' || c == 'n') {
            const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
            const Scalar scalar = c == 't' ? Scalar::trueValue : c == 'f' ? Scalar::falseValue : Scalar::null;
            if (!in.readLiteral(word) || !events.scalar(scalar))
                return std::nullopt;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            if (!in.readNumber() || !events.scalar(Scalar::number))
                return std::nullopt;
        } else {
            return std::nullopt;
        }
        // What follows a value: the containers it ends, then the next value.
        for (;;) {
            in.skipSpace();
            if (open.isEmpty()) {
                // A NUL byte also ends the document, and the offset then points at it: {} followed
                // by a NUL gives 2.
                if (in.p == in.end || *in.p == 0)
                    return in.p - in.begin;
                return std::nullopt;
            }
            if (in.p == in.end)
                return std::nullopt;
            const bool object = open.last();
            // After a comma the next value is read; in [1,] that value starts with ] and is
            // refused.
            if (*in.p == ',') {
                ++in.p;
                if (object && !in.readKey(events))
                    return std::nullopt;
                break;
            }
            // A closer of the wrong kind, or any other byte, is refused; a matching one pops the
            // container and the loop checks what follows it.
            if (*in.p != (object ? '}' : ']'))
                return std::nullopt;
            ++in.p;
            open.removeLast();
            if (!(object ? events.endObject() : events.endArray()))
                return std::nullopt;
        }
    }
}

}  // namespace JsonScan
