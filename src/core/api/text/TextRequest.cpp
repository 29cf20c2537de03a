/*
 * Turns history records of text requests into JSON and back, and makes short texts from them.
 * `fromJson` reads every field through a `Reader` that keeps only the first error. The read goes
 * on past failures with default values and drops the whole record at the end if any error was
 * recorded. `toJson` always writes the required keys and writes optional ones through
 * `putOptional`; `ordered_json` keeps the keys in the order they are written.
 */
#include "core/api/text/TextRequest.h"

#include "core/platform/JsonForms.h"

#include <cmath>
#include <limits>

using json = nlohmann::ordered_json;

namespace {

// Reading with the strictness of a typed decoder: a present value of the
// wrong type fails the record; a null optional is absent.
struct Reader {
    // Referenced, not owned: the JSON must outlive the reader.
    const json &object;
    // The first failure's message; later failures leave it unchanged.
    QString error;

    // A null value counts as absent, so a required key holding null fails like a missing one.
    const json *value(const char *key, bool required)
    {
        auto it = object.find(key);
        if (it == object.end() || it->is_null()) {
            if (required && error.isEmpty())
                error = QStringLiteral("Schlüssel „%1“ fehlt").arg(QLatin1String(key));
            return nullptr;
        }
        return &*it;
    }
    void wrong(const char *key)
    {
        if (error.isEmpty())
            error = QStringLiteral("Schlüssel „%1“ hat den falschen Typ").arg(QLatin1String(key));
    }

    // A value of the wrong type records the error and yields nullopt, so the caller's `value_or`
    // default fills the field of a record that fails anyway.
    std::optional<QString> string(const char *key, bool required)
    {
        const json *v = value(key, required);
        if (!v)
            return std::nullopt;
        if (!v->is_string()) {
            wrong(key);
            return std::nullopt;
        }
        return QString::fromStdString(v->get<std::string>());
    }
    std::optional<bool> boolean(const char *key, bool required)
    {
        const json *v = value(key, required);
        if (!v)
            return std::nullopt;
        if (!v->is_boolean()) {
            wrong(key);
            return std::nullopt;
        }
        return v->get<bool>();
    }
    std::optional<double> number(const char *key, bool required)
    {
        const json *v = value(key, required);
        if (!v)
            return std::nullopt;
        if (!v->is_number()) {
            wrong(key);
            return std::nullopt;
        }
        return v->get<double>();
    }
    // An integer, also written as a number with a zero fraction.
    std::optional<qint64> integer(const char *key, bool required)
    {
        const json *v = value(key, required);
        if (!v)
            return std::nullopt;
        if (v->is_number_integer()) {
            if (v->is_number_unsigned() && v->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())) {
                wrong(key);
                return std::nullopt;
            }
            return qint64(v->get<std::int64_t>());
        }
        if (v->is_number_float()) {
            const double d = v->get<double>();
            if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
                return qint64(d);
        }
        wrong(key);
        return std::nullopt;
    }
    // A string that does not parse as a UUID is reported as the wrong type.
    std::optional<QUuid> uuid(const char *key, bool required)
    {
        const auto text = string(key, required);
        if (!text)
            return std::nullopt;
        const auto id = JsonForms::parseUuid(*text);
        if (!id)
            wrong(key);
        return id;
    }
    // Seconds go through `dateFromReference`; an invalid result records the error, and the record
    // fails through it.
    std::optional<QDateTime> date(const char *key, bool required)
    {
        const auto seconds = number(key, required);
        if (!seconds)
            return std::nullopt;
        const QDateTime date = JsonForms::dateFromReference(*seconds);
        if (!date.isValid())
            wrong(key);
        return date;
    }
};

// Reads a nested speed object with its own Reader and reports any failure inside it as the outer
// key having the wrong type. "total" is required, so a speed without it fails the record; an
// absent or null speed is simply none.
std::optional<TextGateway::TextSpeed> strictSpeed(Reader &outer, const char *key)
{
    const json *v = outer.value(key, false);
    if (!v)
        return std::nullopt;
    if (!v->is_object()) {
        outer.wrong(key);
        return std::nullopt;
    }
    Reader inner{*v, {}};
    TextGateway::TextSpeed speed;
    speed.promptTokens = inner.integer("promptTokens", false);
    speed.completionTokens = inner.integer("completionTokens", false);
    speed.firstToken = inner.number("firstToken", false);
    speed.total = inner.number("total", true).value_or(0);
    if (!inner.error.isEmpty()) {
        outer.wrong(key);
        return std::nullopt;
    }
    return speed;
}

} // namespace

// Splits at '\n' only, so a '\r' stays on the line. When every line is empty the text comes back
// unchanged, e.g. "\n\n"; empty text gives an empty string.
QString firstNonEmptyLine(const QString &text)
{
    for (const QStringView line : QStringView(text).split(u'\n'))
        if (!line.isEmpty())
            return line.toString();
    return text;
}

// Accepts only a name usable as one path component: not empty, not "." or "..", and without slash,
// backslash or NUL.
std::optional<QString> TextRequest::usableOrderFolder() const
{
    if (!orderFolder || orderFolder->isEmpty() || *orderFolder == u"." || *orderFolder == u".."
        || orderFolder->contains(u'/') || orderFolder->contains(u'\\') || orderFolder->contains(QChar(0)))
        return std::nullopt;
    return orderFolder;
}

// A regenerated request names its base version by looking up `basedOn` among `versions`. With no
// match, or no `basedOn`, it speaks of a deleted version. Other requests quote the first line of
// their prompt.
QString TextRequest::requestSummary(const QList<TextRequest> &versions) const
{
    if (regenerated.value_or(false)) {
        QString label = QStringLiteral("einer gelöschten Version");
        if (basedOn)
            for (const TextRequest &each : versions)
                if (each.id == *basedOn) {
                    label = QStringLiteral("Version ") + QString::number(each.versionNumber());
                    break;
                }
        return QStringLiteral("neu generiert aus ") + label;
    }
    return QStringLiteral("„") + firstNonEmptyLine(prompt) + QStringLiteral("“");
}

QString TextRequest::stateName(State state)
{
    switch (state) {
    case State::running: return QStringLiteral("running");
    case State::finished: return QStringLiteral("finished");
    case State::cancelled: return QStringLiteral("cancelled");
    case State::failed: return QStringLiteral("failed");
    }
    return {};
}

// The inverse of `stateName`; an unknown name gives nullopt.
std::optional<TextRequest::State> TextRequest::stateNamed(const QString &name)
{
    for (State state : {State::running, State::finished, State::cancelled, State::failed})
        if (stateName(state) == name)
            return state;
    return std::nullopt;
}

json TextRequest::toJson() const
{
    using JsonForms::putOptional;
    json out = json::object();
    out["id"] = JsonForms::uuidText(id).toStdString();
    out["number"] = number;
    out["receivedAt"] = JsonForms::referenceSeconds(receivedAt);
    out["prompt"] = prompt.toStdString();
    out["system"] = system.toStdString();
    out["role"] = role.toStdString();
    out["thinking"] = thinking;
    json names = json::array();
    for (const QString &name : attachments)
        names.push_back(name.toStdString());
    out["attachments"] = std::move(names);
    out["answer"] = answer.toStdString();
    out["reasoning"] = reasoning.toStdString();
    putOptional(out, "model", model);
    if (speed)
        out["speed"] = speed->toJSON();
    putOptional(out, "error", error);
    putOptional(out, "duration", duration);
    out["state"] = stateName(state).toStdString();
    putOptional(out, "family", family);
    putOptional(out, "basedOn", basedOn);
    putOptional(out, "context", context);
    putOptional(out, "version", version);
    putOptional(out, "regenerated", regenerated);
    putOptional(out, "orderNumber", orderNumber);
    putOptional(out, "orderFolder", orderFolder);
    putOptional(out, "engine", engine);
    return out;
}

std::optional<TextRequest> TextRequest::fromJson(const json &object, QString *error)
{
    if (!object.is_object()) {
        if (error)
            *error = QStringLiteral("Eintrag ist kein Objekt");
        return std::nullopt;
    }
    Reader r{object, {}};
    TextRequest t;
    t.id = r.uuid("id", true).value_or(QUuid());
    t.number = r.integer("number", true).value_or(0);
    t.receivedAt = r.date("receivedAt", true).value_or(QDateTime());
    t.prompt = r.string("prompt", true).value_or(QString());
    t.system = r.string("system", true).value_or(QString());
    t.role = r.string("role", true).value_or(QString());
    t.thinking = r.boolean("thinking", true).value_or(false);
    // The first non-string element stops the list; names read before it are kept, but the record
    // fails.
    if (const json *names = r.value("attachments", true)) {
        if (!names->is_array())
            r.wrong("attachments");
        else
            for (const json &name : *names) {
                if (!name.is_string()) {
                    r.wrong("attachments");
                    break;
                }
                t.attachments.append(QString::fromStdString(name.get<std::string>()));
            }
    }
    t.answer = r.string("answer", true).value_or(QString());
    t.reasoning = r.string("reasoning", true).value_or(QString());
    t.model = r.string("model", false);
    t.speed = strictSpeed(r, "speed");
    t.error = r.string("error", false);
    t.duration = r.number("duration", false);
    // An unknown state name is an error; `t.state` keeps its default.
    if (const auto state = r.string("state", true)) {
        if (const auto named = stateNamed(*state))
            t.state = *named;
        else if (r.error.isEmpty())
            r.error = QStringLiteral("unbekannter Zustand „%1“").arg(*state);
    }
    t.family = r.uuid("family", false);
    t.basedOn = r.uuid("basedOn", false);
    t.context = r.uuid("context", false);
    t.version = r.integer("version", false);
    t.regenerated = r.boolean("regenerated", false);
    t.orderNumber = r.integer("orderNumber", false);
    t.orderFolder = r.string("orderFolder", false);
    t.engine = r.string("engine", false);
    // Any recorded error drops the whole record, and `error`, when given, receives the first
    // message.
    if (!r.error.isEmpty()) {
        if (error)
            *error = r.error;
        return std::nullopt;
    }
    return t;
}
