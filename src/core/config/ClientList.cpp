/*
 * Applies edits to the stored client list by reading it afresh, editing a copy and saving only
 * when the copy differs. add, update and remove are thin lambdas over change, so each of them
 * shares its save-or-keep result.
 */
#include "core/config/ClientList.h"

#include "core/config/Settings.h"

namespace ClientList {

QList<AppClient> change(const std::function<void(QList<AppClient> &)> &edit)
{
    const QList<AppClient> stored = Settings::clients();
    QList<AppClient> list = stored;
    edit(list);
    // Comparing first avoids a write when the edit did nothing, such as an update or a remove for
    // an id no client has.
    if (list != stored && !Settings::saveClients(list))
        return stored;  // not written: the stored list is unchanged
    return list;
}

QList<AppClient> add(const AppClient &client)
{
    return change([&](QList<AppClient> &list) { list.append(client); });
}

QList<AppClient> update(const QUuid &id, const std::function<void(AppClient &)> &edit)
{
    return change([&](QList<AppClient> &list) {
        for (AppClient &client : list)
            if (client.id == id) {
                edit(client);
                return;
            }
    });
}

QList<AppClient> remove(const QUuid &id)
{
    return change([&](QList<AppClient> &list) { list.removeIf([&](const AppClient &c) { return c.id == id; }); });
}

} // namespace ClientList
