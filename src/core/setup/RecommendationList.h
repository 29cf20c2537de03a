#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// The recommendation list: for computers of each memory class the text model,
// the number of parallel text slots and whether image and music work are worth
// it, and the recommended text models with their sizes. Read and written as a
// JSON object whose keys are the field names.
struct RecommendationList {
    struct Tier {
        qint64 minMemoryGB = 0;
        QString text;  // the key of a text model of the list
        qint64 parallel = 1;
        bool image = false;
        bool music = false;
        QString note;
        bool operator==(const Tier &) const = default;
    };

    struct TextModel {
        QString key;
        QString label;
        QString repo;  // "owner/name" on the model hub
        double gb = 0;
        QString license;
        bool vision = false;
        QString note;
        bool operator==(const TextModel &) const = default;
    };

    QString updated;  // year-month-day; compared as text
    double imagePeakGB = 0;
    double musicPeakGB = 0;
    QList<Tier> tiers;
    QList<TextModel> textModels;

    bool operator==(const RecommendationList &) const = default;

    // Bodies larger than this are not read as a list.
    static constexpr qint64 maxBytes = 4 * 1024 * 1024;

    // A list only when every key is there with its JSON type, at least one
    // tier exists and every `repo` is a repository id ("owner/name").
    static std::optional<RecommendationList> decode(const QByteArray &bytes);
    static std::optional<RecommendationList> fromJson(const nlohmann::ordered_json &object);
    nlohmann::ordered_json toJson() const;

    // The list used when the copy in the resources cannot be read.
    static const RecommendationList &lastResort();

    // The first text model whose key equals `key` exactly.
    static std::optional<TextModel> findTextModel(const QString &key, const QList<TextModel> &models);
    // The tiers ordered by minMemoryGB, largest first; equal ones keep their order.
    QList<Tier> tiersLargestFirst() const;
};

size_t qHash(const RecommendationList::TextModel &model, size_t seed = 0);
