/*
 * Draws one vertical bar per column, for a load given in percent, with an optional letter beneath
 * each bar, in a larger page style or a compact style. setColumns rebuilds the whole row from the
 * list each time it is called, and each Bar paints a rounded track and a filled part whose height
 * comes from barHeight.
 */
#include "ui/pages/monitor/CoreBars.h"

#include "ui/pages/monitor/MonitorStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

class Bar : public QWidget {
public:
    Bar(double load, QColor color, double area, double radius, QColor track, QWidget *parent)
        : QWidget(parent), m_load(load), m_color(color), m_area(area), m_radius(radius), m_track(track)
    {
        setFixedHeight(int(area));
        setMinimumWidth(2);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath track;
        track.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        p.fillPath(track, m_track);
        // The fill rises from the bottom edge of the track.
        const double h = CoreBars::barHeight(m_load, m_area);
        QPainterPath bar;
        // The corner radius is capped at half the fill height so a short fill, for example the
        // 2-pixel minimum, still forms a valid rounded shape.
        bar.addRoundedRect(QRectF(0, height() - h, width(), h), std::min(m_radius, h / 2), std::min(m_radius, h / 2));
        p.fillPath(bar, m_color);
    }

private:
    double m_load;
    QColor m_color;
    double m_area;
    double m_radius;
    QColor m_track;
};

}  // namespace

CoreBars::CoreBars(Style style, QWidget *parent) : QWidget(parent), m_style(style)
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(style == Style::page ? 6 : 3);
    m_row->setAlignment(Qt::AlignBottom);
}

// Maps a percent load to a fill height: a NaN or infinite load counts as 0, and the result is
// clamped to 2 through area. With area 80, a load of 50 gives 40, a load of 0 gives 2 and a load
// of 150 gives 80.
double CoreBars::barHeight(double load, double area)
{
    const double v = std::isfinite(load) ? load : 0;
    return std::clamp(v * area / 100, 2.0, area);
}

void CoreBars::setColumns(const QList<Column> &columns)
{
    m_columns = columns;
    // The previous columns are removed first; without this each call would add to the old bars.
    MonitorStyle::clear(m_row);
    const bool page = m_style == Style::page;
    // The track is a faint tint of the text colour on the page and of the secondary colour in the
    // compact style.
    const QColor track = page ? MonitorStyle::withAlpha(palette().color(QPalette::WindowText), 0.1)
                              : MonitorStyle::withAlpha(MonitorStyle::secondary(this), 0.15);
    for (int i = 0; i < columns.size(); ++i) {
        auto *column = new QWidget(this);
        column->setObjectName(QStringLiteral("coreColumn"));
        column->setToolTip(columns[i].toolTip);
        column->setAccessibleName(columns[i].toolTip);
        auto *stack = new QVBoxLayout(column);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(4);
        // The page style uses bars 80 high with radius 3; the compact style uses bars 34 high with
        // radius 2.
        stack->addWidget(new Bar(columns[i].load, columns[i].color, page ? 80 : 34, page ? 3 : 2, track, column));
        if (!columns[i].letter.isEmpty()) {
            QLabel *letter = MonitorStyle::label(columns[i].letter, MonitorStyle::caption2(), column);
            letter->setObjectName(QStringLiteral("coreLetter"));
            letter->setAlignment(Qt::AlignHCenter);
            QPalette palette = letter->palette();
            palette.setColor(QPalette::WindowText, MonitorStyle::secondary(this));
            letter->setPalette(palette);
            stack->addWidget(letter);
        }
        // A stretch of 1 for every column gives all columns equal widths across the row.
        m_row->addWidget(column, 1);
    }
}
