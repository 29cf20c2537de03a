#pragma once

// The persisted JSON forms shared by every stored file and settings list:
// dates as seconds since 2001-01-01T00:00:00Z (a double), UUIDs upper-case
// 8-4-4-4-12, absent optional fields left out (never null), and an enum case
// with payload as an object with one key (the case name) whose value holds
// the payload fields (`_0` for an unlabelled one).

#include "core/platform/JsonBytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace JsonForms {

// The JSON library parses and destroys without recursion but copies, compares
// and writes documents recursively: a body nested some ten thousand levels deep
// could overflow the stack. Client bodies nested deeper than this are not
// taken apart.
inline constexpr int maxNesting = 512;

// Whether bytes that begin as JSON nest arrays and objects deeper than `limit`
// levels; looks at the bytes only (strings skipped), without parsing.
inline bool nestedDeeperThan(QByteArrayView body, int limit)
{
    qsizetype i = 0;
    while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\r' || body[i] == '\n'))
        ++i;
    if (i == body.size() || (body[i] != '{' && body[i] != '['))
        return false;
    int depth = 0;
    const char *const data = body.data();
    for (; i < body.size(); ++i) {
        const char c = data[i];
        if (c == '"') {
            i = JsonBytes::stringEnd(data + i + 1, data + body.size()) - data;
        } else if (c == '{' || c == '[') {
            if (++depth > limit)
                return true;
        } else if (c == '}' || c == ']')
            --depth;
    }
    return false;
}


using json = nlohmann::ordered_json;

// Seconds between 1970-01-01Z and 2001-01-01Z.
inline constexpr double referenceOffset = 978307200.0;

inline double referenceSeconds(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0 - referenceOffset;
}

inline QDateTime dateFromReference(double seconds)
{
    if (!std::isfinite(seconds))
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((seconds + referenceOffset) * 1000.0)), Qt::UTC);
}

inline QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A random (version 4) UUID from the process's securely seeded generator:
// as unique as QUuid::createUuid(), without a read of the system's random
// source (on virtual machines that costs microseconds) per id. For ids that
// name things, not for secrets.
QUuid newUuid();

// A UUID text in 8-4-4-4-12 form (either case); nullopt for anything else.
inline std::optional<QUuid> parseUuid(const QString &text)
{
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

inline std::string str(const QString &s) { return s.toStdString(); }

// Optional fields: written only when present; a non-finite double counts as absent.
template <typename T>
inline void putOptional(json &object, const char *key, const std::optional<T> &value)
{
    if (value)
        object[key] = *value;
}
inline void putOptional(json &object, const char *key, const std::optional<double> &value)
{
    if (value && std::isfinite(*value))
        object[key] = *value;
}
inline void putOptional(json &object, const char *key, const std::optional<QString> &value)
{
    if (value)
        object[key] = value->toStdString();
}
inline void putOptional(json &object, const char *key, const std::optional<QDateTime> &value)
{
    if (value && value->isValid())
        object[key] = referenceSeconds(*value);
}
inline void putOptional(json &object, const char *key, const std::optional<QUuid> &value)
{
    if (value)
        object[key] = uuidText(*value).toStdString();
}

// Readers that give nullopt for a missing key or a value of another type.
inline std::optional<QString> optString(const json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}
inline std::optional<double> optDouble(const json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}
inline std::optional<qint64> optInt(const json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (it->is_number_integer())
        return qint64(it->get<std::int64_t>());
    if (it->is_number_float()) {
        const double d = it->get<double>();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18)
            return qint64(d);
    }
    return std::nullopt;
}
inline std::optional<bool> optBool(const json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}
inline std::optional<QDateTime> optDate(const json &object, const char *key)
{
    auto d = optDouble(object, key);
    if (!d)
        return std::nullopt;
    const QDateTime date = dateFromReference(*d);
    if (!date.isValid())
        return std::nullopt;
    return date;
}
inline std::optional<QUuid> optUuid(const json &object, const char *key)
{
    auto s = optString(object, key);
    if (!s)
        return std::nullopt;
    return parseUuid(*s);
}

// Enum with payload: {"case": {...payload}}; an unlabelled payload sits under "_0".
inline json enumCase(const char *name, json payload = json::object())
{
    json j = json::object();
    j[name] = std::move(payload);
    return j;
}
// The case name of an enum-with-payload object, or the text of a plain enum.
inline std::optional<std::string> enumCaseName(const json &value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_object() && value.size() == 1)
        return value.begin().key();
    return std::nullopt;
}

// Compact JSON text; invalid UTF-8 in strings is replaced instead of throwing.
inline QByteArray dump(const json &value)
{
    const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// The one way JSON from outside the process (request bodies, engine, remote
// and peer answers, stream events, files read at start) is taken apart.
// Documents nested deeper than maxNesting or larger than the byte limit are
// refused before parsing, so copying, comparing and writing them (which the
// library does recursively) stay within a small stack.
inline constexpr qint64 maxDocumentBytes = 64LL * 1024 * 1024;  // request bodies and engine answers
inline constexpr qint64 maxModelListBytes = 16LL * 1024 * 1024; // an engine's model list

enum class ParseFault {
    none,
    syntax,       // not JSON
    tooDeep,      // nested deeper than maxNesting
    tooLarge,     // more bytes than the limit
    outOfRange,   // a number beyond the range of a double or a 64-bit integer
};

struct ParseProblem {
    ParseFault fault = ParseFault::none;
    QString field;  // for outOfRange: the key the number stands under (empty at the top)
};

namespace detail {

// The library's tree of a JSON text, as its parse makes it (a repeated key
// keeps its first place and its last value), in time linear in the bytes.
// For bytes that parse refuses: false, `tree` unspecified, and `problem` the
// fault (syntax, or a number out of range and the last key read before it).
bool buildTree(QByteArrayView bytes, json &tree, ParseProblem &problem);

} // namespace detail

// The members of one object being built, found by key in constant time. The
// library's object looks a key up by walking its members, so filling an
// object of n distinct keys through it costs n²/2 comparisons; this keeps a
// table of the object's keys once it has more than a few.
class MemberIndex {
public:
    // The member of `key` in `members`, which only this index fills while
    // the object is built: the one already there (a repeated key keeps its
    // first place; the caller puts its last value), else a new one with a
    // null value at the end.
    json::object_t::value_type &member(json::object_t &members, std::string &&key);

    // The most the table takes per member while its object is built (four
    // slots), for the estimate of a tree.
    static constexpr std::size_t mostBytesPerMember = 4 * 8;

private:
    struct Slot {
        std::uint32_t member = 0;  // its index + 1; 0: a free slot
        std::uint32_t hash = 0;    // of its key
    };
    static_assert(sizeof(Slot) == 8);
    void rebuild(const json::object_t &members, std::size_t size);

    std::vector<Slot> m_slots;  // open addressing
};

// Builds the library's tree of a document from its events (a parse's or a
// scan's), in time linear in the events: objects are filled through a
// MemberIndex each, and a repeated key keeps its first place and its last
// value, as in the library's own tree. The pointers it keeps stay valid: a
// container's place never moves while it is open, since only its last
// element or pending member is ever added to.
class TreeAssembler {
public:
    explicit TreeAssembler(json &root) : m_root(root) {}

    // Puts a value at the root, at the end of the open array, or as the
    // pending member of the open object; returns where it now is.
    json *put(json &&value);
    // Puts a container and opens it for what follows, until close().
    void open(json &&container) { m_open.push_back({put(std::move(container)), {}}); }
    void close() { m_open.pop_back(); }
    // Names the open object's next member; returns its stored key, which
    // stays valid while the tree does.
    const std::string &key(std::string &&name);

private:
    struct Open {
        json *value;
        MemberIndex index;  // empty for an array
    };

    json &m_root;
    std::vector<Open> m_open;  // the containers around the next value, innermost last
    json *m_slot = nullptr;    // where an object's next value goes
};

// Parses bytes from outside within the limits; nullopt on any fault, which
// `problem` then names.
inline std::optional<json> parse(QByteArrayView bytes, qint64 maxBytes = maxDocumentBytes,
                                 ParseProblem *problem = nullptr)
{
    auto refuse = [&](ParseFault fault, QString field = {}) -> std::optional<json> {
        if (problem)
            *problem = {fault, std::move(field)};
        return std::nullopt;
    };
    if (bytes.size() > maxBytes)
        return refuse(ParseFault::tooLarge);
    if (nestedDeeperThan(bytes, maxNesting))
        return refuse(ParseFault::tooDeep);
    json doc;
    ParseProblem found;
    if (!detail::buildTree(bytes, doc, found))
        return refuse(found.fault, std::move(found.field));
    if (problem)
        *problem = {};
    return doc;
}

// The bounded parse for an event reader (nlohmann::json_sax) instead of a tree:
// false for bytes the parse above refuses (the reader may have seen events
// before the fault, and none for too deep or too large).
template <typename Reader>
bool readEvents(QByteArrayView bytes, Reader &reader, qint64 maxBytes = maxDocumentBytes)
{
    if (bytes.size() > maxBytes || nestedDeeperThan(bytes, maxNesting))
        return false;
    return json::sax_parse(bytes.data(), bytes.data() + bytes.size(), &reader);
}

// The same parse in the library's own form: a discarded value on any fault.
inline json parseOrDiscarded(QByteArrayView bytes, qint64 maxBytes = maxDocumentBytes)
{
    auto doc = parse(bytes, maxBytes);
    if (!doc)
        return json(json::value_t::discarded);
    return std::move(*doc);
}

// A parse that only tells whether the bytes are a JSON object, and gives it
// (an empty object otherwise): the common form of a body reader.
inline json parseObjectOr(QByteArrayView bytes, json fallback = json::object(), qint64 maxBytes = maxDocumentBytes)
{
    auto doc = parse(bytes, maxBytes);
    if (!doc || !doc->is_object())
        return fallback;
    return std::move(*doc);
}

} // namespace JsonForms
