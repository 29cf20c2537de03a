/*
 * Reads the parameters of decoded JSON bodies for the media routes and builds their refusals.
 * jsonObjectBody parses the body, on a worker thread when Offload::isLarge says so, and hands out
 * a shared tree that the member readers then query. The lenient readers (jsonInt, stringMember)
 * give nothing for a bad value, while the strict ones (integerMember, floatMember,
 * wholeNumberMember, stringMemberOr400) throw a 400 that names the member. failedWork and
 * refuseUnsaved close the request's log line before their refusal leaves, and refuseUnsaved awaits
 * the store's verdict on the jobs' files before an answer about them may go out.
 */
#include "core/api/media/MediaRouteHelpers.h"
#include "core/gateway/RouteList.h"

#include "core/gateway/ApiMeta.h"
#include "core/config/Role.h"
#include "core/platform/JsonForms.h"
#include "core/platform/Offload.h"
#include "core/service/JobStore.h"
#include "core/service/RequestLog.h"

#include <QThreadPool>
#include <cmath>
#include <limits>

using json = nlohmann::ordered_json;

namespace {

// The body's tree when it is an object. A large tree is freed on a worker
// thread: millions of nodes take as long to free as to parse.
std::shared_ptr<const json> objectTree(const QByteArray &body)
{
    // A body that fails to parse comes back as a discarded value, so a syntax error and a valid
    // non-object both end as nullptr below.
    auto tree = std::make_unique<json>(JsonForms::parseOrDiscarded(body));
    if (tree->is_discarded() || !tree->is_object())
        return nullptr;
    // A small tree is freed by the default deleter on whichever thread drops the last holder.
    if (!Offload::isLarge(body))
        return std::shared_ptr<const json>(std::move(tree));
    // The tree is handed to a shared_ptr whose deleter queues the delete on the global pool, so
    // the thread that drops the last holder never waits for millions of nodes to be freed.
    return std::shared_ptr<const json>(tree.release(), [](const json *large) {
        QThreadPool::globalInstance()->start([large] { delete large; });
    });
}

}  // namespace

std::optional<qint64> jsonInt(const nlohmann::ordered_json *value)
{
    if (!value)
        return std::nullopt;
    // Booleans count as numbers: true gives 1 and false gives 0.
    if (value->is_boolean())
        return value->get<bool>() ? 1 : 0;
    if (value->is_number_integer()) {
        // An unsigned value above 2^63-1, such as 9223372036854775808, has no qint64 form and
        // gives nothing rather than wrapping to a negative number.
        if (value->is_number_unsigned()) {
            const auto u = value->get<std::uint64_t>();
            if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return qint64(u);
        }
        return value->get<std::int64_t>();
    }
    if (value->is_number_float()) {
        // The fraction is cut toward zero first, so 2.9 gives 2 and -2.9 gives -2; infinity and
        // NaN fail isfinite below, before any cast is made.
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
    // An absent key and a present null differ: null still reaches jsonInt, which gives nothing for
    // it.
    return it == object.end() ? std::nullopt : jsonInt(&*it);
}

SeedReading jsonSeed(const nlohmann::ordered_json &object, const char *key)
{
    SeedReading reading;
    if (!object.is_object())
        return reading;
    const auto it = object.find(key);
    if (it == object.end())
        return reading;
    // Any non-number (a string, null or a boolean) is refused, and so is a number with a fraction
    // such as 1.5; 3.0 passes as whole.
    if (!it->is_number() || (it->is_number_float() && std::trunc(it->get<double>()) != it->get<double>())) {
        reading.outOfRange = true;
        return reading;
    }
    if (it->is_number_unsigned()) {
        reading.seed = it->get<std::uint64_t>();
    } else if (it->is_number_integer()) {
        // A negative integer keeps its bit pattern, so -1 becomes 18446744073709551615.
        reading.seed = quint64(it->get<std::int64_t>());
    } else {
        // Only a whole float reaches here. Its bounds are checked before any cast, because casting
        // an out-of-range double is undefined. A negative value goes through qint64 to keep its
        // bit pattern.
        const double d = std::trunc(it->get<double>());
        // -2^63 and 2^64 are exact doubles: the range is [-2^63, 2^64).
        if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 18446744073709551616.0)
            reading.outOfRange = true;
        else if (d < 0)
            reading.seed = quint64(qint64(d));
        else
            reading.seed = quint64(d);
    }
    return reading;
}

std::optional<qint64> integerMember(const nlohmann::ordered_json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    // jsonInt gives nothing both for a type it does not read and for a number too large to hold.
    // Only the second case is refused, so "12" yields 12, an array stays absent, and 1e308 yields
    // a 400.
    const std::optional<qint64> value = jsonInt(&*it);
    if (!value && it->is_number())
        throw ApiError(400, QStringLiteral("\"%1\" ist zu gross.").arg(QLatin1String(key)));
    return value;
}

std::optional<float> floatMember(const nlohmann::ordered_json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    // Only JSON numbers pass here; a numeric string such as "1.5" is refused, unlike in
    // integerMember.
    if (!it->is_number())
        throw ApiError(400, QStringLiteral("\"%1\" muss eine Zahl sein.").arg(QLatin1String(key)));
    const double value = it->get<double>();
    // A double beyond float's largest finite value would become infinity on the cast, so it is
    // refused: 1e39 gives a 400, while 1e38 passes.
    if (!std::isfinite(value) || std::abs(value) > double(std::numeric_limits<float>::max()))
        throw ApiError(400, QStringLiteral("\"%1\" ist zu gross.").arg(QLatin1String(key)));
    return float(value);
}

std::optional<qint64> wholeNumberMember(const nlohmann::ordered_json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    // 4 and 4.0 count as whole; 4.5, "4" and true do not. The range is left to integerMember, so
    // 1e20 passes this test and is then refused there as too large.
    const bool whole = it->is_number_integer()
        || (it->is_number_float() && std::trunc(it->get<double>()) == it->get<double>());
    if (!whole)
        throw ApiError(400, QStringLiteral("\"%1\" muss eine ganze Zahl sein.").arg(QLatin1String(key)));
    return integerMember(object, key);
}

std::optional<QString> stringMemberOr400(const nlohmann::ordered_json &object, const char *key, const QString &refusal)
{
    // A present member of another type is refused; an absent one falls through to stringMember and
    // stays nullopt.
    if (object.is_object() && object.contains(key) && !object.at(key).is_string())
        throw ApiError(400, refusal);
    return stringMember(object, key);
}

ApiError failedWork(const RequestContext &context, const QUuid &entry, const ApiError &failure)
{
    RequestLog *log = context.requestLog;
    // Cancellation wins over the actual failure: a cancelled ticket is logged with 499 and
    // answered with ApiError::cancelled(), whatever `failure` was.
    if (context.isCancelled()) {
        if (log)
            log->finishRequest(entry, 499, QStringLiteral("abgebrochen"));
        return ApiError::cancelled();
    }
    if (log)
        log->finishRequest(entry, failure.status());
    return failure;
}

QCoro::Task<void> refuseUnsaved(QPointer<JobStore> store, RequestContext context, QUuid entry, QList<QUuid> jobs)
{
    if (!store)
        throw ApiError::serviceEnding();
    // Named first: see "Named awaits" in docs/decisions/runtime.md.
    QCoro::Task<std::optional<QString>> deciding = store->unsavedReasonOnceWritten(jobs);
    // The store's answer is nullopt when nothing is left unsaved; otherwise it is the reason
    // passed on in the 500.
    const std::optional<QString> problem = co_await std::move(deciding);
    // The store can go away while the write is awaited, so it is checked again after the co_await.
    if (!store)
        throw ApiError::serviceEnding();
    if (!problem)
        co_return;
    // The refused jobs are discarded before the 500 is thrown, so the store keeps nothing the
    // client is not told of.
    store->discardRefused(jobs);
    throw failedWork(context, entry, ApiError(500, *problem));
}

ApiError seedOutOfRange()
{
    return ApiError(
        400, QStringLiteral("\"seed\" muss eine ganze Zahl zwischen -9223372036854775808 und 18446744073709551615 sein."));
}

QCoro::Task<std::shared_ptr<const json>> jsonObjectBody(QByteArray body)
{
    // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
    auto parsing = Offload::ifLarge(body, [body] { return objectTree(body); });
    // The lambda captures the QByteArray by value, so the body stays alive for the worker thread
    // after the caller's frame is gone.
    co_return co_await std::move(parsing);
}

std::optional<QString> stringMember(const nlohmann::ordered_json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<QString> memberOrHeader(const nlohmann::ordered_json &object, const char *key, const HttpRequest &request,
                                      QAnyStringView lowerHeader)
{
    // A string member takes precedence over the header; a member of another type is passed over,
    // and the header is used instead.
    if (auto value = stringMember(object, key))
        return value;
    return request.headers.text(lowerHeader);
}

ApiError notAnObject()
{
    return ApiError(400, QStringLiteral("Der Rumpf muss ein JSON-Objekt sein."));
}

namespace {

const QStringList audioFormats{QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("flac"), QStringLiteral("opus")};

}  // namespace

std::optional<QString> audioFormat(const nlohmann::ordered_json &object, const std::optional<QString> &roleFormat)
{
    // The chain is member, then role format, then mp3, lower-cased before the check, so "WAV" is
    // accepted as wav. A non-string member counts as absent.
    const QString format = stringMember(object, "response_format").value_or(roleFormat.value_or(QStringLiteral("mp3"))).toLower();
    if (!audioFormats.contains(format))
        return std::nullopt;
    return format;
}

ApiError audioFormatRefused()
{
    return ApiError(400, QStringLiteral("\"response_format\" muss eines von ") + audioFormats.join(QStringLiteral(", "))
                             + QStringLiteral(" sein."));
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
    // Any other extension gets the generic binary type.
    return QStringLiteral("application/octet-stream");
}

QString occasionTaskTitle(Occasion occasion)
{
    return RouteList::taskTitle(occasion);
}

ApiError roleTaskMismatch(const Role &role, Occasion calledOccasion)
{
    // The refusal lists the roles of the called occasion, so the client sees which names would fit
    // the route it used.
    QStringList names;
    for (const Role &fitting : Roles::forOccasion(calledOccasion))
        names.append(fitting.name);
    const QString message = QStringLiteral("Der Anlass \"") + role.name + QStringLiteral("\" gehoert zur Aufgabe \u201e")
        + occasionTaskTitle(role.occasion) + QStringLiteral("\u201c (") + Occasions::routePath(role.occasion)
        + QStringLiteral("), nicht zu \u201e") + occasionTaskTitle(calledOccasion) + QStringLiteral("\u201c. ")
        + QStringLiteral("Anlaesse dafuer: ") + names.join(QStringLiteral(", ")) + QStringLiteral(".");
    return ApiError(400, message);
}
