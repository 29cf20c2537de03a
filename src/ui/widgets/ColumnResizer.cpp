/*
 * A narrow drag handle that resizes the orders column through WindowState. A press records the
 * stored width and the pointer's global x. Each move passes the start width plus the offset
 * through FrameRules::dragWidth to setOrdersWidthLive. The release writes the result with
 * setOrdersWidth and clears m_start; an empty m_start means no drag is under way.
 */
#include "ui/widgets/ColumnResizer.h"

#include "ui/widgets/FrameRules.h"
#include "ui/widgets/WindowState.h"

#include <QMouseEvent>
#include <QPainter>

ColumnResizer::ColumnResizer(WindowState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("columnResizer"));
    setCursor(Qt::SizeHorCursor);
    setFixedWidth(int(FrameRules::handleWidth));
}

void ColumnResizer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.15);
    // Draws a 1-pixel line centred in the handle, in the text colour at 15% opacity.
    p.fillRect(QRectF(width() / 2.0 - 0.5, 0, 1, height()), line);
}

void ColumnResizer::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_start = m_state.ordersWidth();
    // Global coordinates keep the offset correct even while the handle itself moves under the
    // pointer as the column changes width.
    m_pressX = event->globalPosition().x();
    event->accept();
}

void ColumnResizer::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_start)
        return;
    m_state.setOrdersWidthLive(FrameRules::dragWidth(*m_start, event->globalPosition().x() - m_pressX));
}

void ColumnResizer::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_start)
        return;
    m_state.setOrdersWidth(FrameRules::dragWidth(*m_start, event->globalPosition().x() - m_pressX));
    m_start.reset();
}
