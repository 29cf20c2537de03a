#pragma once

#include "core/monitor/SystemMonitor.h"

#include <QtCharts/QChartView>
#include <functional>

class QAreaSeries;
class QLineSeries;
class QValueAxis;

// A section's five-minute sparkline on the panel: an area with a line over it
// in the brand colour, a dashed line at 70, a fixed 0–100 scale, no axes.
class Sparkline : public QChartView {
    Q_OBJECT
public:
    explicit Sparkline(const QString &title, QWidget *parent = nullptr);
    // `value` picks the series of a sample; an empty history (or hidden series) shows the line at 70 only.
    void setHistory(const QList<SystemMonitor::Sample> &history, const std::function<double(const SystemMonitor::Sample &)> &value,
                    bool visible, const QDateTime &now);
    int pointCount() const;

private:
    QLineSeries *m_upper = nullptr;
    QLineSeries *m_lower = nullptr;
    QAreaSeries *m_area = nullptr;
    QLineSeries *m_reference = nullptr;
    QValueAxis *m_x = nullptr;
    QValueAxis *m_y = nullptr;
};
