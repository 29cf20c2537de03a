#pragma once

#include "core/monitor/SystemMonitor.h"

#include <QtCharts/QChartView>

class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

// The page's five-minute line chart: GPU (where there is a source), memory and
// processor in percent on a fixed 0–100 scale, with dashed lines at 70 "knapp"
// and 90 "überlastet" and a legend of the series.
class HistoryChart : public QChartView {
    Q_OBJECT
public:
    explicit HistoryChart(QWidget *parent = nullptr);
    void setHistory(const QList<SystemMonitor::Sample> &history, bool withGPU, const QDateTime &now);

    QLineSeries *series(int index) const { return m_series[index]; }  // 0 GPU, 1 memory, 2 processor
    QDateTimeAxis *timeAxis() const { return m_x; }

private:
    QLineSeries *m_series[3] = {};
    QLineSeries *m_reference[2] = {};
    QDateTimeAxis *m_x = nullptr;
    QValueAxis *m_y = nullptr;
};
