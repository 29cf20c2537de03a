/*
 * A flat toolbar button that paints, from left to right, an optional dot, an optional progress
 * ring, its text and an optional chevron. sizeHint adds the same widths in the same order, so the
 * painting fits the hint. Each setter asks for new geometry and a repaint. A click pops up the
 * attached menu, if any, below the button.
 */
#include "ui/widgets/TextButton.h"

#include "ui/widgets/Symbols.h"

#include <QMenu>
#include <QPainter>
#include <algorithm>

namespace {
constexpr int kPad = 10;
constexpr int kSpacing = 6;
constexpr int kRing = 14;
} // namespace

TextButton::TextButton(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // The menu opens at the button's bottom-left corner in global coordinates. Without a menu, a
    // click only emits clicked.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_menu)
            m_menu->popup(mapToGlobal(QPoint(0, height())));
    });
}

void TextButton::setDot(const std::optional<QColor> &color)
{
    m_dot = color;
    updateGeometry();
    update();
}

void TextButton::setRing(const std::optional<double> &fraction)
{
    m_ring = fraction;
    updateGeometry();
    update();
}

void TextButton::setChevron(bool chevron)
{
    m_chevron = chevron;
    updateGeometry();
    update();
}

void TextButton::setEmphasis(bool semibold)
{
    m_semibold = semibold;
    QFont f = font();
    f.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    setFont(f);
    updateGeometry();
    update();
}

void TextButton::setMenu(QMenu *menu) { m_menu = menu; }

QSize TextButton::sizeHint() const
{
    QFont f = font();
    // Width is always measured at DemiBold, so the hint is the same with or without emphasis and
    // the button does not jump when it changes.
    f.setWeight(QFont::DemiBold);
    int w = 2 * kPad + QFontMetrics(f).horizontalAdvance(text());
    if (m_dot)
        w += 7 + kSpacing;
    if (m_ring)
        w += kRing + kSpacing;
    if (m_chevron)
        w += 9 + kSpacing;
    // The height is fixed at 30 whatever the font.
    return {w, 30};
}

void TextButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    QColor primary = pal.color(QPalette::WindowText);
    QColor secondary = primary;
    secondary.setAlphaF(0.55);
    const qreal mid = height() / 2.0;
    qreal x = kPad;
    if (m_dot) {
        p.setPen(Qt::NoPen);
        // A dot set to an invalid colour is drawn in the secondary colour.
        p.setBrush(m_dot->isValid() ? *m_dot : secondary);
        p.drawEllipse(QRectF(x, mid - 3.5, 7, 7));
        x += 7 + kSpacing;
    }
    if (m_ring) {
        // The circle is inset by one pixel so the 2-pixel pen stays inside the 14 square.
        const QRectF ring(x + 1, mid - kRing / 2.0 + 1, kRing - 2, kRing - 2);
        QColor track = primary;
        track.setAlphaF(0.15);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(track, 2));
        p.drawEllipse(ring);
        p.setPen(QPen(pal.color(QPalette::Highlight), 2, Qt::SolidLine, Qt::FlatCap));
        // Qt angles are in sixteenths of a degree. The arc starts at twelve o'clock, and a
        // negative span runs clockwise. A fraction of 0.25 gives −1440, a quarter turn; values
        // outside 0 to 1 are clamped.
        p.drawArc(ring, 90 * 16, -int(std::clamp(*m_ring, 0.0, 1.0) * 360 * 16));
        x += kRing + kSpacing;
    }
    QColor textColor = primary;
    // Only a plain button, one without emphasis and without a menu, dims its text to 85 %.
    if (!m_semibold && !m_menu)
        textColor.setAlphaF(0.85);
    p.setPen(textColor);
    p.setFont(font());
    const QFontMetricsF fm(font());
    // Moving the baseline by half of ascent minus descent centres the glyphs' box on the middle
    // line.
    p.drawText(QPointF(x, mid + (fm.ascent() - fm.descent()) / 2), text());
    x += fm.horizontalAdvance(text()) + kSpacing;
    // The 9-point chevron is centred vertically at mid − 4.5 and placed after the text and
    // spacing.
    if (m_chevron)
        p.drawPixmap(QPointF(x, mid - 4.5), Symbols::pixmap(QStringLiteral("chevron-down"), 9, secondary, devicePixelRatioF()));
}
