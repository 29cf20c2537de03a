/*
 * Paints the maker's marks from palette colours resolved at paint time. VelmCrown::path builds the
 * crown as a path on a 24×20 grid scaled into any rectangle. The word mark draws the product's
 * short name and "Velm" in a font sized from m_size and sets the crown above "Velm". It reserves
 * overhang pixels above the text so the crown is not cut off. The app icon shows the bundled or
 * window icon and otherwise draws the robot logo. The footer lays out two dimmed labels and paints
 * a gold hairline and a small crown in the margin it leaves free.
 */
#include "ui/widgets/VelmMarks.h"

#include "ui/widgets/BrandColors.h"
#include "ui/widgets/RobotFace.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QtMath>
#include <algorithm>

namespace VelmCrown {

QPainterPath path(const QRectF &r, Part part)
{
    // One grid unit is width/24 across and height/20 down. A 24×20 rect maps one to one, and a
    // 12×10 rect halves every coordinate.
    const qreal u = r.width() / 24, v = r.height() / 20;
    auto at = [&](qreal a, qreal b) { return QPointF(r.left() + a * u, r.top() + b * v); };
    QPainterPath p;
    if (part != Part::jewels) {
        // The outline runs from the bottom left up through three tips at 5.6, 3.2 and 5.6, with
        // two dips to 10.2 between them.
        static const QPointF points[] = {{2.5, 15.2}, {2.5, 5.6}, {7.5, 10.2}, {12.0, 3.2},
                                         {16.5, 10.2}, {21.5, 5.6}, {21.5, 15.2}};
        QPolygonF body;
        for (const QPointF &pt : points)
            body << at(pt.x(), pt.y());
        // Repeating the first point closes the outline explicitly.
        body << body.first();
        p.addPolygon(body);
        // The base band sits under the body, from 16.4 to 19.0 on the grid, with corners rounded
        // by 1.1 units.
        p.addRoundedRect(QRectF(at(2.5, 16.4), QSizeF(19 * u, 2.6 * v)), 1.1 * u, 1.1 * v);
    }
    if (part != Part::body) {
        // The three jewels are centred at (2.5, 4.4), (12, 2.1) and (21.5, 4.4), just above the
        // three tips.
        p.addEllipse(QRectF(at(0.8, 2.7), QSizeF(3.4 * u, 3.4 * v)));
        p.addEllipse(QRectF(at(10.1, 0.2), QSizeF(3.8 * u, 3.8 * v)));
        p.addEllipse(QRectF(at(19.8, 2.7), QSizeF(3.4 * u, 3.4 * v)));
    }
    // With winding fill, the overlapping jewels and body fill solid. Odd-even fill would leave
    // holes where they overlap.
    p.setFillRule(Qt::WindingFill);
    return p;
}

} // namespace VelmCrown

namespace VelmProduct {
QString shortName() { return QStringLiteral("Tessro"); }
} // namespace VelmProduct

VelmWordmark::VelmWordmark(qreal size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setObjectName(QStringLiteral("wordmark"));
    // The name joins the two words without a space, as they are drawn.
    setAccessibleName(VelmProduct::shortName() + QStringLiteral("Velm"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont VelmWordmark::markFont() const
{
    QFont f = font();
    // The pixel size equals m_size, but is never below 1.
    f.setPixelSize(qMax(1, qRound(m_size)));
    f.setWeight(QFont::Black);
    return f;
}

QRectF VelmWordmark::brandWordRect() const
{
    const QFontMetricsF fm(markFont());
    // "Velm" starts where the short name ends and shares its top, topInset below the mark box's
    // top.
    return QRectF(fm.horizontalAdvance(VelmProduct::shortName()), topInset(), fm.horizontalAdvance(QStringLiteral("Velm")),
                  fm.height());
}

QRectF VelmWordmark::crownRect() const
{
    const QRectF word = brandWordRect();
    const qreal w = 0.64 * m_size;
    // For size 18: the word top is 3.96, and the crown is 11.52 wide and 9.6 high. Its top is 3.96
    // − 7.56 = −3.6, so it pokes out above the box.
    return QRectF(word.left() + 0.02 * m_size, word.top() - 0.42 * m_size, w, w / VelmCrown::aspectRatio);
}

// Only a negative crown top produces room above. With size 18 the overhang is 3.6, and it is zero
// when the crown stays inside.
qreal VelmWordmark::overhang() const { return std::max<qreal>(0, -crownRect().top()); }

QSize VelmWordmark::sizeHint() const
{
    const QFontMetricsF fm(markFont());
    const qreal w = fm.horizontalAdvance(VelmProduct::shortName() + QStringLiteral("Velm"));
    // The width covers the text or the crown, whichever reaches further. The height adds the
    // overhang to the inset and the font height.
    return QSize(qCeil(std::max(w, crownRect().right())), qCeil(overhang() + topInset() + fm.height()));
}

void VelmWordmark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Shifting down by the overhang puts the crown's negative top inside the widget.
    p.translate(0, overhang());
    const QFont f = markFont();
    const QFontMetricsF fm(f);
    p.setFont(f);
    const qreal baseline = topInset() + fm.ascent();
    p.setPen(BrandColors::brand(palette()));
    p.drawText(QPointF(0, baseline), VelmProduct::shortName());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QPointF(brandWordRect().left(), baseline), QStringLiteral("Velm"));
    const QRectF frame = crownRect();
    // The crown is filled last, so it lies over anything it touches.
    p.fillPath(VelmCrown::path(frame), BrandColors::gold(palette()));
}

VelmAppIcon::VelmAppIcon(int size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setFixedSize(size, size);
}

void VelmAppIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The bundled icon is loaded once. If it offers no size, the application's window icon is used
    // instead.
    static const QIcon bundled(QStringLiteral(":/AppIcon.png"));
    const QIcon icon = !bundled.availableSizes().isEmpty() ? bundled : QApplication::windowIcon();
    if (!icon.isNull()) {
        icon.paint(&p, rect());
        // The fallback below runs only when neither icon exists.
        return;
    }
    // Without any icon: the robot face on the brand tint.
    QColor tint = BrandColors::brand(palette());
    tint.setAlphaF(0.09);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    // The corner radius of 0.25 and the face at 0.56 shifted by 0.025 of the face match
    // TessroLogo's proportions.
    p.drawRoundedRect(QRectF(rect()), 0.25 * m_size, 0.25 * m_size);
    const qreal face = 0.56 * m_size;
    RobotFace::paint(p, QRectF((m_size - face) / 2, (m_size - face) / 2 + 0.025 * face, face, face),
                     BrandColors::brand(palette()), false);
}

VelmFooter::VelmFooter(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("velmFooter"));
    auto *row = new QHBoxLayout(this);
    // The left margin of 38 leaves 16 to the crown, 14 for the crown and 8 of gap. The top margin
    // leaves room below the 1-pixel hairline.
    row->setContentsMargins(16 + 14 + 8, 10, 16, 9);  // the hairline and the crown are painted
    row->setSpacing(8);
    auto *first = new QLabel(firstLine(), this);
    QFont f = first->font();
    f.setPixelSize(11);
    first->setFont(f);
    auto *second = new QLabel(secondLine(), this);
    QFont c = second->font();
    c.setPixelSize(10);
    second->setFont(c);
    // Both labels take the window text colour at 55 % through their own palette.
    for (QLabel *l : {first, second}) {
        QPalette pal = l->palette();
        QColor text = pal.color(QPalette::WindowText);
        text.setAlphaF(0.55);
        pal.setColor(QPalette::WindowText, text);
        l->setPalette(pal);
    }
    row->addWidget(first);
    // The stretch pushes the second line to the right edge. The spacing keeps at least 8 between
    // the lines when space runs short.
    row->addStretch(1);
    row->addSpacing(8);
    row->addWidget(second);
}

QString VelmFooter::firstLine() { return QStringLiteral("Ein Werkzeug der Velm-Familie"); }
QString VelmFooter::secondLine() { return QStringLiteral("Mit Sorgfalt gebaut"); }

void VelmFooter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor hair = BrandColors::gold(palette());
    hair.setAlphaF(0.6);
    p.fillRect(QRectF(0, 0, width(), 1), hair);
    // The crown is 14 wide and about 11.67 high, centred in the rows below the hairline. For
    // height 40 the centre is 20.5 and the top is about 14.67.
    const QRectF crown(16, (height() + 1) / 2.0 - 14 / 1.2 / 2, 14, 14 / 1.2);
    p.fillPath(VelmCrown::path(crown), BrandColors::gold(palette()));
}
