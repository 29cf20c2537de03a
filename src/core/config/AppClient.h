#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <nlohmann/json.hpp>
#include <optional>

// A client application with its own bearer key and highest priority share.
struct AppClient {
    QUuid id;
    QString name;
    QString key;
    // Highest priority (1 to 100) a request with this key may claim; absent means 100.
    std::optional<int> maxPriority;

    bool operator==(const AppClient &) const = default;

    // "tsr_" followed by at most 32 letters and digits from a cryptographic source.
    static QString newKey();

    nlohmann::ordered_json toJson() const;
    // nullopt when a required key is missing or has the wrong type (the id
    // not a UUID); `why` then learns which, for the log.
    static std::optional<AppClient> fromJson(const nlohmann::ordered_json &object, QString *why = nullptr);
};

size_t qHash(const AppClient &client, size_t seed = 0);
