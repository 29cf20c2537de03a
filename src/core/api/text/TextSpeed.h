#pragma once

#include <QString>
#include <QtGlobal>
#include <nlohmann/json.hpp>
#include <optional>

namespace TextGateway {

// Token counts and timing of one text answer.
struct TextSpeed {
    std::optional<qint64> promptTokens;
    std::optional<qint64> completionTokens;
    std::optional<double> firstToken;
    double total = 0;

    bool operator==(const TextSpeed &) const = default;

    // "12 → 40 Token · Einlesen 0.4 s (30 T/s) · Erzeugen 25 T/s", none when nothing is known;
    // the window writes its seconds with its own decimal mark ("Einlesen 0,4 s").
    std::optional<QString> summary(QChar decimalPoint = u'.') const;
    nlohmann::ordered_json toJSON() const;
    static std::optional<TextSpeed> fromJSON(const nlohmann::ordered_json &value);
};

}  // namespace TextGateway
