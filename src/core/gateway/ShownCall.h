#pragma once

#include <QUuid>

// The logged call whose detail is open: the id of its log entry. The traffic
// panel and the request log page each keep an optional one.
struct ShownCall {
    QUuid id;

    bool operator==(const ShownCall &) const = default;
};
