/*
 * Keeps the occasion list shown on the "Anlässe" page, the opened occasion's id, the search text
 * and whether a reset awaits confirmation, and turns each occasion into the texts and colors the
 * page draws. Edits go through commit, which stores the list through RoleList and keeps what was
 * stored. It then emits changed, plus selectionChanged whenever the opened occasion appears,
 * vanishes or changes id. Lists saved elsewhere arrive through adopt, and the engine control's
 * changes are passed on as changed so that dots and notes are redrawn.
 */
#include "ui/pages/admin/RolesPageModel.h"

#include "core/config/EnginePlatform.h"
#include "core/config/RoleList.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "core/platform/UserDefaultsChanges.h"
#include "ui/widgets/OccasionHint.h"
#include "ui/widgets/RoleSummary.h"

RolesPageModel::RolesPageModel(EngineControl *control, QObject *parent)
    : QObject(parent), m_control(control), m_roles(Settings::roles())
{
    if (control)
        connect(control, &EngineControl::changed, this, &RolesPageModel::changed);
    // A list stored elsewhere shows at once.
    UserDefaultsChanges::watch(this, {QStringLiteral("roles")}, [this] {
        // Only a list that Settings::savedRoles returns is taken, and adopt ignores one equal to
        // the current list.
        if (auto saved = Settings::savedRoles())
            adopt(*saved);
    });
}

const QList<RolesPageModel::Group> &RolesPageModel::groups()
{
    // The groups keep this order on the page. "Bild" and "Sprache" each hold two kinds, so their
    // add button becomes a menu and their rows show kind labels.
    static const QList<Group> list{
        {QStringLiteral("Text"), {Occasion::text}},
        {QStringLiteral("Bild"), {Occasion::image, Occasion::vision}},
        {QStringLiteral("Sprache"), {Occasion::speech, Occasion::transcription}},
        {QStringLiteral("Musik"), {Occasion::music}},
    };
    return list;
}

QString RolesPageModel::kindIcon(Occasion first)
{
    switch (first) {
    case Occasion::text: return QStringLiteral("chat-text");
    case Occasion::image: return QStringLiteral("image");
    case Occasion::speech: return QStringLiteral("soundwave");
    case Occasion::music: return QStringLiteral("music-note");
    // Callers pass a group's first occasion, so only these four cases arise from groups().
    default: return QStringLiteral("chat-text");
    }
}

QString RolesPageModel::kindLabel(Occasion occasion)
{
    return occasion == Occasion::vision || occasion == Occasion::transcription ? QStringLiteral("erkennen")
                                                                               : QStringLiteral("generieren");
}

QString RolesPageModel::kindMenuLabel(Occasion occasion)
{
    const QString label = kindLabel(occasion);
    // "generieren" becomes "Generieren" for the add menu.
    return label.left(1).toUpper() + label.mid(1);
}

QString RolesPageModel::addLabel(const Group &group) { return QStringLiteral("+ Anlass für ") + group.title; }

void RolesPageModel::commit(const std::function<QList<Role>()> &write)
{
    // The selection is looked up before and after the write. A write that removes the opened
    // occasion, such as a reset, therefore sends the page back to the list.
    const std::optional<Role> before = selectedRole();
    const QList<Role> stored = write();
    m_roles = stored;
    const std::optional<Role> after = selectedRole();
    Q_EMIT changed();
    if (before.has_value() != after.has_value() || (before && after && before->id != after->id))
        Q_EMIT selectionChanged();
}

void RolesPageModel::adopt(const QList<Role> &roles)
{
    if (roles == m_roles)
        return;
    // Only a change in whether the opened occasion exists matters here; the id in m_selection
    // itself does not change.
    const bool wasShown = selectedRole().has_value();
    m_roles = roles;
    Q_EMIT changed();
    if (wasShown != selectedRole().has_value())
        Q_EMIT selectionChanged();
}

std::optional<Role> RolesPageModel::selectedRole() const
{
    if (!m_selection)
        return std::nullopt;
    for (const Role &r : m_roles)
        if (r.id == *m_selection)
            return r;
    return std::nullopt;
}

void RolesPageModel::open(const QUuid &id)
{
    m_selection = id;
    // selectionChanged comes first, so showView has swapped views before the changed handler
    // checks which view is showing.
    Q_EMIT selectionChanged();
    Q_EMIT changed();
}

void RolesPageModel::back()
{
    if (!m_selection)
        return;
    m_selection.reset();
    Q_EMIT selectionChanged();
    Q_EMIT changed();
}

void RolesPageModel::setSearch(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    Q_EMIT changed();
}

bool RolesPageModel::matchesSearch(const Role &role) const
{
    // Blanks alone count as no query, so every occasion matches. Name, model and engine name are
    // each compared without regard to case.
    const QString query = Settings::trimBlanks(m_search);
    if (query.isEmpty())
        return true;
    return role.name.contains(query, Qt::CaseInsensitive) || role.model.contains(query, Qt::CaseInsensitive)
        || role.resolvedEngine().name.contains(query, Qt::CaseInsensitive);
}

QList<RolesPageModel::ShownGroup> RolesPageModel::shownGroups() const
{
    QList<ShownGroup> shown;
    for (const Group &group : groups()) {
        ShownGroup entry{group, {}};
        for (const Role &r : m_roles)
            if (group.occasions.contains(r.occasion) && matchesSearch(r))
                entry.roles.append(r);
        // While any search text is typed (blanks too), empty groups are hidden.
        if (entry.roles.isEmpty() && !m_search.isEmpty())
            continue;
        shown.append(entry);
    }
    return shown;
}

bool RolesPageModel::isDefault(const Role &role) const
{
    return Roles::defaultRoleIn(role.occasion, m_roles) == std::optional<QUuid>(role.id);
}

QString RolesPageModel::modelText(const Role &role) { return RoleSummary::modelText(role); }

QString RolesPageModel::fallbackText(const Role &role)
{
    if (!role.fallback)
        return QStringLiteral("–");
    return QStringLiteral("→ ") + *role.fallback + (role.balance.value_or(false) ? QStringLiteral(" (verteilt)") : QString());
}

ViewStyle::Tint RolesPageModel::engineStateColor(const Engine &engine) const
{
    // Green only for an engine that is here and answers.
    if (m_control && m_control->isRunning(engine) && EngineControl::isInstalled(engine) != std::optional<bool>(false))
        return ViewStyle::Tint::green;
    if (EngineKinds::isReachedByURL(engine.kind) && m_control) {
        const auto found = m_control->reachable().constFind(engine.id);
        // Orange only for an engine reached by address that the control has checked and found
        // unreachable. An unchecked one stays gray.
        if (found != m_control->reachable().constEnd() && !*found)
            return ViewStyle::Tint::orange;
    }
    return ViewStyle::Tint::grayHalf;
}

RolesPageModel::RowTexts RolesPageModel::rowTexts(const Role &role) const
{
    RowTexts texts;
    // The composer's and the banner's line for the state, word for word.
    const auto hint = OccasionHint::engineMissing(role, m_control.data());
    if (hint)
        texts.missing = hint->text;
    // An occasion that names no model (image reading before a model that reads images is there).
    else if (role.model.trimmed().isEmpty())
        texts.missing = EngineKinds::noModelYet(role.occasion);
    // No engine here for the kind of work: the section says it, the row keeps its model column.
    if (hint && hint->page == Page::engines)
        texts.note = hint->text;
    else
        texts.reason = texts.missing;
    return texts;
}

std::optional<QString> RolesPageModel::missingEngineText(const Role &role) const { return rowTexts(role).missing; }

std::optional<QString> RolesPageModel::sectionNote(const Role &role) const { return rowTexts(role).note; }

QStringList RolesPageModel::sectionNotes(const QList<RowTexts> &rows)
{
    QStringList notes;
    // Repeats are dropped and first-seen order is kept.
    for (const RowTexts &row : rows)
        if (row.note && !notes.contains(*row.note))
            notes << *row.note;
    return notes;
}

QString RolesPageModel::modelCellText(const Role &role)
{
    const Engine engine = role.resolvedEngine();
    // An engine on this computer (isOnThisMac) whose kind cannot run here shows "–" for its model,
    // matching the engine column's no-engine word.
    return engine.isOnThisMac() && !EngineKinds::runsHere(engine.kind) ? QStringLiteral("–") : modelText(role);
}

QString RolesPageModel::engineText(const Role &role)
{
    const Engine engine = role.resolvedEngine();
    return engine.isOnThisMac() && !EngineKinds::runsHere(engine.kind) ? EngineKinds::noEngineWord(true) : engine.name;
}

void RolesPageModel::addRole(Occasion occasion)
{
    const Role made = Roles::newRole(occasion, m_roles);
    const QList<Role> shown = m_roles;
    // The new id is set before commit, so commit finds no opened occasion before the write and
    // finds one after it. It therefore emits selectionChanged and the editor opens on the new
    // occasion.
    m_selection = made.id;
    commit([&] { return RoleList::append(shown, made); });
}

bool RolesPageModel::canDeleteSelected() const
{
    const auto selected = selectedRole();
    if (!selected)
        return false;
    qsizetype sameKind = 0;
    for (const Role &r : m_roles)
        if (r.occasion == selected->occasion)
            ++sameKind;
    // The last occasion of a kind cannot be deleted, so each kind keeps at least one.
    return sameKind > 1;
}

void RolesPageModel::deleteSelected()
{
    if (!canDeleteSelected())
        return;
    const QUuid id = *m_selection;
    const QList<Role> shown = m_roles;
    // Clearing the selection before commit means both lookups inside commit find nothing, so
    // commit emits no selectionChanged. It is emitted here after the write instead.
    m_selection.reset();
    commit([&] { return RoleList::remove(shown, id); });
    Q_EMIT selectionChanged();
}

QString RolesPageModel::deleteHelp() { return QStringLiteral("Der letzte Anlass einer Aufgabe bleibt"); }

void RolesPageModel::askReset()
{
    // Only the flag is set here; the page opens the dialog on the changed signal that follows.
    m_confirmPresets = true;
    Q_EMIT changed();
}

void RolesPageModel::answerReset(bool confirmed)
{
    m_confirmPresets = false;
    if (confirmed)
        resetToShipped();
    // changed is emitted for either answer, so the page closes the dialog even when the user
    // declines.
    Q_EMIT changed();
}

void RolesPageModel::resetToShipped()
{
    commit([] { return RoleList::replaceAll(Roles::shipped()); });
}

void RolesPageModel::setRole(const Role &role)
{
    const QList<Role> shown = m_roles;
    // The editor's binding calls this on each edit, replacing the occasion with the same id in a
    // copy of the current list.
    commit([&] { return RoleList::replace(shown, role); });
}
