#pragma once

#include <QStringList>

// One field of every item, in order: fieldList(models, &HubModel::id).
template <typename List, typename Item>
QStringList fieldList(const List &items, QString Item::*field)
{
    QStringList out;
    for (const auto &item : items)
        out << item.*field;
    return out;
}
