/*
 * Keeps a menu of step counts with the current one ticked. items builds the entries from the
 * caller's options, adding the current value when it is missing. setSteps either moves the tick in
 * place, when the entries stay the same, or rebuilds the whole menu on the next event loop turn.
 * Choosing an entry sets the steps and emits stepsChosen.
 */
#include "ui/widgets/StepsMenu.h"

#include <QMenu>
#include <QTimer>
#include <algorithm>

StepsMenu::StepsMenu(qint64 steps, const QList<qint64> &options, bool changed, QWidget *parent)
    : RecipeMenu(QString::number(steps), changed, parent), m_steps(steps), m_options(options)
{
    setObjectName(QStringLiteral("stepsMenu"));
    rebuild();
}

QList<qint64> StepsMenu::items(const QList<qint64> &options, qint64 steps)
{
    // The options are returned in the caller's order; the list is sorted only when the value is
    // added. Example: {10, 20, 50} with 30 gives {10, 20, 30, 50}.
    if (options.contains(steps))
        return options;
    QList<qint64> list = options;
    list.append(steps);
    std::sort(list.begin(), list.end());
    return list;
}

void StepsMenu::setSteps(qint64 steps)
{
    if (steps == m_steps)
        return;
    // Example with options {10, 20, 50}: going from 30 to 20 drops the extra 30 entry and needs a
    // rebuild, while going from 10 to 20 only moves the tick.
    const bool sameItems = items(m_options, steps) == items(m_options, m_steps);
    m_steps = steps;
    setValue(QString::number(steps));
    if (sameItems) {
        // The section header is an action too, but it is not checkable, so it is skipped.
        for (QAction *action : menu()->actions())
            if (action->isCheckable())
                action->setChecked(action->text() == QString::number(steps));
    } else {
        // A menu entry may be the caller: its menu is rebuilt after it returned.
        QTimer::singleShot(0, this, &StepsMenu::rebuild);
    }
}

void StepsMenu::rebuild()
{
    setValue(QString::number(m_steps));
    // clear deletes the old entries, and their connections go with them.
    menu()->clear();
    menu()->addSection(QStringLiteral("Schritte"));
    for (const qint64 value : items(m_options, m_steps)) {
        QAction *item = menu()->addAction(QString::number(value));
        item->setCheckable(true);
        item->setChecked(value == m_steps);
        connect(item, &QAction::triggered, this, [this, value] {
            setSteps(value);
            emit stepsChosen(value);
        });
    }
}

QStringList StepsMenu::shownItems() const
{
    QStringList items;
    // The section header counts as a separator and is left out; each ticked entry gets a "✓ "
    // prefix.
    for (const QAction *action : menu()->actions())
        if (!action->isSeparator())
            items.append((action->isChecked() ? QStringLiteral("✓ ") : QString()) + action->text());
    return items;
}
