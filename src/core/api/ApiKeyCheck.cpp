#include "core/api/ApiKeyCheck.h"

#include "core/gateway/ApiMeta.h"
#include "core/config/Settings.h"

namespace ApiKeyCheck {

QString token(const HttpRequest &request)
{
    QString value = request.header(QStringLiteral("authorization"));
    if (value.left(7).toLower() == QLatin1String("bearer "))
        value = value.mid(7);
    return ApiText::trimSpaces(value);
}

// Equality of two keys in a time that does not depend on where they differ,
// so answer times tell nothing about a key.
static bool sameKey(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    if (x.size() != y.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        difference |= static_cast<unsigned char>(x.at(i) ^ y.at(i));
    return difference == 0;
}

std::optional<QString> check(const HttpRequest &request, const QList<AppClient> &clients, const QString &sharedKey,
                             bool allowWithoutKey)
{
    const QString presented = token(request);
    for (const AppClient &client : clients) {
        if (!client.key.isEmpty() && sameKey(client.key, presented))
            return client.name;
    }
    if (!sharedKey.isEmpty() && sameKey(sharedKey, presented))
        return request.client;
    if (allowWithoutKey && presented.isEmpty())
        return request.client;
    return std::nullopt;
}

QString rejectionReason(const HttpRequest &request)
{
    const QString presented = token(request);
    if (presented.isEmpty())
        return QStringLiteral("ohne Schl\u00fcssel");
    return QStringLiteral("falscher Schl\u00fcssel \u201e") + ApiText::graphemePrefix(presented, 8)
        + QStringLiteral("\u2026\u201c (") + QString::number(ApiText::graphemeCount(presented))
        + QStringLiteral(" Zeichen)");
}

} // namespace ApiKeyCheck

std::optional<QString> checkApiKey(const HttpRequest &request)
{
    return ApiKeyCheck::check(request, Settings::clients(), Settings::sharedKey(),
                              Settings::allowWithoutKey());
}
