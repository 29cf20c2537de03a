/*
 * Turns a 270° arc by 30° every 80 ms. The timer runs only from showEvent to hideEvent, so a
 * hidden spinner is not repainted.
 */
#include "ui/widgets/Spinner.h"

#include "ui/widgets/ViewStyle.h"

#include <QPainter>
#include <QTimer>

Spinner::Spinner(int side, QWidget *parent) : QWidget(parent), m_side(side), m_timer(new QTimer(this))
{
    setFixedSize(side, side);
    setAccessibleName(QStringLiteral("Läuft"));
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Twelve ticks bring the angle back to 0, which is one turn every 960 ms.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void Spinner::showEvent(QShowEvent *event)
{
    m_timer->start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is an eighth of the side but at least 1.5; a 14-pixel spinner gets 1.75.
    const qreal pen = std::max(1.5, m_side / 8.0);
    p.setPen(QPen(ViewStyle::color(this, ViewStyle::Tint::secondary), pen, Qt::SolidLine, Qt::RoundCap));
    // Insetting by the pen width keeps the round caps inside the widget.
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    // Qt angles are in sixteenths of a degree, and a growing negative start turns the arc
    // clockwise.
    p.drawArc(box, -m_angle * 16, 270 * 16);
}
