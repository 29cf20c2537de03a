/*
 * Draws a focusable row and hands its mouse and key input to callbacks that the owner assigns.
 * setBackground stores a tint and an opacity and asks for a repaint. paintEvent resolves the tint
 * through ViewStyle at each paint, so the fill follows the current colours, and draws a focus ring
 * while the widget has focus. The focus handlers only repaint, which makes the ring appear or
 * disappear. Each input handler calls its callback when one is set and otherwise passes the event
 * on to QWidget.
 */
#include "ui/widgets/ClickableLine.h"

#include "ui/widgets/ViewStyle.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

ClickableLine::ClickableLine(QWidget *parent) : QWidget(parent)
{
    // StrongFocus lets both Tab and a click give focus, so the key handler below receives Return,
    // Space, the arrow keys and Delete.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

void ClickableLine::setBackground(std::optional<ViewStyle::Tint> tint, double opacity)
{
    m_background = tint;
    m_opacity = opacity;
    update();
}

void ClickableLine::paintEvent(QPaintEvent *)
{
    // With neither a background nor focus there is nothing to draw, so no painter is created.
    if (!m_background && !hasFocus())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the 1-pixel ring stroke inside the widget's rectangle instead of
    // half of it being clipped at the edges.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    if (m_background)
        p.fillPath(path, ViewStyle::withAlpha(ViewStyle::color(this, *m_background), m_opacity));
    if (hasFocus()) {
        p.setPen(QPen(ViewStyle::withAlpha(ViewStyle::color(this, ViewStyle::Tint::brand), 0.6), 1));
        p.drawPath(path);
    }
}

void ClickableLine::focusInEvent(QFocusEvent *event)
{
    update();
    QWidget::focusInEvent(event);
}

void ClickableLine::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}

void ClickableLine::mousePressEvent(QMouseEvent *event)
{
    // Taking focus before the callback makes the clicked line the one the keys act on afterwards;
    // without onClick the press goes to QWidget's own handling.
    if (event->button() == Qt::LeftButton && onClick) {
        setFocus(Qt::MouseFocusReason);
        onClick(event->modifiers());
        return;
    }
    QWidget::mousePressEvent(event);
}

void ClickableLine::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && onDoubleClick) {
        onDoubleClick();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void ClickableLine::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (onClick) {
            onClick(event->modifiers());
            return;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (onMove) {
            // Up gives -1 and Down gives +1; with no onMove the arrows fall through, so a
            // surrounding view can still scroll.
            onMove(event->key() == Qt::Key_Up ? -1 : 1);
            return;
        }
        break;
    case Qt::Key_Delete:
        if (onDelete) {
            onDelete();
            return;
        }
        break;
    default:
        break;
    }
    // Keys without a callback reach QWidget, so parents and shortcuts still see them.
    QWidget::keyPressEvent(event);
}

void ClickableLine::contextMenuEvent(QContextMenuEvent *event)
{
    if (onContextMenu)
        onContextMenu(event->globalPos());
    else
        QWidget::contextMenuEvent(event);
}
