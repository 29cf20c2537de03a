#include "ui/app/MenuBarLabel.h"

#include "ui/app/RobotFace.h"
#include "core/service/JobStore.h"

#include <QGuiApplication>
#include <QPalette>
#include <QTimer>

MenuBarLabel::MenuBarLabel(JobStore *store, QObject *parent) : QObject(parent), m_store(store)
{
    if (store) {
        connect(store, &JobStore::jobsChanged, this, &MenuBarLabel::refresh);
        // A store that announces its working flag is followed at once; until
        // then a light poll catches the changes that come without a job change.
        if (store->metaObject()->indexOfSignal("isWorkingChanged()") >= 0)
            connect(store, SIGNAL(isWorkingChanged()), this, SLOT(refresh()));
        m_poll = new QTimer(this);
        m_poll->setInterval(500);
        connect(m_poll, &QTimer::timeout, this, &MenuBarLabel::refresh);
        m_poll->start();
    }
    refresh();
}

void MenuBarLabel::refresh()
{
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
