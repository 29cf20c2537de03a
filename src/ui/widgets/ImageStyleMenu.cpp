/*
 * Builds the style menu from ImageStyles::all under a "Stil" section, one checkable action per
 * name, and keeps the shown value and the ticks in step with m_style. A pick goes through setStyle
 * before styleChosen is emitted, so listeners hear from a menu that already shows the choice.
 */
#include "ui/widgets/ImageStyleMenu.h"

#include "core/service/ImageStyles.h"

#include <QMenu>

ImageStyleMenu::ImageStyleMenu(const QString &style, bool changed, QWidget *parent)
    : RecipeMenu(style, changed, parent), m_style(style)
{
    setObjectName(QStringLiteral("styleMenu"));
    rebuild();
}

void ImageStyleMenu::setStyle(const QString &style)
{
    // Re-picking the current style changes nothing here, though the caller's lambda still emits
    // styleChosen.
    if (style == m_style)
        return;
    m_style = style;
    setValue(style);
    // Ticks by matching text, so a name that is no style leaves every entry unticked.
    for (QAction *action : menu()->actions())
        if (action->isCheckable())
            action->setChecked(action->text() == style);
}

void ImageStyleMenu::rebuild()
{
    setValue(m_style);
    // Cleared first, so rebuilding never duplicates entries.
    menu()->clear();
    menu()->addSection(QStringLiteral("Stil"));
    for (const auto &[name, phrase] : ImageStyles::all()) {
        QAction *item = menu()->addAction(name);
        item->setCheckable(true);
        item->setChecked(name == m_style);
        const QString chosen = name;
        connect(item, &QAction::triggered, this, [this, chosen] {
            setStyle(chosen);
            emit styleChosen(chosen);
        });
    }
}

QStringList ImageStyleMenu::shownItems() const
{
    QStringList items;
    for (const QAction *action : menu()->actions())
        if (!action->isSeparator())
            items.append((action->isChecked() ? QStringLiteral("✓ ") : QString()) + action->text());
    return items;
}
