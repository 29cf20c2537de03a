#pragma once

#include "core/service/store/TextOrder.h"

#include <QList>
#include <QObject>

// The Text page's history of text requests, grouped into orders. The text
// page fills it; until then it holds no orders.
class TextTester : public QObject {
    Q_OBJECT
public:
    // The one instance, made on first use and kept for the application's life.
    static TextTester &shared();

    // The text orders of the request history, grouped by family.
    QList<TextOrder> orders() const { return m_orders; }
    // Removes the order's versions; refused (the job store's errorMessage)
    // while one of them is being generated.
    void deleteOrder(const QUuid &order);

signals:
    void changed();

private:
    explicit TextTester(QObject *parent = nullptr) : QObject(parent) {}

    QList<TextOrder> m_orders;
};
