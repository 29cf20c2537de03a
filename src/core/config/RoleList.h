#pragma once

#include "core/config/Role.h"

#include <QList>
#include <QUuid>
#include <functional>

// The one writer of the stored occasions (`roles`) for the pages. Each change
// reads the stored list anew, applies itself by id and saves, so an occasion
// that another part stored meanwhile is kept. While nothing usable is stored,
// the list the page shows (the shipped occasions with the ids it holds) is
// the base. Every function returns the list as it is now (stored, or the
// base unchanged when the change changed nothing).
namespace RoleList {

// Any change of the whole list; saved only when the list changed. A list
// that JSON cannot carry is refused: the stored list stays and is returned.
QList<Role> change(const QList<Role> &shown, const std::function<void(QList<Role> &)> &edit);
// Puts `role` in place of the first occasion with its id; nothing when none
// has it. A new engine or model marks the occasion as set by hand.
QList<Role> replace(const QList<Role> &shown, const Role &role);
QList<Role> append(const QList<Role> &shown, const Role &role);
// Removes the first occasion with the id.
QList<Role> remove(const QList<Role> &shown, const QUuid &id);
// Replaces the whole list ("Zurücksetzen"); no occasion is set by hand after it.
QList<Role> replaceAll(const QList<Role> &roles);

} // namespace RoleList
