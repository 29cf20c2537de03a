/*
 * A two-item menu that either keeps the seed or rolls a new one; the caption and the changed mark
 * follow m_newSeed.
 */
#include "ui/widgets/SeedMenu.h"

#include "ui/widgets/RecipeRules.h"

#include <QMenu>

SeedMenu::SeedMenu(bool newSeed, const std::optional<quint64> &seed, QWidget *parent)
    : RecipeMenu(RecipeRules::seedCaption(newSeed), newSeed, parent), m_newSeed(newSeed)
{
    setToolTip(RecipeRules::seedHelp());
    const QStringList items = RecipeRules::seedItems(seed);
    // The first item keeps the seed and the second rolls a new one, so seedItems must give at
    // least two entries.
    connect(menu()->addAction(items.at(0)), &QAction::triggered, this, [this] { setNewSeed(false); });
    connect(menu()->addAction(items.at(1)), &QAction::triggered, this, [this] { setNewSeed(true); });
}

void SeedMenu::setNewSeed(bool newSeed)
{
    // Choosing the current state again emits nothing.
    if (newSeed == m_newSeed)
        return;
    m_newSeed = newSeed;
    setValue(RecipeRules::seedCaption(newSeed));
    setChanged(newSeed);
    emit newSeedChanged(newSeed);
}
