#pragma once

#include "core/config/AppClient.h"
#include "core/net/HttpRequest.h"

#include <QList>
#include <QString>
#include <optional>

// The client key check: which client application a request comes from.
namespace ApiKeyCheck {

// The key as the request presents it: the Authorization value without a
// leading "Bearer " (any case), spaces and tabs trimmed at both ends.
QString token(const HttpRequest &request);

// The caller name: the first client whose non-empty key equals the token,
// else the request's client label for the shared key or (when allowed) for a
// request without any key; nullopt when refused.
std::optional<QString> check(const HttpRequest &request, const QList<AppClient> &clients, const QString &sharedKey,
                             bool allowWithoutKey);

// Why the key was refused, for the request log.
QString rejectionReason(const HttpRequest &request);

} // namespace ApiKeyCheck

// The check with the client applications and keys of the settings, read afresh.
std::optional<QString> checkApiKey(const HttpRequest &request);
inline QString keyRejectionReason(const HttpRequest &request) { return ApiKeyCheck::rejectionReason(request); }
