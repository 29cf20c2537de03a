/*
 * Converts jobs and their states to and from the ordered JSON form kept in the job file, and
 * offers helpers for durations and kind names. toJson writes the fields in a fixed order and
 * leaves absent optionals out. fromJson reads them back through a local Reader that records only
 * the first error and keeps reading, so one pass yields either a complete Job or that first
 * message. A state is an object with exactly one key naming its case, and the value under that key
 * holds the payload.
 */
#include "core/service/Job.h"

#include "core/platform/JsonForms.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

using json = nlohmann::ordered_json;
using namespace JsonForms;

// Only the fields a case uses are compared. Two failed states compare by message, two running
// states by step and of, and two queued or finished states are equal even if stray step values
// differ.
bool Job::State::operator==(const State &other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Case::running:
        return step == other.step && of == other.of;
    case Case::failed:
        return message == other.message;
    default:
        return true;
    }
}

// For example, a start at 10:00:00.000 and a finish at 10:00:02.500 give 2.5. While the job is
// still open, the end is `now`.
std::optional<double> Job::duration(const QDateTime &now) const
{
    if (!startedAt)
        return std::nullopt;
    const QDateTime end = finishedAt.value_or(now);
    return double(startedAt->msecsTo(end)) / 1000.0;
}

// The returned text is what toJson writes and kindFromName reads back; the empty fallback serves
// only a value outside the three enumerators.
QString Job::kindName(Kind kind)
{
    switch (kind) {
    case Kind::image: return QStringLiteral("image");
    case Kind::speech: return QStringLiteral("speech");
    case Kind::music: return QStringLiteral("music");
    }
    return {};
}

// The match is exact and case-sensitive, so "Image" gives nullopt, which fromJson reports as an
// error.
std::optional<Job::Kind> Job::kindFromName(const QString &name)
{
    if (name == QLatin1String("image"))
        return Kind::image;
    if (name == QLatin1String("speech"))
        return Kind::speech;
    if (name == QLatin1String("music"))
        return Kind::music;
    return std::nullopt;
}

json Job::stateToJson(const State &state)
{
    switch (state.kind) {
    case State::Case::queued:
        return enumCase("queued");
    // The payload is {"step": …, "of": …}; stateFromJson requires both keys.
    case State::Case::running: {
        json payload = json::object();
        payload["step"] = state.step;
        payload["of"] = state.of;
        return enumCase("running", payload);
    }
    case State::Case::finished:
        return enumCase("finished");
    // The message goes under "_0", the key stateFromJson looks for.
    case State::Case::failed: {
        json payload = json::object();
        payload["_0"] = state.message.toStdString();
        return enumCase("failed", payload);
    }
    }
    return enumCase("queued");
}

// to_chars without a precision writes the shortest text that reads back to the same float. Parsing
// that text as a double gives the double nearest to it, so 1.1f becomes "1.1" and then 1.1.
double Job::shortestDouble(float value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer - 1, value);
    // from_chars, unlike strtod, reads the point whatever locale is in force.
    double out = 0;
    // The text has no terminator; from_chars reads only up to result.ptr. If nothing parses, out
    // stays 0.
    std::from_chars(buffer, result.ptr, out);
    return out;
}

namespace {

// Strict readers: a missing key or null is absent (nullopt with no error);
// a value of another type is an error.
struct Reader {
    // This is held by reference, so a Reader must not outlive the JSON object it reads.
    const json &object;
    // Only the first failure is kept; later fail or missing calls leave it unchanged, so the
    // message names the earliest bad key in read order.
    QString error;

    // A missing key and an explicit null both give nullptr, so every reader treats them alike as
    // absent.
    const json *find(const char *key)
    {
        auto it = object.find(key);
        if (it == object.end() || it->is_null())
            return nullptr;
        return &*it;
    }
    void fail(const char *key, const char *what)
    {
        if (error.isEmpty())
            error = QStringLiteral("Wert von „%1“ ist %2.").arg(QLatin1String(key), QString::fromUtf8(what));
    }
    void missing(const char *key)
    {
        if (error.isEmpty())
            error = QStringLiteral("Schlüssel „%1“ fehlt.").arg(QLatin1String(key));
    }

    std::optional<QString> string(const char *key)
    {
        const json *v = find(key);
        if (!v)
            return std::nullopt;
        if (!v->is_string()) {
            fail(key, "kein Text");
            return std::nullopt;
        }
        return QString::fromStdString(v->get<std::string>());
    }
    std::optional<qint64> integer(const char *key)
    {
        // The presence check comes first, so an absent or null key is not reported. Which values
        // count as integers is up to optInt.
        if (!find(key))
            return std::nullopt;
        auto value = optInt(object, key);
        if (!value)
            fail(key, "keine ganze Zahl");
        return value;
    }
    // This accepts an unsigned value, a non-negative signed value, or a finite, non-negative whole
    // float below the bound. For example, 42 and 42.0 pass, while -1 and 1.5 record an error.
    std::optional<quint64> unsignedInteger(const char *key)
    {
        const json *v = find(key);
        if (!v)
            return std::nullopt;
        if (v->is_number_unsigned())
            return v->get<std::uint64_t>();
        if (v->is_number_integer() && v->get<std::int64_t>() >= 0)
            return quint64(v->get<std::int64_t>());
        if (v->is_number_float()) {
            const double d = v->get<double>();
            if (std::isfinite(d) && d >= 0 && d == std::floor(d) && d < 1.8446744073709552e19)
                return quint64(d);
        }
        fail(key, "keine vorzeichenlose ganze Zahl");
        return std::nullopt;
    }
    std::optional<double> number(const char *key)
    {
        const json *v = find(key);
        if (!v)
            return std::nullopt;
        if (!v->is_number()) {
            fail(key, "keine Zahl");
            return std::nullopt;
        }
        return v->get<double>();
    }
    std::optional<bool> boolean(const char *key)
    {
        const json *v = find(key);
        if (!v)
            return std::nullopt;
        if (!v->is_boolean()) {
            fail(key, "kein Wahrheitswert");
            return std::nullopt;
        }
        return v->get<bool>();
    }
    // uuid, date and url build on string and number, so a wrong JSON type is already reported by
    // the inner reader. These only add their own error for a value of the right type that does not
    // parse.
    std::optional<QUuid> uuid(const char *key)
    {
        auto text = string(key);
        if (!text)
            return std::nullopt;
        auto id = parseUuid(*text);
        if (!id)
            fail(key, "keine UUID");
        return id;
    }
    std::optional<QDateTime> date(const char *key)
    {
        auto seconds = number(key);
        if (!seconds)
            return std::nullopt;
        // An invalid QDateTime from dateFromReference counts as a wrong form, not as absent.
        const QDateTime value = dateFromReference(*seconds);
        if (!value.isValid()) {
            fail(key, "kein Datum");
            return std::nullopt;
        }
        return value;
    }
    std::optional<QUrl> url(const char *key)
    {
        auto text = string(key);
        if (!text)
            return std::nullopt;
        const QUrl value(*text, QUrl::StrictMode);
        if (text->isEmpty() || !value.isValid() || value.isRelative()) {
            fail(key, "keine gültige Adresse");
            return std::nullopt;
        }
        return value;
    }
    std::optional<QStringList> strings(const char *key)
    {
        const json *v = find(key);
        if (!v)
            return std::nullopt;
        if (!v->is_array()) {
            fail(key, "keine Liste");
            return std::nullopt;
        }
        QStringList list;
        // One non-text item rejects the whole list: ["a", 1] gives nullopt and an error, not
        // ["a"].
        for (const json &item : *v) {
            if (!item.is_string()) {
                fail(key, "keine Liste von Texten");
                return std::nullopt;
            }
            list.append(QString::fromStdString(item.get<std::string>()));
        }
        return list;
    }

    // When a value is absent, this records "missing" only if the key itself is absent or null. A
    // key that is present but malformed has already recorded its own error and is not reported
    // twice. Returning T{} lets the read continue.
    template <typename T>
    T required(const char *key, std::optional<T> value)
    {
        if (!value) {
            if (!find(key))
                missing(key);
            return T{};
        }
        return *value;
    }
};

} // namespace

// Sets `error` only on failure, and only when it is non-null. Keys other than the four case names
// are ignored.
std::optional<Job::State> Job::stateFromJson(const json &value, QString *error)
{
    auto failWith = [error](const QString &text) -> std::optional<State> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    if (!value.is_object())
        return failWith(QStringLiteral("Zustand ist kein Objekt."));
    static const char *const names[] = {"queued", "running", "finished", "failed"};
    int found = -1;
    int count = 0;
    // Counting all four names makes {"queued":{}, "finished":{}} an error instead of taking
    // whichever comes first.
    for (int i = 0; i < 4; ++i) {
        if (value.contains(names[i])) {
            found = i;
            ++count;
        }
    }
    if (count != 1)
        return failWith(QStringLiteral("Zustand muss genau einen Fall nennen."));
    const json &payload = value.at(names[found]);
    switch (found) {
    // Queued and finished ignore their payload, whatever its form.
    case 0:
        return State::queued();
    case 2:
        return State::finished();
    case 1: {
        if (!payload.is_object())
            return failWith(QStringLiteral("Zustand „running“ ist kein Objekt."));
        // For example, {"running": {"step": 3, "of": 10}} gives running(3, 10). A missing or
        // non-integer step or of fails as a whole.
        auto step = optInt(payload, "step");
        auto of = optInt(payload, "of");
        if (!step || !of)
            return failWith(QStringLiteral("Zustand „running“ braucht „step“ und „of“."));
        return State::running(*step, *of);
    }
    case 3: {
        if (!payload.is_object() || !payload.contains("_0") || !payload.at("_0").is_string())
            return failWith(QStringLiteral("Zustand „failed“ braucht „_0“."));
        return State::failed(QString::fromStdString(payload.at("_0").get<std::string>()));
    }
    }
    return failWith(QStringLiteral("Unbekannter Zustand."));
}

// The keys go in the order of Job's fields; ordered_json keeps that insertion order in the file.
json Job::toJson() const
{
    json j = json::object();
    j["id"] = uuidText(id).toStdString();
    j["number"] = number;
    j["prompt"] = prompt.toStdString();
    j["width"] = width;
    j["height"] = height;
    j["steps"] = steps;
    // Stored through a float as 32-bit values are; a value that is not finite
    // would make the whole file unwritable, so it is written as 0 (not applicable).
    j["guidance"] = std::isfinite(guidance) ? shortestDouble(guidance) : 0.0;
    putOptional(j, "seed", seed);
    j["client"] = client.toStdString();
    putOptional(j, "idea", idea);
    putOptional(j, "style", style);
    putOptional(j, "family", family);
    putOptional(j, "version", version);
    putOptional(j, "basedOn", basedOn);
    putOptional(j, "wish", wish);
    putOptional(j, "regenerated", regenerated);
    j["receivedAt"] = referenceSeconds(receivedAt);
    // kind is written only when it is set; effectiveKind treats an absent kind as image.
    if (kind)
        j["kind"] = kindName(*kind).toStdString();
    putOptional(j, "language", language);
    putOptional(j, "voice", voice);
    putOptional(j, "speed", speed);
    putOptional(j, "lyrics", lyrics);
    putOptional(j, "requestedSeconds", requestedSeconds);
    putOptional(j, "format", format);
    putOptional(j, "audioSeconds", audioSeconds);
    putOptional(j, "role", role);
    putOptional(j, "model", model);
    putOptional(j, "engine", engine);
    if (references) {
        json list = json::array();
        for (const QString &path : *references)
            list.push_back(path.toStdString());
        j["references"] = list;
    }
    putOptional(j, "orderNumber", orderNumber);
    putOptional(j, "orderFolder", orderFolder);
    putOptional(j, "replaces", replaces);
    // The state is always written, since fromJson treats a missing state as an error.
    j["state"] = stateToJson(state);
    putOptional(j, "startedAt", startedAt);
    putOptional(j, "finishedAt", finishedAt);
    if (fileURL)
        j["fileURL"] = fileURL->toString(QUrl::FullyEncoded).toStdString();
    return j;
}

// Every key is read even after a failure, so the reported error is the first one in read order.
// The job is returned only when no error was recorded; otherwise the partly filled job is dropped.
std::optional<Job> Job::fromJson(const json &object, QString *error)
{
    if (!object.is_object()) {
        if (error)
            *error = QStringLiteral("Eintrag ist kein Objekt.");
        return std::nullopt;
    }
    Reader r{object, {}};
    Job job;
    // The reads that go through required overwrite the defaults of a fresh Job, such as its new id
    // and its current receivedAt, even when they fail (then with T{}).
    job.id = r.required("id", r.uuid("id"));
    job.number = r.required("number", r.integer("number"));
    job.prompt = r.required("prompt", r.string("prompt"));
    job.width = r.required("width", r.integer("width"));
    job.height = r.required("height", r.integer("height"));
    job.steps = r.required("steps", r.integer("steps"));
    // The value is read as a double and narrowed to float, the type guidance is kept in.
    job.guidance = float(r.required("guidance", r.number("guidance")));
    job.seed = r.unsignedInteger("seed");
    job.client = r.required("client", r.string("client"));
    job.idea = r.string("idea");
    job.style = r.string("style");
    job.family = r.uuid("family");
    job.version = r.integer("version");
    job.basedOn = r.uuid("basedOn");
    job.wish = r.string("wish");
    job.regenerated = r.boolean("regenerated");
    job.receivedAt = r.required("receivedAt", r.date("receivedAt"));
    // A kind that is present but names no known kind is an error; an absent kind leaves the field
    // empty.
    if (auto name = r.string("kind")) {
        job.kind = kindFromName(*name);
        if (!job.kind)
            r.fail("kind", "keine bekannte Art");
    }
    job.language = r.string("language");
    job.voice = r.string("voice");
    job.speed = r.number("speed");
    job.lyrics = r.string("lyrics");
    job.requestedSeconds = r.number("requestedSeconds");
    job.format = r.string("format");
    job.audioSeconds = r.number("audioSeconds");
    job.role = r.string("role");
    job.model = r.string("model");
    job.engine = r.string("engine");
    job.references = r.strings("references");
    job.orderNumber = r.integer("orderNumber");
    job.orderFolder = r.string("orderFolder");
    job.replaces = r.uuid("replaces");
    // A state error is kept only if nothing earlier failed, which follows the Reader's first-error
    // rule; an absent or null state records "missing".
    if (const json *state = r.find("state")) {
        QString stateError;
        auto value = stateFromJson(*state, &stateError);
        if (value)
            job.state = *value;
        else if (r.error.isEmpty())
            r.error = stateError;
    } else {
        r.missing("state");
    }
    job.startedAt = r.date("startedAt");
    job.finishedAt = r.date("finishedAt");
    job.fileURL = r.url("fileURL");
    // Any recorded error, whether from a required key, a wrong type or the state, discards the
    // job.
    if (!r.error.isEmpty()) {
        if (error)
            *error = r.error;
        return std::nullopt;
    }
    return job;
}
