/*
 * Turns a press and release of the left button inside the row into one flip of the row's pick, and
 * shows hover with a pointing-hand cursor and a faint accent tint. The constructor installs the
 * event filter only when reacts() holds, so an inactive or unflippable row gets no hover and
 * swallows no clicks. Each override cursor pushed on hover is popped on leave, on hide or in the
 * destructor.
 */
#include "ui/pages/models/PickOnTap.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>

PickOnTap::PickOnTap(QWidget *row, ModelChooserModel::Pick pick, bool active)
    : QObject(row), m_row(row), m_pick(std::move(pick)), m_active(active)
{
    setObjectName(QStringLiteral("pickOnTap"));
    // Neither the hover attribute nor the filter is set here, so the row behaves as a plain
    // widget.
    if (!reacts())
        return;
    row->setAttribute(Qt::WA_Hover);
    row->installEventFilter(this);
}

PickOnTap::~PickOnTap()
{
    // The row goes away under the pointer: the cursor it pushed goes too.
    if (m_hovering)
        QGuiApplication::restoreOverrideCursor();
}

void PickOnTap::setHovering(bool hovering)
{
    // Repeated Enter or Leave events must not push or pop the override cursor twice, since the
    // cursor stack has to stay balanced.
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    if (hovering) {
        QGuiApplication::setOverrideCursor(Qt::PointingHandCursor);
        QPalette palette = m_row->palette();
        QColor tint = palette.color(QPalette::Highlight);
        tint.setAlphaF(0.08);
        palette.setColor(QPalette::Window, tint);
        m_row->setPalette(palette);
        m_row->setAutoFillBackground(true);
    } else {
        // Resetting to a default QPalette drops the tint and lets the row inherit its parent's
        // palette again.
        QGuiApplication::restoreOverrideCursor();
        m_row->setAutoFillBackground(false);
        m_row->setPalette(QPalette());
    }
}

bool PickOnTap::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_row)
        return false;
    switch (event->type()) {
    case QEvent::Enter: setHovering(true); break;
    case QEvent::Leave: setHovering(false); break;
    // A row hidden under the pointer gets no Leave, so hiding also ends the hover and restores the
    // cursor.
    case QEvent::Hide: setHovering(false); break;
    case QEvent::MouseButtonPress:
        // Only a left press is consumed; other buttons pass through to the row.
        m_pressed = static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
        return m_pressed;
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A release counts as a click only after a left press on this row and only when the
        // pointer is still inside it, so dragging off the row cancels the click.
        const bool click = m_pressed && mouse->button() == Qt::LeftButton && m_row->rect().contains(mouse->position().toPoint());
        m_pressed = false;
        if (click)
            m_pick.set(!m_pick.checked);  // the row is rebuilt from the new state
        return click;
    }
    default: break;
    }
    return false;
}
