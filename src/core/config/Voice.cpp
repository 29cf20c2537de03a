/*
 * Provides the built-in voices, a table that maps other voice names onto them, and JSON conversion
 * and hashing for Voice. The built-in list and the alias table are each built once per process on
 * first use. toJson and fromJson write and read the same three keys, id, name and description.
 */
#include "core/config/Voice.h"

#include "core/platform/JsonForms.h"

using json = nlohmann::ordered_json;

const QList<Voice> &Voice::shipped()
{
    // Ids come from createUuid when the list is first built, so they differ from one run to the
    // next; only names and descriptions stay the same.
    static const QList<Voice> voices = [] {
        const std::pair<const char *, const char *> table[] = {
            {"anna", "female, middle-aged, moderate pitch"},
            {"max", "male, middle-aged, low pitch"},
            {"lena", "female, young adult, high pitch"},
            {"paul", "male, young adult, moderate pitch"},
            {"greta", "female, elderly, low pitch"},
            {"otto", "male, elderly, very low pitch"},
        };
        QList<Voice> list;
        for (const auto &[name, description] : table)
            list.append(Voice{QUuid::createUuid(), QString::fromUtf8(name), QString::fromUtf8(description)});
        return list;
    }();
    return voices;
}

const QHash<QString, QString> &Voice::openAIAliases()
{
    // Each alias points to one of the six shipped voice names, and several share a target: nova
    // and coral both give lena.
    static const QHash<QString, QString> aliases{
        {QStringLiteral("alloy"), QStringLiteral("anna")},  {QStringLiteral("nova"), QStringLiteral("lena")},
        {QStringLiteral("shimmer"), QStringLiteral("greta")}, {QStringLiteral("coral"), QStringLiteral("lena")},
        {QStringLiteral("sage"), QStringLiteral("anna")},   {QStringLiteral("echo"), QStringLiteral("paul")},
        {QStringLiteral("onyx"), QStringLiteral("otto")},   {QStringLiteral("fable"), QStringLiteral("max")},
        {QStringLiteral("ash"), QStringLiteral("max")},     {QStringLiteral("ballad"), QStringLiteral("paul")},
        {QStringLiteral("verse"), QStringLiteral("paul")},
    };
    return aliases;
}

json Voice::toJson() const
{
    json j = json::object();
    j["id"] = JsonForms::uuidText(id).toStdString();
    j["name"] = name.toStdString();
    j["description"] = description.toStdString();
    return j;
}

// Name and description must both be strings. A missing or null id gets a new random id, but an id
// that is present and not readable as a UUID rejects the whole object.
std::optional<Voice> Voice::fromJson(const json &object)
{
    if (!object.is_object())
        return std::nullopt;
    const auto name = JsonForms::optString(object, "name");
    const auto description = JsonForms::optString(object, "description");
    if (!name || !description)
        return std::nullopt;
    Voice voice{QUuid::createUuid(), *name, *description};
    auto it = object.find("id");
    if (it != object.end() && !it->is_null()) {
        const auto id = JsonForms::optUuid(object, "id");
        if (!id)
            return std::nullopt;
        voice.id = *id;
    }
    return voice;
}

// Mixes id, name and description into the seed, so voices that differ in any of the three usually
// hash apart.
size_t qHash(const Voice &voice, size_t seed)
{
    return qHashMulti(seed, voice.id, voice.name, voice.description);
}
