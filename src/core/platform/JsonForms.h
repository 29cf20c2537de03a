#pragma once

// The persisted JSON forms shared by every stored file and settings list:
// dates as seconds since 2001-01-01T00:00:00Z (a double), UUIDs upper-case
// 8-4-4-4-12, absent optional fields left out (never null), and an enum case
// with payload as an object with one key (the case name) whose value holds
// the payload fields (`_0` for an unlabelled one).

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace JsonForms {

// The JSON library parses and destroys without recursion but copies, compares
// and writes documents recursively: a body nested some ten thousand levels deep
// could overflow the stack. Client bodies nested deeper than this are not
// taken apart.
inline constexpr int maxNesting = 512;

// Whether bytes that begin as JSON nest arrays and objects deeper than `limit`
// levels; looks at the bytes only (strings skipped), without parsing.
inline bool nestedDeeperThan(const QByteArray &body, int limit)
{
    qsizetype i = 0;
    while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\r' || body[i] == '\n'))
        ++i;
    if (i == body.size() || (body[i] != '{' && body[i] != '['))
        return false;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (; i < body.size(); ++i) {
        const char c = body[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[') {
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

inline QUuid newUuid() { return QUuid::createUuid(); }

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
inline QString qstr(const json &j) { return j.is_string() ? QString::fromStdString(j.get<std::string>()) : QString(); }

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

// Strict parse: nullopt on any syntax error.
inline std::optional<json> parse(const QByteArray &bytes)
{
    json doc = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (doc.is_discarded())
        return std::nullopt;
    return doc;
}

} // namespace JsonForms
