/*
 * Shows a fixed 6×6 filled circle in the brand tint, with one help text serving as both tooltip
 * and accessible name.
 */
#include "ui/widgets/ChangedDot.h"

#include "ui/widgets/ViewStyle.h"

#include <QPainter>

ChangedDot::ChangedDot(QWidget *parent) : QWidget(parent)
{
    setFixedSize(6, 6);
    const QString help = QStringLiteral("Geändert gegenüber der Grundlage");
    setToolTip(help);
    setAccessibleName(help);
}

void ChangedDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ViewStyle::color(this, ViewStyle::Tint::brand));
    // The circle fills the whole fixed area, with no outline.
    p.drawEllipse(QRectF(0, 0, 6, 6));
}
