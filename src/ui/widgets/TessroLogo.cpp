/*
 * Draws the product logo: a rounded square in the brand colour at 9 % opacity with the robot face
 * on it. The static paint does all the drawing, so other surfaces can reuse it. The widget only
 * passes its size and palette.
 */
#include "ui/widgets/TessroLogo.h"

#include "ui/widgets/BrandColors.h"
#include "ui/widgets/RobotFace.h"

#include <QPainter>
#include <QtMath>

TessroLogo::TessroLogo(qreal size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setObjectName(QStringLiteral("tessroLogo"));
    setAccessibleName(QString());
    // The widget is fixed to the rounded-up side, so a side of 112.4 gives a 113 square.
    setFixedSize(sizeHint());
}

QSize TessroLogo::sizeHint() const { return QSize(qCeil(m_size), qCeil(m_size)); }

QRectF TessroLogo::faceRect(qreal s)
{
    const qreal face = 0.56 * s;
    // For side 112 the face is 62.72 wide, at left 24.64 and top 24.64 + 1.568 = 26.208. That
    // shift of 0.025 of the face is about 0.014 of the side.
    return QRectF((s - face) / 2, (s - face) / 2 + 0.025 * face, face, face);
}

void TessroLogo::paint(QPainter &p, qreal s, const QPalette &palette)
{
    // save and restore leave the caller's painter state as it was.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = BrandColors::brand(palette);
    tint.setAlphaF(0.09);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(0, 0, s, s), cornerRadius(s), cornerRadius(s));
    RobotFace::paint(p, faceRect(s), BrandColors::brand(palette), false);
    p.restore();
}

void TessroLogo::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, m_size, palette());
}
