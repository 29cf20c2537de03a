#pragma once

#include "core/config/AppClient.h"

#include <QList>
#include <QUuid>
#include <functional>

// The one writer of the stored client applications (`server.clients`). Each
// change reads the stored list anew, applies itself by id and saves, so an
// application that another part added meanwhile (pairing, the file) is kept.
// Every function returns the list as it is stored afterwards: the earlier
// list when the settings could not be written.
namespace ClientList {

// Any change of the whole list; saved only when the list changed.
QList<AppClient> change(const std::function<void(QList<AppClient> &)> &edit);
// Appends the application.
QList<AppClient> add(const AppClient &client);
// Changes the first application with the id; nothing when none has it.
QList<AppClient> update(const QUuid &id, const std::function<void(AppClient &)> &edit);
// Removes every application with the id.
QList<AppClient> remove(const QUuid &id);

} // namespace ClientList
