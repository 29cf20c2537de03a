/*
 * Adds a QObject child to a widget that watches its enter, leave and paint events through an event
 * filter. Enter and leave flip the hovering flag and repaint only when it really changes; the
 * paint case draws the faint rounded background and returns false, so the widget's own painting
 * follows on top. attach looks for a helper among the widget's direct children first, so repeated
 * attach calls reuse one helper.
 */
#include "ui/widgets/HoverHighlight.h"

#include "ui/widgets/ViewStyle.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

HoverHighlight::HoverHighlight(QWidget *widget, bool highlight)
    : QObject(widget), m_widget(widget), m_highlight(highlight)
{
    // Without WA_Hover the widget gets no HoverEnter or HoverLeave events.
    widget->setAttribute(Qt::WA_Hover);
    widget->setCursor(Qt::PointingHandCursor);
    widget->installEventFilter(this);
    // Starts from the real pointer state, so a helper attached under the pointer highlights
    // without waiting for a fresh Enter.
    m_hovering = widget->underMouse();
}

HoverHighlight *HoverHighlight::attach(QWidget *widget, bool highlight)
{
    // A second attach only changes the flag; no second filter is installed.
    if (HoverHighlight *existing = of(widget)) {
        existing->setHighlight(highlight);
        return existing;
    }
    return new HoverHighlight(widget, highlight);
}

HoverHighlight *HoverHighlight::of(const QWidget *widget)
{
    // Direct children only: a helper on a child widget is not taken for the parent's.
    return widget ? widget->findChild<HoverHighlight *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void HoverHighlight::setHighlight(bool highlight)
{
    if (highlight == m_highlight)
        return;
    m_highlight = highlight;
    if (m_widget)
        m_widget->update();
}

bool HoverHighlight::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_widget)
        return false;
    switch (event->type()) {
    // Both the plain and the hover event arrive; the flag check makes the second one do nothing.
    case QEvent::Enter:
    case QEvent::HoverEnter:
        if (!m_hovering) {
            m_hovering = true;
            m_widget->update();
        }
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        if (m_hovering) {
            m_hovering = false;
            m_widget->update();
        }
        break;
    case QEvent::Paint:
        // Drawn before the widget paints itself, so its content lies on top.
        if (showsBackground()) {
            QPainter p(m_widget);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(QRectF(m_widget->rect()), 8, 8);
            p.fillPath(path, ViewStyle::withAlpha(ViewStyle::color(m_widget, ViewStyle::Tint::primary), 0.05));
        }
        break;
    default:
        break;
    }
    // No event is ever consumed.
    return false;
}
