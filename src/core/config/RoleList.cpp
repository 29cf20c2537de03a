/*
 * Every edit goes through change, which starts from the stored list when one can be read,
 * otherwise from the list the page shows. It applies the edit and saves only when the result
 * differs from that base. replace also records which roles had their engine or model picked by the
 * user, and replaceAll clears that record.
 */
#include "core/config/RoleList.h"

#include "core/config/Settings.h"

namespace RoleList {

QList<Role> change(const QList<Role> &shown, const std::function<void(QList<Role> &)> &edit)
{
    const std::optional<QList<Role>> saved = Settings::savedRoles();
    // A stored list takes precedence over the page's copy, so roles that were saved elsewhere in
    // the meantime are not overwritten.
    const QList<Role> base = saved ? *saved : shown;
    QList<Role> list = base;
    edit(list);
    if (list == base)
        return base;
    // When the save is refused, the unedited base comes back, so the page never shows a change
    // that was not stored.
    return Settings::saveRoles(list) ? list : base;
}

QList<Role> replace(const QList<Role> &shown, const Role &role)
{
    bool chosen = false;  // the engine or the model changed: the user's choice from now on
    const QList<Role> result = change(shown, [&](QList<Role> &list) {
        for (Role &r : list)
            if (r.id == role.id) {
                chosen = r.engine != role.engine || r.model != role.model;
                r = role;
                return;
            }
    });
    // After a refused save the result holds the old role rather than the new one, so the mark is
    // set only when the new role was actually saved.
    if (chosen && result.contains(role)) {
        QSet<QUuid> byHand = Settings::rolesSetByHand();
        byHand.insert(role.id);
        Settings::setRolesSetByHand(byHand);
    }
    return result;
}

QList<Role> append(const QList<Role> &shown, const Role &role)
{
    return change(shown, [&](QList<Role> &list) { list.append(role); });
}

QList<Role> remove(const QList<Role> &shown, const QUuid &id)
{
    return change(shown, [&](QList<Role> &list) {
        const auto at = std::find_if(list.begin(), list.end(), [&](const Role &r) { return r.id == id; });
        if (at != list.end())
            list.erase(at);
    });
}

QList<Role> replaceAll(const QList<Role> &roles)
{
    // On failure the stored list is returned and the by-hand marks are left as they were.
    if (!Settings::saveRoles(roles))
        return Settings::roles();
    Settings::setRolesSetByHand({});  // the shipped occasions follow the engines again
    return roles;
}

} // namespace RoleList
