/*
 * Builds a Qt Charts view of load over time: three series for GPU, memory and processor against a
 * date-time x axis and a fixed 0–100 y axis, plus two dashed reference lines. The constructor
 * wires the series to the axes once. setHistory() then replaces all points on each call, fits the
 * x range to the samples and stretches the reference lines across that range. The memory line
 * series is not added to the chart itself. It is drawn through an area series that takes it as its
 * upper edge, so replacing its points redraws the area.
 */
#include "ui/pages/monitor/HistoryChart.h"

#include "ui/pages/monitor/MonitorStyle.h"

#include <QtCharts/QAreaSeries>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

HistoryChart::HistoryChart(QWidget *parent) : QChartView(parent)
{
    auto *chart = new QChart;
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->legend()->setAlignment(Qt::AlignBottom);
    // Both axes are owned by the chart. The format set here is replaced by setHistory() on every
    // call.
    m_x = new QDateTimeAxis(chart);
    m_x->setFormat(QStringLiteral("HH:mm"));
    m_x->setTickCount(6);
    m_y = new QValueAxis(chart);
    m_y->setRange(0, 100);
    m_y->setTickCount(5);  // 0, 25, 50, 75, 100
    m_y->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(m_x, Qt::AlignBottom);
    chart->addAxis(m_y, Qt::AlignLeft);

    const char *names[3] = {"Grafikeinheit", "Arbeitsspeicher", "Prozessor"};
    for (int i = 0; i < 3; ++i) {
        m_series[i] = new QLineSeries(chart);
        m_series[i]->setName(QString::fromUtf8(names[i]));
        m_series[i]->setPen(QPen(color(i), 2));
        if (i == 1) {
            // The memory is an amount held: its line tops a light area, so it
            // stands apart from the processor's bare line by its shape too.
            m_memoryArea = new QAreaSeries(m_series[i]);
            // The area takes the memory name and colour so its legend entry reads like the other
            // two. The continue skips adding the bare line as a series of its own, which would
            // draw memory twice.
            m_memoryArea->setName(m_series[i]->name());
            m_memoryArea->setPen(QPen(color(i), 2));
            m_memoryArea->setBrush(MonitorStyle::withAlpha(color(i), 0.18));
            chart->addSeries(m_memoryArea);
            m_memoryArea->attachAxis(m_x);
            m_memoryArea->attachAxis(m_y);
            continue;
        }
        chart->addSeries(m_series[i]);
        m_series[i]->attachAxis(m_x);
        m_series[i]->attachAxis(m_y);
    }
    const struct { double y; const char *name; QColor color; } references[2] = {
        {70, "knapp", MonitorStyle::withAlpha(MonitorStyle::orange(), 0.35)},
        {90, "überlastet", MonitorStyle::withAlpha(MonitorStyle::red(), 0.35)}};
    for (int i = 0; i < 2; ++i) {
        m_reference[i] = new QLineSeries(chart);
        m_reference[i]->setName(QString::fromUtf8(references[i].name));
        QPen pen(references[i].color, 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setDashPattern({4, 4});
        pen.setMiterLimit(10);
        m_reference[i]->setPen(pen);
        chart->addSeries(m_reference[i]);
        m_reference[i]->attachAxis(m_x);
        m_reference[i]->attachAxis(m_y);
        // The thresholds are drawn but get no legend entry, so the legend lists only the load
        // series.
        for (QLegendMarker *marker : chart->legend()->markers(m_reference[i]))
            marker->setVisible(false);
    }
    setChart(chart);
    setRenderHint(QPainter::Antialiasing);
    setMinimumHeight(200);
    setMaximumHeight(200);
    setAccessibleName(QStringLiteral("Verlauf – letzte 5 Minuten"));
}

QColor HistoryChart::color(int index)
{
    // GPU purple, memory blue, processor a green teal far enough from the blue
    // to tell the two lines apart at a glance.
    switch (index) {
    case 0: return MonitorStyle::purple();
    case 1: return MonitorStyle::blue();
    default: return MonitorStyle::teal();
    }
}

void HistoryChart::setHistory(const QList<SystemMonitor::Sample> &history, bool withGPU, const QDateTime &now)
{
    // The index order matches m_series: 0 GPU, 1 memory, 2 processor. x is in milliseconds since
    // the epoch, the unit QDateTimeAxis reads.
    QList<QPointF> points[3];
    for (const SystemMonitor::Sample &s : history) {
        const double x = double(s.time.toMSecsSinceEpoch());
        points[0].append({x, s.gpu});
        points[1].append({x, s.memory});
        points[2].append({x, s.cpu});
    }
    // No invented GPU line where Linux reports no load.
    m_series[0]->replace(withGPU ? points[0] : QList<QPointF>{});
    m_series[0]->setVisible(withGPU);
    for (QLegendMarker *marker : chart()->legend()->markers(m_series[0]))
        marker->setVisible(withGPU);
    m_series[1]->replace(points[1]);
    m_series[2]->replace(points[2]);
    // An empty history shows the last 300 seconds up to now. Otherwise the axis spans from the
    // first to the last sample, which takes history to be in time order.
    QDateTime from = history.isEmpty() ? now.addSecs(-300) : history.first().time;
    QDateTime to = history.isEmpty() ? now : history.last().time;
    // A single sample, or equal first and last times, would give a zero-wide axis, so the range is
    // widened to two seconds before the last time.
    if (from >= to)
        from = to.addSecs(-2);
    m_x->setRange(from, to);
    // Six marks over less than five minutes lie less than a minute apart:
    // they show seconds, so no two read the same.
    constexpr qint64 markSteps = 5;
    // markSteps is the number of gaps between the six ticks. A 3-minute span puts the ticks 36 s
    // apart, and HH:mm would repeat; a span of exactly 5 minutes or more keeps HH:mm.
    m_x->setFormat(from.msecsTo(to) < markSteps * 60 * 1000 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
    for (int i = 0; i < 2; ++i) {
        const double y = i == 0 ? 70 : 90;
        // The thresholds are rebuilt from the new range on each call, so they always reach from
        // edge to edge of the plot.
        m_reference[i]->replace({{double(from.toMSecsSinceEpoch()), y}, {double(to.toMSecsSinceEpoch()), y}});
    }
}
