/*
 * Reads and writes the recommendation list as a JSON object. decode parses bytes within maxBytes
 * and passes them to fromJson, which uses strict per-key readers. It rejects the whole list when
 * any key is missing or has the wrong type, when any tier or model entry fails, or when there is
 * no tier. toJson writes the same keys back, so fromJson accepts what toJson makes from a list it
 * produced. lastResort supplies a fixed built-in list, and findTextModel and tiersLargestFirst
 * answer lookups on a list.
 */
#include "core/setup/RecommendationList.h"

#include "core/platform/JsonForms.h"
#include "core/setup/HubModel.h"

#include <algorithm>
#include <cmath>

using json = nlohmann::ordered_json;

namespace {

// Readers that fail on a missing key or a value of another JSON type.
bool readText(const json &object, const char *key, QString &out)
{
    auto it = object.find(key);
    // A JSON null or a number under a text key fails instead of becoming an empty string.
    if (it == object.end() || !it->is_string())
        return false;
    out = QString::fromStdString(it->get<std::string>());
    return true;
}

bool readBool(const json &object, const char *key, bool &out)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_boolean())
        return false;
    out = it->get<bool>();
    return true;
}

bool readNumber(const json &object, const char *key, double &out)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return false;
    out = it->get<double>();
    // Any JSON number is read as a double, and a non-finite result counts as failure.
    return std::isfinite(out);
}

// A whole number; a float counts only when it has no fraction (16.0).
bool readInteger(const json &object, const char *key, qint64 &out)
{
    auto it = object.find(key);
    if (it == object.end())
        return false;
    if (it->is_number_integer()) {
        // An unsigned value above the qint64 maximum fails instead of wrapping to a negative
        // number.
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
            return false;
        out = it->get<qint64>();
        return true;
    }
    if (!it->is_number_float())
        return false;
    const double value = it->get<double>();
    // 9e15 lies below 2^53, where every whole double is exact, so the cast loses nothing: 16.0
    // gives 16, while 16.5 and 1e16 fail.
    if (!std::isfinite(value) || std::trunc(value) != value || std::fabs(value) > 9e15)
        return false;
    out = qint64(value);
    return true;
}

std::optional<RecommendationList::Tier> tierFrom(const json &object)
{
    if (!object.is_object())
        return std::nullopt;
    RecommendationList::Tier tier;
    // All six keys must be present with their types, and extra keys are ignored. The || chain
    // stops at the first failure.
    if (!readInteger(object, "minMemoryGB", tier.minMemoryGB) || !readText(object, "text", tier.text)
        || !readInteger(object, "parallel", tier.parallel) || !readBool(object, "image", tier.image)
        || !readBool(object, "music", tier.music) || !readText(object, "note", tier.note))
        return std::nullopt;
    return tier;
}

std::optional<RecommendationList::TextModel> textModelFrom(const json &object)
{
    if (!object.is_object())
        return std::nullopt;
    RecommendationList::TextModel model;
    // All seven keys must be present with their types, and extra keys are ignored.
    if (!readText(object, "key", model.key) || !readText(object, "label", model.label)
        || !readText(object, "repo", model.repo) || !readNumber(object, "gb", model.gb)
        || !readText(object, "license", model.license) || !readBool(object, "vision", model.vision)
        || !readText(object, "note", model.note))
        return std::nullopt;
    // The id goes into addresses and folder names: only "owner/name" is taken.
    if (!HubModel::isRepositoryID(model.repo))
        return std::nullopt;
    return model;
}

} // namespace

std::optional<RecommendationList> RecommendationList::decode(const QByteArray &bytes)
{
    const auto doc = JsonForms::parse(bytes, maxBytes);
    if (!doc)
        return std::nullopt;
    return fromJson(*doc);
}

std::optional<RecommendationList> RecommendationList::fromJson(const json &object)
{
    if (!object.is_object())
        return std::nullopt;
    RecommendationList list;
    if (!readText(object, "updated", list.updated) || !readNumber(object, "imagePeakGB", list.imagePeakGB)
        || !readNumber(object, "musicPeakGB", list.musicPeakGB))
        return std::nullopt;
    auto tiers = object.find("tiers");
    auto models = object.find("textModels");
    if (tiers == object.end() || !tiers->is_array() || models == object.end() || !models->is_array())
        return std::nullopt;
    // A single bad tier rejects the whole list, not just that entry.
    for (const json &entry : *tiers) {
        auto tier = tierFrom(entry);
        if (!tier)
            return std::nullopt;
        list.tiers.append(*tier);
    }
    // The setup plan needs a tier.
    if (list.tiers.isEmpty())
        return std::nullopt;
    // textModels may be empty, and a tier's text is not checked against the model keys here.
    for (const json &entry : *models) {
        auto model = textModelFrom(entry);
        if (!model)
            return std::nullopt;
        list.textModels.append(*model);
    }
    return list;
}

json RecommendationList::toJson() const
{
    json tierArray = json::array();
    for (const Tier &tier : tiers)
        tierArray.push_back({{"minMemoryGB", tier.minMemoryGB},
                             {"text", tier.text.toStdString()},
                             {"parallel", tier.parallel},
                             {"image", tier.image},
                             {"music", tier.music},
                             {"note", tier.note.toStdString()}});
    json modelArray = json::array();
    for (const TextModel &model : textModels)
        modelArray.push_back({{"key", model.key.toStdString()},
                              {"label", model.label.toStdString()},
                              {"repo", model.repo.toStdString()},
                              {"gb", model.gb},
                              {"license", model.license.toStdString()},
                              {"vision", model.vision},
                              {"note", model.note.toStdString()}});
    // Integers stay JSON integers and gb stays a JSON number, so readInteger and readNumber read
    // them back unchanged.
    return {{"updated", updated.toStdString()},
            {"imagePeakGB", imagePeakGB},
            {"musicPeakGB", musicPeakGB},
            {"tiers", tierArray},
            {"textModels", modelArray}};
}

const RecommendationList &RecommendationList::lastResort()
{
    // The lambda runs once on the first call, and the static keeps the list for the rest of the
    // run. Its only tier has minMemoryGB 0, so it fits any memory size, and that tier's text is
    // the key of the only text model.
    static const RecommendationList list = [] {
        RecommendationList l;
        l.updated = QStringLiteral("2026-10-05");
        l.imagePeakGB = 13;
        l.musicPeakGB = 26;
        l.tiers = {Tier{0, QStringLiteral("qwen/qwen3.5-2b"), 2, false, false, QString()}};
        l.textModels = {TextModel{QStringLiteral("qwen/qwen3.5-2b"), QStringLiteral("Qwen 3.5 2B"),
                                  QStringLiteral("lmstudio-community/Qwen3.5-2B-MLX-4bit"), 1.8,
                                  QStringLiteral("Apache 2.0"), true, QString()}};
        return l;
    }();
    return list;
}

std::optional<RecommendationList::TextModel> RecommendationList::findTextModel(const QString &key,
                                                                                const QList<TextModel> &models)
{
    // Linear scan with case-sensitive comparison. When keys repeat, the first match wins.
    for (const TextModel &model : models)
        if (model.key == key)
            return model;
    return std::nullopt;
}

QList<RecommendationList::Tier> RecommendationList::tiersLargestFirst() const
{
    QList<Tier> sorted = tiers;
    // stable_sort with a greater-than test keeps equal tiers in list order: minMemoryGB 16, 64, 16
    // gives 64, then the two 16 tiers as listed.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Tier &a, const Tier &b) { return a.minMemoryGB > b.minMemoryGB; });
    return sorted;
}

size_t qHash(const RecommendationList::TextModel &model, size_t seed)
{
    // Combines every field that the defaulted == compares, so equal models hash alike.
    return qHashMulti(seed, model.key, model.label, model.repo, model.gb, model.license, model.vision, model.note);
}
