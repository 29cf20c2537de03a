#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

// One line of the order side list: made for job orders by Order::orderRow,
// for text orders by the text page.
struct OrderRow {
    QUuid id;              // the order's id
    QString title;         // the only field the search looks at
    QString meta;          // second line: state, versions, date, client, number
    bool metaIsError = false;
    QDateTime date;        // decides the day group and the place in it

    bool operator==(const OrderRow &) const = default;
};
