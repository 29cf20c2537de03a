/*
 * Draws a list of levels as rounded bars spread across the widget's width, centred vertically.
 * Bars whose start lies before the played fraction use the brand colour and the rest a faint
 * secondary colour. A left click emits the horizontal position as a fraction from 0 to 1.
 * setLevels and setPlayed only store their values and schedule a repaint.
 */
#include "ui/pages/audio/WaveformView.h"

#include "ui/widgets/ViewStyle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

WaveformView::WaveformView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("waveform"));
    setFixedHeight(110);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Klicken: an diese Stelle springen"));
    setAccessibleName(QStringLiteral("Wellenform"));
    setAccessibleDescription(toolTip());
}

void WaveformView::setLevels(const QList<float> &levels)
{
    m_levels = levels;
    update();
}

void WaveformView::setPlayed(double fraction)
{
    // NaN or infinite input becomes 0, and anything else is clamped to 0 … 1. For example, 1.4
    // becomes 1.0.
    const double clean = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    // An unchanged value skips the repaint; frequent position updates therefore cost nothing when
    // the position has not moved.
    if (clean == m_played)
        return;
    m_played = clean;
    update();
}

int WaveformView::colouredBars() const
{
    // This uses the same rule as paintEvent: bar i is coloured when played exceeds i/count. For
    // example, with 4 bars and played 0.5, bars 0 (0.0) and 1 (0.25) count, but bar 2 (0.5) does
    // not.
    const int count = std::max<int>(1, int(m_levels.size()));
    int coloured = 0;
    for (int i = 0; i < count; ++i)
        if (m_played > double(i) / count)
            ++coloured;
    return coloured;
}

void WaveformView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int count = std::max<int>(1, int(m_levels.size()));
    const double gap = 2;
    // The gaps come off the width first. For example, 480 px and 10 bars leave (480 − 18) / 10 =
    // 46.2 px per bar. With many bars each bar is kept at least 0.5 px wide.
    const double width = std::max(0.5, (double(this->width()) - gap * (count - 1)) / count);
    const QColor accent = ViewStyle::color(this, ViewStyle::Tint::brand);
    const QColor rest = ViewStyle::withAlpha(ViewStyle::color(this, ViewStyle::Tint::secondary), 0.35);
    for (int i = 0; i < count; ++i) {
        // With no levels, the single bar drawn has level 0.05. With a height of 110 px that gives
        // max(3, 5.5) = 5.5 px.
        const double level = m_levels.isEmpty() ? 0.05 : std::clamp(double(m_levels[i]), 0.0, 1.0);
        const double height = std::max(3.0, level * this->height());
        const QRectF bar(i * (width + gap), (this->height() - height) / 2, width, height);
        QPainterPath path;
        const double radius = std::min(width, height) / 2;
        path.addRoundedRect(bar, radius, radius);
        p.fillPath(path, m_played > double(i) / count ? accent : rest);
    }
}

void WaveformView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // std::max(1, width()) keeps a zero-width widget from dividing by zero. The clamp keeps
    // presses at the edge inside 0 … 1.
    emit clicked(std::clamp(event->position().x() / std::max(1, width()), 0.0, 1.0));
}
