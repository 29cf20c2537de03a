#pragma once

#include <QPointer>
#include <QScrollArea>

#include "ui/widgets/WindowPieces.h"

class CoreBars;
class GaugeCard;
class HistoryChart;
class JobActions;
class TextSlots;
class QLabel;
class QVBoxLayout;
class SystemMonitor;

// The page "Auslastung": warnings, three gauges, the five-minute chart, one
// bar per core, the models in memory with the swap, and the queues with the
// temperature. Read-only; re-renders at every change of the monitor or the store.
class MonitorPage : public QScrollArea {
    Q_OBJECT
public:
    // The pieces' load readings; their store may be null (no queue figures
    // then); the text row reads their text slots.
    MonitorPage(const WindowPieces &pieces, QWidget *parent = nullptr);

    void render();

    QWidget *warningsBox() const { return m_warnings; }
    GaugeCard *gauge(int index) const { return m_gauges[index]; }  // 0 GPU, 1 memory, 2 processor
    HistoryChart *historyChart() const { return m_chart; }
    CoreBars *coreBars() const { return m_cores; }
    QLabel *coresNote() const { return m_coresNote; }
    // The legend of the bars' colours: one SymbolLabel per level.
    QWidget *coreLegend() const { return m_coreLegend; }
    QLabel *queueValue(int row) const { return m_queueValues[row]; }  // text, media, temperature

private:
    QWidget *titledCard(const QString &title, QVBoxLayout **content);
    void renderMemory();

    QPointer<SystemMonitor> m_monitor;
    QPointer<JobActions> m_store;
    QPointer<TextSlots> m_textSlots;
    QWidget *m_warnings = nullptr;
    QVBoxLayout *m_warningLines = nullptr;
    GaugeCard *m_gauges[3] = {};
    HistoryChart *m_chart = nullptr;
    CoreBars *m_cores = nullptr;
    QLabel *m_coresNote = nullptr;
    QWidget *m_coreLegend = nullptr;
    QWidget *m_memoryCard = nullptr;
    QVBoxLayout *m_memoryRows = nullptr;
    QLabel *m_queueValues[3] = {};
    QLabel *m_thermalName = nullptr;  // the temperature's row shows only where Linux gives a reading
};
