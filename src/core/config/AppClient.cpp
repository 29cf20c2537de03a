/*
 * Makes new client keys and converts an AppClient to and from JSON, with a hash over all its
 * fields. fromJson checks the fields in a fixed order, stops at the first failure and can report
 * it through `why`.
 */
#include "core/config/AppClient.h"

#include "core/platform/JsonForms.h"

#include <QHashFunctions>
#include <QRandomGenerator>
#include <openssl/rand.h>

using json = nlohmann::ordered_json;

QString AppClient::newKey()
{
    // 24 random bytes give exactly 32 base64 characters with no '=' padding; dropping '+' and '/'
    // leaves at most 32, so a key is the prefix plus up to 32 characters.
    unsigned char bytes[24];
    // RAND_bytes returns 1 on success; on any other result each byte is taken from the low eight
    // bits of a fresh 64-bit system draw.
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // The system generator is a cryptographic source as well.
        for (unsigned char &b : bytes)
            b = static_cast<unsigned char>(QRandomGenerator::system()->generate64() & 0xFF);
    }
    QByteArray text = QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toBase64();
    text.replace('+', QByteArray()).replace('/', QByteArray()).replace('=', QByteArray());
    return QStringLiteral("tsr_") + QString::fromLatin1(text);
}

json AppClient::toJson() const
{
    json j = json::object();
    j["id"] = JsonForms::uuidText(id).toStdString();
    j["name"] = name.toStdString();
    j["key"] = key.toStdString();
    // The key is written only when set; fromJson reads a missing or null maxPriority back as
    // nullopt.
    if (maxPriority)
        j["maxPriority"] = *maxPriority;
    return j;
}

std::optional<AppClient> AppClient::fromJson(const json &object, QString *why)
{
    const auto refuse = [why](const char *reason) -> std::optional<AppClient> {
        if (why)
            *why = QString::fromLatin1(reason);
        return std::nullopt;
    };
    if (!object.is_object())
        return refuse("it is no object");
    // A missing or null id is told apart from one that is present but not a UUID, so the reason
    // text differs.
    if (const auto found = object.find("id"); found == object.end() || found->is_null())
        return refuse("it has no id");
    const auto id = JsonForms::optUuid(object, "id");
    if (!id)
        return refuse("its id is not a UUID");
    const auto name = JsonForms::optString(object, "name");
    if (!name)
        return refuse("it has no name");
    const auto key = JsonForms::optString(object, "key");
    if (!key)
        return refuse("it has no key");
    AppClient client{*id, *name, *key, std::nullopt};
    auto it = object.find("maxPriority");
    if (it != object.end() && !it->is_null()) {
        const auto value = JsonForms::optInt(object, "maxPriority");
        // The value is checked against int's range before the cast, so a number such as 3000000000
        // is refused rather than wrapped.
        if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
            return refuse("its maxPriority is no whole number");
        client.maxPriority = int(*value);
    }
    return client;
}

size_t qHash(const AppClient &client, size_t seed)
{
    // has_value is hashed alongside value_or(-1), so an unset maxPriority and an explicit -1 hash
    // differently.
    return qHashMulti(seed, client.id, client.name, client.key, client.maxPriority.value_or(-1),
                      client.maxPriority.has_value());
}
