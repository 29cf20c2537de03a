/*
 * Follows the store's working flag as a busy state and emits changed() only when that state flips;
 * icon() draws the robot face for the current state each time it is asked.
 */
#include "ui/app/MenuBarLabel.h"

#include "ui/widgets/RobotFace.h"
#include "core/service/JobActions.h"

#include <QGuiApplication>
#include <QPalette>

MenuBarLabel::MenuBarLabel(JobActions *store, QObject *parent) : QObject(parent), m_store(store)
{
    if (store)
        connect(store, &JobActions::isWorkingChanged, this, &MenuBarLabel::refresh);
    refresh();
}

void MenuBarLabel::refresh()
{
    // A missing store, or one that has been destroyed, reads as idle.
    const bool busy = m_store && m_store->isWorking();
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit changed();
}

QIcon MenuBarLabel::icon() const
{
    const QColor fg = QGuiApplication::palette().color(QPalette::WindowText);
    QIcon icon;
    for (qreal dpr : {1.0, 2.0})
        icon.addPixmap(QPixmap::fromImage(RobotFace::image(18, fg, m_busy, dpr)));
    return icon;
}
