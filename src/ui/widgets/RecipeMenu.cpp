/*
 * A tool button whose menu pops up at once on a click. The value is its text and accessible name,
 * and restyle switches a brand-coloured border on only while the value is marked changed.
 */
#include "ui/widgets/RecipeMenu.h"

#include "ui/widgets/ViewStyle.h"

#include <QMenu>
#include <algorithm>

RecipeMenu::RecipeMenu(const QString &value, bool changed, QWidget *parent)
    : QToolButton(parent), m_menu(new QMenu(this)), m_changed(changed)
{
    setPopupMode(QToolButton::InstantPopup);
    setMenu(m_menu);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setFont(ViewStyle::system(11));
    setValue(value);
    restyle();
}

void RecipeMenu::setValue(const QString &value)
{
    setText(value);
    setAccessibleName(value);
}

QSize RecipeMenu::minimumSizeHint() const
{
    // Room for the start of the value, "…" and the arrow: a row narrower than the value gives way.
    constexpr int shownCharacters = 6;
    QSize least = sizeHint();
    const QFontMetrics metrics = fontMetrics();
    const int whole = metrics.horizontalAdvance(text());
    const int start = metrics.horizontalAdvance(QStringLiteral("…")) + shownCharacters * metrics.averageCharWidth();
    // Example: with a size hint 200 px wide, the text at 150, "…" at 10 and an average character
    // of 7, start is 52 and the minimum is 200 − 150 + 52 = 102. A text 40 px wide keeps the full
    // 200.
    least.setWidth(least.width() - whole + std::min(whole, start));
    return least;
}

void RecipeMenu::setChanged(bool changed)
{
    if (changed == m_changed)
        return;
    m_changed = changed;
    restyle();
}

void RecipeMenu::restyle()
{
    if (!m_changed) {
        setStyleSheet(QString());
        return;
    }
    const QColor brand = ViewStyle::color(this, ViewStyle::Tint::brand);
    setStyleSheet(QStringLiteral("QToolButton { color: %1; border: 1px solid %1; border-radius: 4px; padding: 1px 6px; }")
                      .arg(brand.name()));
}
