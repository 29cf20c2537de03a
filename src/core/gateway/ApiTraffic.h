#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

// Texts the request log keeps of a call: the system text and input of a
// request, the answer text, and one-line error summaries. Pure functions.
namespace ApiTraffic {

using json = nlohmann::ordered_json;

constexpr qsizetype logTextLimit = 4000;  // user-perceived characters

// A content value (string or array of parts) as one text; nullopt otherwise.
std::optional<QString> contentText(const json &content);
// One part object: its text, "[Bild]", "[Datei]" or nothing.
std::optional<QString> partText(const json &part);
// (system text, input text) of a request body.
std::pair<std::optional<QString>, std::optional<QString>> requestTexts(const QByteArray &body);
// The answer text of an answer body.
std::optional<QString> answerText(const QByteArray &body);
// The same of an answer already parsed (a discarded value for one that did not parse).
std::optional<QString> answerText(const json &root);
// Texts over 4000 characters become their first 4000 characters and " …".
QString boundLogText(const QString &text);

} // namespace ApiTraffic
