#pragma once

#include "core/monitor/SystemMonitor.h"

#include <QtCharts/QChartView>

class QAreaSeries;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

// The page's five-minute line chart: GPU (where there is a source), memory and
// processor in percent on a fixed 0–100 scale, with dashed lines at 70 "knapp"
// and 90 "überlastet" and a legend of the series. The memory's line tops a
// light area, the processor's is a bare line of another hue.
class HistoryChart : public QChartView {
    Q_OBJECT
public:
    explicit HistoryChart(QWidget *parent = nullptr);
    void setHistory(const QList<SystemMonitor::Sample> &history, bool withGPU, const QDateTime &now);

    QLineSeries *series(int index) const { return m_series[index]; }  // 0 GPU, 1 memory, 2 processor
    // The memory's line drawn with a light area beneath it.
    QAreaSeries *memoryArea() const { return m_memoryArea; }
    QDateTimeAxis *timeAxis() const { return m_x; }
    // The colour of a series' line (and of its legend marker).
    static QColor color(int index);

private:
    QLineSeries *m_series[3] = {};
    QAreaSeries *m_memoryArea = nullptr;
    QLineSeries *m_reference[2] = {};
    QDateTimeAxis *m_x = nullptr;
    QValueAxis *m_y = nullptr;
};
