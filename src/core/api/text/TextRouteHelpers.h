#pragma once

// Small pure steps of the text route: model rewrite of a body and the check
// of a passthrough path.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace TextRouteHelpers {

// The body with its "model" member set to `model`; unchanged when the body is
// not a JSON object.
QByteArray bodyWithModel(const QByteArray &body, const QString &model);

// The engine URL for a passthrough path (the rest after "/v1/", as received):
// nullopt when the rest holds "." or ".." segments (raw or percent-encoded),
// backslashes, control characters, "?" or "#", or when the URL would not lie
// under the API base.
std::optional<QUrl> passthroughURL(const QString &apiBase, const QString &rest);

// The refusal text of a passthrough path that passthroughURL rejects.
QString badPassthroughPathText();

// The refusal text of a body nested deeper than JsonForms::maxNesting.
QString tooDeepText();

}  // namespace TextRouteHelpers
