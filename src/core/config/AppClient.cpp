#include "core/config/AppClient.h"

#include "core/platform/JsonForms.h"

#include <QHashFunctions>
#include <QRandomGenerator>
#include <openssl/rand.h>

using json = nlohmann::ordered_json;

QString AppClient::newKey()
{
    unsigned char bytes[24];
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
    if (maxPriority)
        j["maxPriority"] = *maxPriority;
    return j;
}

std::optional<AppClient> AppClient::fromJson(const json &object)
{
    if (!object.is_object())
        return std::nullopt;
    const auto id = JsonForms::optUuid(object, "id");
    const auto name = JsonForms::optString(object, "name");
    const auto key = JsonForms::optString(object, "key");
    if (!id || !name || !key)
        return std::nullopt;
    AppClient client{*id, *name, *key, std::nullopt};
    auto it = object.find("maxPriority");
    if (it != object.end() && !it->is_null()) {
        const auto value = JsonForms::optInt(object, "maxPriority");
        if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
            return std::nullopt;
        client.maxPriority = int(*value);
    }
    return client;
}

size_t qHash(const AppClient &client, size_t seed)
{
    return qHashMulti(seed, client.id, client.name, client.key, client.maxPriority.value_or(-1),
                      client.maxPriority.has_value());
}
