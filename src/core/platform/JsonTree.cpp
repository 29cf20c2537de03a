#include "core/platform/JsonTree.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

namespace JsonTree {

using json = nlohmann::ordered_json;

namespace {

// What the allocator takes for a request of `bytes`: its header, rounded up
// to 16, at least 32; from 128 KiB on whole pages of their own.
constexpr qint64 heapChunk(qint64 bytes)
{
    if (bytes >= 128 * 1024)
        return (bytes + 16 + 4095) & ~qint64(4095);
    return std::max<qint64>(32, (bytes + 8 + 15) & ~qint64(15));
}

}  // namespace

qint64 treeBytes(QByteArrayView body)
{
    // A value in an array, and a member (its key string in place, then its
    // value) in an object; doubled, as a growing vector keeps up to as much
    // spare room again.
    constexpr qint64 slot = 2 * qint64(sizeof(json));
    constexpr qint64 member = 2 * qint64(sizeof(std::string) + sizeof(json));
    constexpr qint64 container = heapChunk(3 * sizeof(void *));  // the vector behind an array or object
    constexpr qint64 stringValue = heapChunk(sizeof(std::string));  // the string object behind a string value
    constexpr qint64 inPlace = 15;  // characters a string keeps without a buffer of its own
    qint64 total = qint64(sizeof(json));
    const char *p = body.data();
    const char *const end = p + body.size();
    while (p < end) {
        switch (*p++) {
        case '"': {
            // Up to the closing quote, an escape and the byte after it counting as one.
            qint64 length = 0;
            for (;;) {
                const char *quote = static_cast<const char *>(std::memchr(p, '"', size_t(end - p)));
                if (!quote)
                    quote = end;
                const char *escape = static_cast<const char *>(std::memchr(p, '\\', size_t(quote - p)));
                if (!escape) {
                    length += quote - p;
                    p = quote;
                    break;
                }
                length += escape - p + 1;
                p = std::min(escape + 2, end);
            }
            if (p < end)
                ++p;
            total += stringValue + (length > inPlace ? heapChunk(length + 1) : 0);
            break;
        }
        case ':':  // the string before was a key: it lives in its member, no string object of its own
            total += member - slot - stringValue;
            break;
        case '[':
        case '{':
            total += container + slot;
            break;
        case ',':
            total += slot;
            break;
        default:
            break;
        }
    }
    return total;
}

}  // namespace JsonTree
