#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <nlohmann/json.hpp>
#include <optional>

// A speech voice: a name that requests and roles use and its traits in English.
struct Voice {
    QUuid id;
    QString name;
    QString description;

    bool operator==(const Voice &) const = default;

    // The six shipped voices; their ids are drawn once per run.
    static const QList<Voice> &shipped();
    // OpenAI speech voice names mapped to shipped voice names.
    static const QHash<QString, QString> &openAIAliases();

    nlohmann::ordered_json toJson() const;
    // A missing id gets a fresh one; an id that is not a UUID text, or a
    // missing name or description, gives nullopt.
    static std::optional<Voice> fromJson(const nlohmann::ordered_json &object);
};

size_t qHash(const Voice &voice, size_t seed = 0);
