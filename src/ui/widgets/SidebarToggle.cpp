/*
 * Draws the sidebar symbol centred in a fixed 28×26 button that never takes focus. setShown stores
 * the state, takes its tooltip from FrameRules and repaints; when no panel is shown, paintEvent
 * draws the symbol at 55 % alpha.
 */
#include "ui/widgets/SidebarToggle.h"

#include "ui/widgets/FrameRules.h"
#include "ui/widgets/Symbols.h"

#include <QPainter>

SidebarToggle::SidebarToggle(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("sidebarToggle"));
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(28, 26);
    // Run once so the tooltip is set from the start and does not wait for the first setShown call.
    setShown(false);
}

void SidebarToggle::setShown(bool shown)
{
    m_shown = shown;
    setToolTip(FrameRules::sidebarToggleHelp(shown));
    update();
}

void SidebarToggle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor c = palette().color(QPalette::WindowText);
    if (!m_shown)
        c.setAlphaF(0.55);
    const QPixmap pm = Symbols::pixmap(QStringLiteral("layout-sidebar-reverse"), 14, c, devicePixelRatioF());
    // (28 − 14) / 2 = 7 and (26 − 14) / 2 = 6 centre the 14-pixel symbol.
    p.drawPixmap(QPointF((width() - 14) / 2.0, (height() - 14) / 2.0), pm);
}
