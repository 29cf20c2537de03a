/*
 * A tool button whose icon is a symbol pixmap rendered in a palette tint. refreshIcon renders it
 * again when the symbol, tint, palette or enabled state changes; when disabled, the colour keeps
 * 40 % of its alpha.
 */
#include "ui/widgets/SymbolButton.h"

#include "ui/widgets/Symbols.h"

#include <QEvent>

SymbolButton::SymbolButton(const QString &symbol, const QString &help, int side, ViewStyle::Tint tint, QWidget *parent)
    : QToolButton(parent), m_symbol(symbol), m_side(side), m_tint(tint)
{
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(side, side));
    setHelp(help);
    refreshIcon();
}

void SymbolButton::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    refreshIcon();
}

void SymbolButton::setTint(ViewStyle::Tint tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    refreshIcon();
}

void SymbolButton::setHelp(const QString &help)
{
    setToolTip(help);
    setAccessibleName(help);
}

void SymbolButton::changeEvent(QEvent *event)
{
    // The colour is baked into the pixmap, so without this a palette switch, such as from light to
    // dark, would leave the icon in the old colour.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        refreshIcon();
    QToolButton::changeEvent(event);
}

void SymbolButton::refreshIcon()
{
    QColor color = ViewStyle::color(this, m_tint);
    if (!isEnabled())
        color = ViewStyle::withAlpha(color, color.alphaF() * 0.4);
    // Rendering at the device pixel ratio keeps the symbol sharp on high-density screens.
    setIcon(QIcon(Symbols::pixmap(m_symbol, m_side, color, devicePixelRatioF())));
}
