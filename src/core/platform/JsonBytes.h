#pragma once

#include <QtGlobal>

#include <cstdint>
#include <cstring>

// Steps over the bytes of a JSON text without parsing it, for the checks and
// estimates that run before a parse. Each byte is looked at once, whatever
// the text holds.
namespace JsonBytes {

// Eight bytes looked at together, as one word.
inline constexpr std::uint64_t ones = 0x0101010101010101ULL;   // 0x01 in each byte
inline constexpr std::uint64_t highs = 0x8080808080808080ULL;  // the high bit of each byte

inline std::uint64_t word8(const void *p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Nonzero when one of the bytes of `word` is `c`.
inline std::uint64_t hasByte(std::uint64_t word, unsigned char c)
{
    const std::uint64_t v = word ^ (ones * c);
    return (v - ones) & ~v & highs;
}

// Nonzero when one of the bytes of `word` is a quote or a backslash.
inline std::uint64_t quoteOrBackslash(std::uint64_t word) { return hasByte(word, '"') | hasByte(word, '\\'); }

// Whether none of the eight bytes at `p` is a quote or a backslash.
inline bool plainWord(const char *p) { return quoteOrBackslash(word8(p)) == 0; }

// The end of a string whose opening quote stands just before `p`: its
// closing quote, or `end` when it has none. `length` (when given) counts its
// bytes with an escape and the byte after it as one. Runs of plain bytes are
// crossed eight at a time, and the search goes on from each escape instead
// of starting again, so a string full of escapes costs what a plain one does.
inline const char *stringEnd(const char *p, const char *end, qint64 *length = nullptr)
{
    qint64 count = 0;
    for (;;) {
        const char *const from = p;
        while (end - p >= 8 && plainWord(p))
            p += 8;
        while (p != end && *p != '"' && *p != '\\')
            ++p;
        count += p - from;
        if (p == end || *p == '"')
            break;
        ++count;  // an escape and the byte it escapes
        p = end - p >= 2 ? p + 2 : end;
    }
    if (length)
        *length = count;
    return p;
}

}  // namespace JsonBytes
