#pragma once

// Small pure steps of the text route: model rewrite of a body, the explicit
// engine a request names, and the check of a passthrough path. They touch
// nothing but their arguments, so large bodies go through them on a worker
// thread.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

struct ChatBodyScan;

namespace TextRouteHelpers {

// The body with its "model" member set to `model`; unchanged when the body is
// not a JSON object.
QByteArray bodyWithModel(const QByteArray &body, const QString &model);

// What a request names as its explicit engine and model: the body's "engine"
// and "engine_model" when they are strings, else the headers'
// "x-tessro-engine" and "x-tessro-model" (nullopt when absent). `body` is the
// body for the next step: without "engine" and "engine_model" when an engine
// and a model are named and the body is a JSON object, else as received (a
// body that is no JSON object is left for the preparation to refuse).
// A name beyond its limit is refused before anything is rewritten:
// `overlong` then holds the refusal text.
struct ExplicitChoice {
    std::optional<QString> engineID;
    std::optional<QString> model;
    QByteArray body;
    std::optional<QString> overlong;
    // The one pass over `body` the choice was read from, when it was and
    // `body` is the body as received: the preparation reads it again.
    std::shared_ptr<const ChatBodyScan> scan;
};

// An engine's model name is at most LogCaps::model characters (UTF-16 units);
// a role, which may be a whole inline line with a system prompt, at most
// maxRoleCharacters.
inline constexpr qsizetype maxRoleCharacters = 64 * 1024;
// The refusal text of a name beyond `limit`.
QString overlongNameText(qsizetype limit);
ExplicitChoice explicitChoice(const QByteArray &body, const std::optional<QString> &headerEngine,
                              const std::optional<QString> &headerModel);

// The engine URL for a passthrough path (the rest after "/v1/", as received):
// nullopt when the rest holds "." or ".." segments (raw or percent-encoded),
// backslashes, control characters, "?" or "#", or when the URL would not lie
// under the API base.
std::optional<QUrl> passthroughURL(const QString &apiBase, const QString &rest);

// The refusal text of a passthrough path that passthroughURL rejects.
QString badPassthroughPathText();

// The refusal text of a body nested deeper than JsonForms::maxNesting.
QString tooDeepText();

// The refusal texts of a request that came back to this Tessro: by its mark,
// and by a request id that is being relayed here right now.
QString cameBackText();
QString relayingAgainText(const QString &requestID);

// The refusal text of a request whose client holds its share of the text
// slots while other clients wait.
QString beyondShareText();

}  // namespace TextRouteHelpers
