#include "core/platform/JsonTree.h"
#include "core/platform/JsonBytes.h"
#include "core/platform/JsonForms.h"

#include <algorithm>
#include <array>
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

qint64 treeBytes(QByteArrayView body, qint64 enough)
{
    // A value in an array, and a member (its key string in place, then its
    // value) in an object; doubled, as a growing vector keeps up to as much
    // spare room again. A member also has its place in its object's table of
    // keys while the object is built.
    constexpr qint64 slot = 2 * qint64(sizeof(json));
    constexpr qint64 member = 2 * qint64(sizeof(std::string) + sizeof(json)) + JsonForms::MemberIndex::mostBytesPerMember;
    constexpr qint64 container = heapChunk(3 * sizeof(void *));  // the vector behind an array or object
    constexpr qint64 stringValue = heapChunk(sizeof(std::string));  // the string object behind a string value
    constexpr qint64 inPlace = 15;  // characters a string keeps without a buffer of its own
    static_assert(container + slot <= mostPerByte && stringValue <= mostPerByte && member - slot - stringValue <= mostPerByte);
    // What each byte outside strings adds.
    static constexpr auto costs = [] {
        std::array<qint64, 256> table{};
        table[':'] = member - slot - stringValue;  // the string before was a key: it lives in its member
        table['['] = container + slot;
        table['{'] = container + slot;
        table[','] = slot;
        return table;
    }();
    qint64 total = qint64(sizeof(json));
    const char *p = body.data();
    const char *const end = p + body.size();
    while (p < end && total < enough) {
        // A stretch at a time, so that the count can stop early without a test per byte.
        const char *const stop = end - p > 4096 ? p + 4096 : end;
        while (p < stop) {
            const char c = *p++;
            if (c != '"') {
                total += costs[static_cast<unsigned char>(c)];
                continue;
            }
            // Up to the closing quote, an escape and the byte after it counting as one.
            qint64 length = 0;
            p = JsonBytes::stringEnd(p, end, &length);
            if (p < end)
                ++p;
            total += stringValue + (length > inPlace ? heapChunk(length + 1) : 0);
        }
    }
    return total;
}

}  // namespace JsonTree
