#pragma once

// The job store's kept orders (internal to the JobStore sources).

#include "core/service/JobStore.h"
#include "core/service/store/Order.h"

#include <QList>
#include <QSet>
#include <QUuid>
#include <array>

struct JobStore::OrderCache {
    struct Kind {
        bool valid = false;
        QList<Order> orders;     // newest first; equal dates by first appearance
        QList<qsizetype> first;  // per order: list index of its first job
        QSet<QUuid> dirty;       // orders to derive again at the next reading
    };
    std::array<Kind, 3> kinds;

    void invalidate()
    {
        for (Kind &kind : kinds) {
            kind.valid = false;
            kind.orders.clear();
            kind.first.clear();
            kind.dirty.clear();
        }
    }
};
