/*
 * Estimates how much memory a request body costs beyond its own bytes, and turns the result of
 * charging a body share into the gateway's error answers. estimate decides whether a body is JSON
 * by its first non-space byte. chargeCopy charges the body's size once more against the client
 * presence's share and passes the outcome to throwUnlessTaken, which throws a 413 or the 503 built
 * by refused().
 */
#include "core/gateway/DerivedMemory.h"

#include "core/gateway/ApiError.h"
#include "core/net/BodyShare.h"
#include "core/net/ClientPresence.h"
#include "core/platform/JsonTree.h"
#include "core/platform/Offload.h"

namespace DerivedMemory {

qint64 estimate(QByteArrayView body)
{
    qsizetype first = 0;
    // Example: for the body "  {}" the two spaces are skipped and '{' marks it as JSON; an empty
    // body is not JSON and estimates 0.
    while (first < body.size() && QChar::isSpace(uchar(body[first])))
        ++first;
    const bool json = first < body.size() && (body[first] == '{' || body[first] == '[');
    return body.size() + (json ? JsonTree::treeBytes(body) : 0);
}

void chargeCopy(const HttpRequest &request)
{
    const std::shared_ptr<BodyShare> share = request.presence ? request.presence->bodyShare() : nullptr;
    if (share)
        throwUnlessTaken(share->charge(request.body.size()));
}

void throwUnlessTaken(BodyShare::Taken taken)
{
    // A body that alone would pass the budget never fits: no point in a retry.
    if (taken == BodyShare::Taken::TooLarge)
        throw ApiError(413, BodyShare::tooLargeText());
    if (taken == BodyShare::Taken::Busy)
        throw refused();
}

ApiError refused()
{
    return ApiError(503, BodyShare::refusalText())
        .withHeader(QStringLiteral("Retry-After"), QString::number(BodyShare::retryAfterSeconds));
}

}  // namespace DerivedMemory
