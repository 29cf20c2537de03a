/*
 * Shows the roles of the page's occasions as a menu whose tick and caption follow m_selection.
 * rebuild records Settings::generation, and opening the menu rebuilds only when that value has
 * moved since. Picking an item goes through setSelection, which rebuilds and emits
 * selectionChanged.
 */
#include "ui/widgets/RoleMenu.h"

#include "core/config/Settings.h"
#include "ui/widgets/RecipeRules.h"

#include <QActionGroup>
#include <QMenu>

RoleMenu::RoleMenu(const QList<Occasion> &occasions, const QString &selection, QWidget *parent)
    : RecipeMenu(selection, false, parent), m_occasions(occasions), m_selection(selection)
{
    // The list is read when the menu opens, so a saved role shows at once.
    connect(menu(), &QMenu::aboutToShow, this, [this] {
        if (Settings::generation() != m_generation)
            rebuild();
    });
    rebuild();
}

void RoleMenu::setSelection(const QString &selection)
{
    // Picking the already ticked item changes nothing and emits no signal.
    if (selection == m_selection)
        return;
    m_selection = selection;
    rebuild();
    emit selectionChanged(selection);
}

void RoleMenu::rebuild()
{
    m_generation = Settings::generation();
    setValue(m_selection);
    setToolTip(RecipeRules::roleHelp(m_selection));
    menu()->clear();
    menu()->addSection(QStringLiteral("Anlass"));
    // The exclusive group keeps a single item ticked.
    auto *group = new QActionGroup(menu());
    group->setExclusive(true);
    for (const Role &role : RecipeRules::roleItems(m_occasions)) {
        QAction *item = menu()->addAction(role.name);
        item->setCheckable(true);
        // Items are matched by name, so a selection that names no listed role leaves nothing
        // ticked.
        item->setChecked(role.name == m_selection);
        item->setData(role.id.toString());
        group->addAction(item);
        // The name is copied into the lambda so each item reports its own role.
        const QString name = role.name;
        connect(item, &QAction::triggered, this, [this, name] { setSelection(name); });
    }
}

QStringList RoleMenu::shownItems() const
{
    QStringList items;
    for (QAction *action : menu()->actions())
        if (!action->isSeparator())
            items.append((action->isChecked() ? QStringLiteral("✓ ") : QString()) + action->text());
    return items;
}
