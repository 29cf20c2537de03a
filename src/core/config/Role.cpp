/*
 * Gives the JSON form of a Role, its German preset summary, and the folding of a role name into a
 * folder name. toJson writes the four required fields and only those optional fields that are set.
 * fromJson needs id, name, occasion and model, and reads each optional field with readOptional: an
 * absent or null key leaves the field unset, while a key of another type rejects the whole record.
 * presetSummary shows only the fields that matter for the role's occasion. cleanName and
 * folderName turn any name into a short ASCII token.
 */
#include "core/config/Role.h"

#include "core/platform/JsonForms.h"
#include "core/platform/NumberText.h"

#include <QHashFunctions>
#include <QTextBoundaryFinder>
#include <charconv>
#include <cmath>

using json = nlohmann::ordered_json;

namespace {

// Optional fields: a missing key or null is absent; another type fails the record.
template <typename T>
bool readOptional(const json &object, const char *key, std::optional<T> &out);

// Strings only: a number under a string key fails the record rather than being converted.
template <>
bool readOptional(const json &object, const char *key, std::optional<QString> &out)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    out = QString::fromStdString(it->get<std::string>());
    return true;
}

template <>
bool readOptional(const json &object, const char *key, std::optional<bool> &out)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_boolean())
        return false;
    out = it->get<bool>();
    return true;
}

template <>
bool readOptional(const json &object, const char *key, std::optional<double> &out)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    // is_number accepts integer and floating JSON values alike, so an integer such as 3 is read as
    // 3.0.
    if (!it->is_number())
        return false;
    out = it->get<double>();
    return true;
}

template <>
bool readOptional(const json &object, const char *key, std::optional<qint64> &out)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    // The integer form is left to JsonForms::optInt; when it gives no value for a present,
    // non-null key, the record fails.
    const auto value = JsonForms::optInt(object, key);
    if (!value)
        return false;
    out = *value;
    return true;
}

// Each put leaves the key out when the value is unset, so an absent field stays absent through
// toJson and fromJson instead of becoming null.
void put(json &j, const char *key, const std::optional<QString> &v)
{
    if (v)
        j[key] = v->toStdString();
}
void put(json &j, const char *key, const std::optional<bool> &v)
{
    if (v)
        j[key] = *v;
}
void put(json &j, const char *key, const std::optional<double> &v)
{
    if (v)
        j[key] = *v;
}
void put(json &j, const char *key, const std::optional<qint64> &v)
{
    if (v)
        j[key] = std::int64_t(*v);
}

// Used by hasOnlyFiniteNumbers, where an unset value counts as finite.
bool finiteOrAbsent(const std::optional<double> &v) { return !v || std::isfinite(*v); }

// printf's "%.<decimals>f" in the C locale: an exact tie rounds to the even
// digit (0.25 gives "0.2", 1.125 gives "1.12"), whatever the user's locale.
QString fixedDecimals(double value, int decimals) { return NumberText::fixed(value, decimals); }

} // namespace

json Role::toJson() const
{
    json j = json::object();
    j["id"] = JsonForms::uuidText(id).toStdString();
    j["name"] = name.toStdString();
    j["occasion"] = Occasions::rawValue(occasion).toStdString();
    j["model"] = model.toStdString();
    put(j, "engine", engine);
    put(j, "note", note);
    put(j, "fallback", fallback);
    put(j, "balance", balance);
    put(j, "reasoning", reasoning);
    put(j, "systemPrompt", systemPrompt);
    put(j, "temperature", temperature);
    put(j, "imagesTo", imagesTo);
    put(j, "steps", steps);
    put(j, "size", size);
    put(j, "voice", voice);
    put(j, "language", language);
    put(j, "speed", speed);
    put(j, "duration", duration);
    put(j, "enhance", enhance);
    put(j, "format", format);
    return j;
}

std::optional<Role> Role::fromJson(const json &object)
{
    if (!object.is_object())
        return std::nullopt;
    // Any missing or mistyped required key gives nullopt before any optional field is read.
    const auto id = JsonForms::optUuid(object, "id");
    const auto name = JsonForms::optString(object, "name");
    const auto occasionText = JsonForms::optString(object, "occasion");
    const auto model = JsonForms::optString(object, "model");
    if (!id || !name || !occasionText || !model)
        return std::nullopt;
    // The occasion string must equal a case name exactly, so "Text" is rejected.
    const auto occasion = Occasions::fromRaw(*occasionText);
    if (!occasion)
        return std::nullopt;
    Role r;
    r.id = *id;
    r.name = *name;
    r.occasion = *occasion;
    r.model = *model;
    // The && chain stops at the first optional key of the wrong type, and the partly filled role
    // is then dropped.
    const bool ok = readOptional(object, "engine", r.engine) && readOptional(object, "note", r.note)
        && readOptional(object, "fallback", r.fallback) && readOptional(object, "balance", r.balance)
        && readOptional(object, "reasoning", r.reasoning) && readOptional(object, "systemPrompt", r.systemPrompt)
        && readOptional(object, "temperature", r.temperature) && readOptional(object, "imagesTo", r.imagesTo)
        && readOptional(object, "steps", r.steps) && readOptional(object, "size", r.size)
        && readOptional(object, "voice", r.voice) && readOptional(object, "language", r.language)
        && readOptional(object, "speed", r.speed) && readOptional(object, "duration", r.duration)
        && readOptional(object, "enhance", r.enhance) && readOptional(object, "format", r.format);
    if (!ok)
        return std::nullopt;
    return r;
}

bool Role::hasOnlyFiniteNumbers() const
{
    // steps is an integer and cannot be non-finite, so only the three double fields are checked.
    return finiteOrAbsent(temperature) && finiteOrAbsent(speed) && finiteOrAbsent(duration);
}

QString Role::presetSummary() const
{
    QStringList parts;
    // Text and vision share their presets; each other occasion shows its own fields, and fields
    // that belong to other occasions stay out of the summary even when they are set.
    switch (occasion) {
    case Occasion::text:
    case Occasion::vision:
        if (reasoning)
            parts << QStringLiteral("Denken: ") + *reasoning;
        // Example: a temperature of 0.75 is an exact tie and gives "Temperatur 0.8" whatever the
        // user's locale.
        if (temperature)
            parts << QStringLiteral("Temperatur ") + fixedDecimals(*temperature, 1);
        if (systemPrompt && !systemPrompt->isEmpty())
            parts << QStringLiteral("mit System-Anweisung");
        if (imagesTo)
            parts << QStringLiteral("Bilder → ") + *imagesTo;
        break;
    case Occasion::image:
        if (steps)
            parts << QString::number(*steps) + QStringLiteral(" Schritte");
        if (size)
            parts << *size;
        break;
    case Occasion::speech:
        if (voice)
            parts << QStringLiteral("Stimme ") + *voice;
        if (language && !language->isEmpty())
            parts << *language;
        // A speed of exactly 1.0 is left out; 1.5 shows as "1.50×".
        if (speed && *speed != 1.0)
            parts << fixedDecimals(*speed, 2) + QStringLiteral("×");
        break;
    case Occasion::transcription:
        if (language && !language->isEmpty())
            parts << *language;
        break;
    case Occasion::music:
        // A duration that is no finite number shows nothing.
        if (duration && std::isfinite(*duration))
            parts << QString::number(std::trunc(*duration), 'f', 0) + QStringLiteral(" s");
        break;
    }
    // format is shown for vision, speech, transcription and music, never for text or image.
    if (occasion != Occasion::text && occasion != Occasion::image && format)
        parts << *format;
    // An unset balance counts as false. Example: a speech role with voice "anna", speed 1.5 and
    // fallback "x" gives "Stimme anna · 1.50× · sonst x".
    if (fallback)
        parts << (balance.value_or(false) ? QStringLiteral("verteilt mit ") : QStringLiteral("sonst ")) + *fallback;
    return parts.join(QStringLiteral(" · "));
}

QString Role::cleanName(const QString &name)
{
    static const QString allowed = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789-_.");
    // Decompose and drop the combining marks: an accented letter becomes its base letter.
    const QString decomposed = name.toLower().normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (QChar c : decomposed) {
        const auto cat = c.category();
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing)
            continue;
        folded.append(c);
    }
    // Recomposed so that the remaining characters form whole clusters again before the grapheme
    // pass.
    folded = folded.normalized(QString::NormalizationForm_C);
    // One "-" per character as the user sees it (a grapheme cluster).
    QString out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, folded);
    qsizetype start = 0;
    // Each grapheme cluster becomes one output character: a single allowed character is kept, and
    // anything else, such as a space or a multi-part emoji, becomes one "-". Example: "Über Bild!"
    // gives "uber-bild-" before trimming.
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        const QString cluster = folded.mid(start, end - start);
        if (cluster.size() == 1 && allowed.contains(cluster[0]))
            out.append(cluster);
        else
            out.append(u'-');
        start = end;
    }
    // Only leading and trailing dashes are trimmed; inner runs stay, so "a  b" gives "a--b".
    qsizetype from = 0, to = out.size();
    while (from < to && out[from] == u'-')
        ++from;
    while (to > from && out[to - 1] == u'-')
        --to;
    return out.mid(from, to - from);
}

QString Role::folderName(const QString &roleName)
{
    const QString clean = cleanName(roleName);
    // An empty result, or one naming the current or parent directory, cannot serve as a folder
    // name. Names such as "!!!", which clean to nothing, therefore all share the fallback.
    if (clean.isEmpty() || clean == u"." || clean == u"..")
        return QStringLiteral("ohne-anlass");
    return clean;
}

size_t qHash(const Role &r, size_t seed)
{
    // Hashes a subset of the fields that operator== compares, so equal roles still hash alike; an
    // unset optional hashes the same as an empty string.
    return qHashMulti(seed, r.id, r.name, int(r.occasion), r.model, r.engine.value_or(QString()),
                      r.note.value_or(QString()), r.fallback.value_or(QString()), r.systemPrompt.value_or(QString()));
}
