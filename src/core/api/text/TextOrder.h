#pragma once

#include "core/api/text/TextRequest.h"
#include "core/service/store/OrderRow.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// One text order: the requests of one family (its versions), ascending by
// version number (absent counts as 1; equal numbers in history order).
// Derived from the tester's history whenever it is read, never stored.
struct TextOrder {
    QUuid id;
    QList<TextRequest> versions;  // never empty

    // The first version's prompt: its first non-empty line, unchanged.
    QString title() const;
    // The latest receivedAt among the versions.
    QDateTime newestDate() const;
    // "Auftrag 0007" of the first version that carries an order number.
    std::optional<QString> orderLabel() const;
    // The side list's row; `now` decides whether the date shows as a time of today.
    OrderRow orderRow(const QDateTime &now = QDateTime::currentDateTime()) const;
};
