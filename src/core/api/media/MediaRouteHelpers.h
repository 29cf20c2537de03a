#pragma once

#include "core/config/Occasion.h"
#include "core/net/HttpRequest.h"
#include "core/gateway/ApiError.h"
#include "core/gateway/RequestContext.h"

#include <QPointer>
#include <QString>
#include <QUuid>
#include <memory>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>
#include <optional>

class JobStore;

// Small helpers of the media routes. The refusals are ApiErrors for the
// routes to throw.

// A whole-number parameter of a decoded JSON body: a JSON number (fraction cut
// off; true 1, false 0) or a string of an optional sign and decimal digits.
// Nothing for anything else, for a number outside the 64-bit range and for a
// non-finite number. `value` may be null for an absent member.
std::optional<qint64> jsonInt(const nlohmann::ordered_json *value);
inline std::optional<qint64> jsonInt(const nlohmann::ordered_json &value) { return jsonInt(&value); }
// The member `key` of an object (absent when `object` is no object or lacks it).
std::optional<qint64> jsonInt(const nlohmann::ordered_json &object, const char *key);

// The member `key` read with jsonInt. A JSON number that no 64-bit whole
// number holds (1e308, 2^63) is refused with a 400 that names the member
// instead of counting as absent; other values that give none stay absent.
std::optional<qint64> integerMember(const nlohmann::ordered_json &object, const char *key);
// The member `key` when it is a JSON number, as a 32-bit float; a number
// beyond the float's range, and a member of any other type (null
// included), is refused with a 400 that names the member.
std::optional<float> floatMember(const nlohmann::ordered_json &object, const char *key);
// The member `key` when it is a whole JSON number (4 or 4.0); any other
// value (a fraction, a string, true, null, a list) is refused with a 400 that
// names the member.
std::optional<qint64> wholeNumberMember(const nlohmann::ordered_json &object, const char *key);
// The member `key` when it is a string; a member of another type is refused
// with `refusal`.
std::optional<QString> stringMemberOr400(const nlohmann::ordered_json &object, const char *key,
                                         const QString &refusal);

// A seed member: absent, a value, or refused (`outOfRange`): a number outside
// -2^63 … 2^64-1, a fraction, or anything that is no number (a string, null).
// A negative value is taken by its bit pattern; a number is never cast from
// a double out of range.
struct SeedReading {
    std::optional<quint64> seed;
    bool outOfRange = false;
};
SeedReading jsonSeed(const nlohmann::ordered_json &object, const char *key);
// 400 for a seed out of range.
ApiError seedOutOfRange();

// The request body as a JSON object; nullptr for anything else. A large body
// (Offload::isLarge) is parsed on a worker thread, and its tree is freed on
// one when the last holder lets it go.
QCoro::Task<std::shared_ptr<const nlohmann::ordered_json>> jsonObjectBody(QByteArray body);
// 400 for a body that is no JSON object.
ApiError notAnObject();
// A string member; nullopt when absent or of another type.
std::optional<QString> stringMember(const nlohmann::ordered_json &object, const char *key);
// A string member, else the header of that lower-case name when the request
// carries it (empty values count as given).
std::optional<QString> memberOrHeader(const nlohmann::ordered_json &object, const char *key, const HttpRequest &request,
                                      QAnyStringView lowerHeader);

// The audio format of a speech or music request: "response_format", else the
// role's format, else "mp3", in lower case; nullopt unless it is mp3, wav,
// flac or opus.
std::optional<QString> audioFormat(const nlohmann::ordered_json &object, const std::optional<QString> &roleFormat);
// 400 for a format audioFormat refuses.
ApiError audioFormatRefused();

// The refusal of a request whose work failed, with its log line finished:
// when its ticket was cancelled meanwhile the ticket says "cancelled", so
// the answer is the cancellation (499) and the log line says so too; else
// `failure`, logged with its status.
ApiError failedWork(const RequestContext &context, const QUuid &entry, const ApiError &failure);
// Throws failedWork with 500 and the store's reason when an ended job of
// `jobs` is in no written job file yet (the disk refused every write since
// it ended): an answer about an ended job leaves only when the file holds
// it, or a crash would lose a job the client was told of. The request's
// `jobs` go with the refusal, their files too, once a write without them
// succeeded: a refused picture leaves nothing behind that no job names.
QCoro::Task<void> refuseUnsaved(QPointer<JobStore> store, RequestContext context, QUuid entry, QList<QUuid> jobs);

// Content type of a result file by its extension (compared in lower case).
QString contentTypeForExtension(const QString &extension);

struct Role;

// The German task title of an occasion ("Text generieren", "Bild erkennen", …).
QString occasionTaskTitle(Occasion occasion);

// 400 for a request that names a role of another task: which task the role
// belongs to, and the saved roles that fit the called route.
ApiError roleTaskMismatch(const Role &role, Occasion calledOccasion);
