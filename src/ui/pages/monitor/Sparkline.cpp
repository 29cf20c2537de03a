/*
 * Draws a section's load history as an area filled between a value line and a zero line, plus a
 * dashed reference line at 70, on a fixed 0–100 scale. The axes only scale the series and are
 * fully hidden. The constructor builds the chart once; setHistory replaces the points at each
 * render and sets the x range to the history's time span, with x in milliseconds since the epoch.
 */
#include "ui/pages/monitor/Sparkline.h"

#include "ui/pages/monitor/MonitorStyle.h"
#include "ui/widgets/BrandColors.h"

#include <QGraphicsLayout>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

Sparkline::Sparkline(const QString &title, QWidget *parent) : QChartView(parent)
{
    auto *chart = new QChart;
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->legend()->hide();
    m_x = new QValueAxis(chart);
    m_y = new QValueAxis(chart);
    m_y->setRange(0, 100);
    for (QValueAxis *axis : {m_x, m_y}) {
        axis->setVisible(false);
        axis->setGridLineVisible(false);
        axis->setLabelsVisible(false);
        axis->setLineVisible(false);
    }
    chart->addAxis(m_x, Qt::AlignBottom);
    chart->addAxis(m_y, Qt::AlignLeft);

    const QColor brand = BrandColors::brand(palette());
    m_upper = new QLineSeries(chart);
    m_lower = new QLineSeries(chart);
    // The area fills between m_upper and m_lower; setHistory keeps the lower series at 0 so the
    // fill reaches down to the base.
    m_area = new QAreaSeries(m_upper, m_lower);
    m_area->setBrush(MonitorStyle::withAlpha(brand, 0.12));
    QPen line(brand, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    line.setMiterLimit(10);
    m_area->setPen(line);
    chart->addSeries(m_area);
    m_area->attachAxis(m_x);
    m_area->attachAxis(m_y);

    // The reference series shares both axes, so its constant 70 sits at the same height as a 70 in
    // the data.
    m_reference = new QLineSeries(chart);
    m_reference->setName(QStringLiteral("knapp"));
    QPen dashed(MonitorStyle::withAlpha(MonitorStyle::orange(), 0.4), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    dashed.setDashPattern({3, 3});
    dashed.setMiterLimit(10);
    m_reference->setPen(dashed);
    chart->addSeries(m_reference);
    m_reference->attachAxis(m_x);
    m_reference->attachAxis(m_y);

    setChart(chart);
    setRenderHint(QPainter::Antialiasing);
    setFixedHeight(34);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("background: transparent"));
    setAccessibleName(title + QStringLiteral(", letzte 5 Minuten"));
}

void Sparkline::setHistory(const QList<SystemMonitor::Sample> &history,
                           const std::function<double(const SystemMonitor::Sample &)> &value, bool visible,
                           const QDateTime &now)
{
    QList<QPointF> upper, lower;
    // When hidden, both series are emptied, but the x range below is still derived from the
    // history.
    if (visible) {
        for (const SystemMonitor::Sample &s : history) {
            const double x = double(s.time.toMSecsSinceEpoch());
            upper.append({x, value(s)});
            lower.append({x, 0});
        }
    }
    m_upper->replace(upper);
    m_lower->replace(lower);
    // An empty history shows the last 300 s up to now. With a single sample, from equals to, so
    // from is moved back by 2000 ms to give the axis a two-second span instead of none.
    double from = history.isEmpty() ? double(now.addSecs(-300).toMSecsSinceEpoch()) : double(history.first().time.toMSecsSinceEpoch());
    double to = history.isEmpty() ? double(now.toMSecsSinceEpoch()) : double(history.last().time.toMSecsSinceEpoch());
    if (from >= to)
        from = to - 2000;
    m_x->setRange(from, to);
    // The reference line runs exactly from one end of the current range to the other, so it always
    // spans the full width.
    m_reference->replace({{from, 70}, {to, 70}});
}

int Sparkline::pointCount() const { return int(m_upper->count()); }
