/*
 * A fixed-size square that paints a named symbol in a palette tint. The setters store the new
 * value and repaint, and each paint renders the pixmap afresh, so a palette change shows on the
 * next repaint.
 */
#include "ui/widgets/SymbolView.h"

#include "ui/widgets/Symbols.h"

#include <QPainter>

SymbolView::SymbolView(const QString &symbol, int side, ViewStyle::Tint tint, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_side(side), m_tint(tint)
{
    setFixedSize(side, side);
}

void SymbolView::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void SymbolView::setTint(ViewStyle::Tint tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
}

void SymbolView::paintEvent(QPaintEvent *)
{
    const QPixmap pm = Symbols::pixmap(m_symbol, m_side, ViewStyle::color(this, m_tint), devicePixelRatioF());
    // A null pixmap from Symbols leaves the view blank.
    if (pm.isNull())
        return;
    QPainter p(this);
    // The offsets centre the pixmap; with the fixed size equal to the side they are 0.
    p.drawPixmap((width() - m_side) / 2, (height() - m_side) / 2, pm);
}
