#include "core/api/ApiKeyCheck.h"

#include "core/gateway/ApiMeta.h"
#include "core/config/Settings.h"
#include "core/net/ApiText.h"

namespace ApiKeyCheck {

namespace {

// The key as presented, a view into the header's value (read on every
// request: no copy is made).
QStringView tokenIn(const QString &value)
{
    QStringView view(value);
    if (view.size() >= 7 && view.first(7).compare(u"bearer ", Qt::CaseInsensitive) == 0)
        view = view.sliced(7);
    return ApiText::trimSpaces(view);
}

// Equality of two keys in a time that does not depend on where they differ,
// so answer times tell nothing about a key.
bool sameKey(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    char16_t difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= char16_t(a[i].unicode() ^ b[i].unicode());
    return difference == 0;
}

} // namespace

QString token(const HttpRequest &request)
{
    return tokenIn(request.header("authorization")).toString();
}

std::optional<QString> check(const HttpRequest &request, const QList<AppClient> &clients, const QString &sharedKey,
                             bool allowWithoutKey)
{
    const QString value = request.header("authorization");
    const QStringView presented = tokenIn(value);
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
