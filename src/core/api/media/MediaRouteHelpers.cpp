#include "core/api/media/MediaRouteHelpers.h"
#include "core/service/ApiError.h"
#include "core/service/RouteList.h"

#include "core/service/ApiMeta.h"
#include "core/config/Role.h"

#include <cmath>
#include <limits>

std::optional<qint64> jsonInt(const nlohmann::ordered_json *value)
{
    if (!value)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>() ? 1 : 0;
    if (value->is_number_integer()) {
        if (value->is_number_unsigned()) {
            const auto u = value->get<std::uint64_t>();
            if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return qint64(u);
        }
        return value->get<std::int64_t>();
    }
    if (value->is_number_float()) {
        const double d = std::trunc(value->get<double>());
        // 2^63 itself does not fit; -2^63 does.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            return std::nullopt;
        return qint64(d);
    }
    if (value->is_string())
        return ApiText::parseInteger(QString::fromStdString(value->get<std::string>()));
    return std::nullopt;
}

std::optional<qint64> jsonInt(const nlohmann::ordered_json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    return it == object.end() ? std::nullopt : jsonInt(&*it);
}

QString contentTypeForExtension(const QString &extension)
{
    const QString e = extension.toLower();
    if (e == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (e == QLatin1String("mp3"))
        return QStringLiteral("audio/mpeg");
    if (e == QLatin1String("wav"))
        return QStringLiteral("audio/wav");
    if (e == QLatin1String("flac"))
        return QStringLiteral("audio/flac");
    if (e == QLatin1String("opus"))
        return QStringLiteral("audio/ogg");
    return QStringLiteral("application/octet-stream");
}

QString occasionTaskTitle(Occasion occasion)
{
    return RouteList::taskTitle(occasion);
}

HttpResponse roleTaskMismatchResponse(const Role &role, Occasion calledOccasion)
{
    QStringList names;
    for (const Role &fitting : Roles::forOccasion(calledOccasion))
        names.append(fitting.name);
    const QString message = QStringLiteral("Der Anlass \"") + role.name + QStringLiteral("\" gehoert zur Aufgabe \u201e")
        + occasionTaskTitle(role.occasion) + QStringLiteral("\u201c (") + Occasions::routePath(role.occasion)
        + QStringLiteral("), nicht zu \u201e") + occasionTaskTitle(calledOccasion) + QStringLiteral("\u201c. ")
        + QStringLiteral("Anlaesse dafuer: ") + names.join(QStringLiteral(", ")) + QStringLiteral(".");
    return ApiError(400, message).response();
}
