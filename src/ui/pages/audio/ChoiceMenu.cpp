/*
 * Keeps a list of entries and a current value and rebuilds the RecipeMenu's popup from them,
 * skipping the rebuild when setEntries brings the same texts, values and current value again. A
 * triggered entry sets the current value and emits chosen. m_choosing is set during that emit, so
 * a setEntries called from a handler defers its rebuild.
 */
#include "ui/pages/audio/ChoiceMenu.h"

#include <QMenu>
#include <QTimer>

ChoiceMenu::ChoiceMenu(const QString &title, bool changed, QWidget *parent)
    : RecipeMenu(QString(), changed, parent), m_title(title)
{
}

void ChoiceMenu::setEntries(const QList<Entry> &entries, const QVariant &current, const QString &face)
{
    setValue(face);
    setAccessibleName(m_title);
    setAccessibleDescription(face);
    // Only text and value are compared, not separatorBefore; face and accessible texts above are
    // updated even when the rebuild is skipped.
    if (entries.size() == m_entries.size() && current == m_current) {
        bool same = true;
        for (qsizetype i = 0; i < entries.size() && same; ++i)
            same = entries[i].text == m_entries[i].text && entries[i].value == m_entries[i].value;
        if (same)
            return;
    }
    m_entries = entries;
    m_current = current;
    // Clearing the menu deletes its actions, so rebuilding at once would delete the action whose
    // trigger is still running; the zero timer rebuilds after it returns.
    if (m_choosing)
        QTimer::singleShot(0, this, &ChoiceMenu::rebuild);  // the caller is one of the menu's own entries
    else
        rebuild();
}

void ChoiceMenu::rebuild()
{
    menu()->clear();
    menu()->addSection(m_title);
    for (const Entry &entry : m_entries) {
        if (entry.separatorBefore)
            menu()->addSeparator();
        QAction *action = menu()->addAction(entry.text);
        action->setCheckable(true);
        action->setChecked(entry.value == m_current);
        const QVariant value = entry.value;
        connect(action, &QAction::triggered, this, [this, value] {
            m_choosing = true;
            // Set before the emit, so a handler that reads current() already sees the new value.
            m_current = value;
            emit chosen(value);
            m_choosing = false;
        });
    }
}

QStringList ChoiceMenu::shownItems() const
{
    QStringList items;
    // The section heading is itself a separator action, so it is left out together with real
    // separators.
    for (const QAction *action : menu()->actions())
        if (!action->isSeparator())
            items.append((action->isChecked() ? QStringLiteral("✓ ") : QString()) + action->text());
    return items;
}

bool ChoiceMenu::choose(const QString &text)
{
    // The heading is skipped the same way; with duplicate texts the first match is triggered.
    for (QAction *action : menu()->actions())
        if (!action->isSeparator() && action->isCheckable() && action->text() == text) {
            action->trigger();
            return true;
        }
    return false;
}
