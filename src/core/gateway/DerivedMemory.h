#pragma once

#include "core/net/BodyShare.h"
#include "core/net/HttpRequest.h"

#include <QByteArrayView>
#include <qcoro/qcorotask.h>

class ApiError;

// What a request's body turns into while it is served, counted against the
// server's body budget beside the body itself: its parsed tree, the body
// rewritten for an engine, decoded media, the parts of a form. Counted from
// before anything is parsed until the request (or its ticket) ends.
namespace DerivedMemory {

// The estimate for one body: a JSON object or array costs its parsed tree
// (JsonTree::treeBytes) and one more copy of its bytes (the rewritten body,
// the decoded media); any other body one more copy (the parts of a form).
qint64 estimate(QByteArrayView body);

// Charges one more copy of the body (a ticket's own, written without
// "async"), refused as the dispatcher's charge of the estimate is.
void chargeCopy(const HttpRequest &request);

// 503 with Retry-After: the budget is used up for now.
ApiError refused();
// Throws the 503 of refused() when the budget was busy, a 413 when the share
// alone would pass the whole budget.
void throwUnlessTaken(BodyShare::Taken taken);

}  // namespace DerivedMemory
