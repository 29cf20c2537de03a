#pragma once

#include <QPointer>
#include <QScrollArea>

#include "ui/widgets/WindowPieces.h"

class CardBackground;
class CoreBars;
class JobActions;
class LocalEngines;
class TextSlots;
class ServiceHost;
class QLabel;
class SymbolLabel;
class QVBoxLayout;
class Sparkline;
class SystemMonitor;

// The compact monitor of the window's side panel: the headline "Auslastung"
// with the badge of the overall level, warnings, a card with GPU, memory and
// processor sections (figure, sparkline, detail), core bars, the models in
// memory with the swap, and the queues. Read-only; re-renders at every change.
class MonitorPanel : public QScrollArea {
    Q_OBJECT
public:
    struct Section {
        QLabel *word = nullptr;
        QLabel *figure = nullptr;
        Sparkline *sparkline = nullptr;
        QLabel *detail = nullptr;
        QWidget *box = nullptr;      // the whole section
        QWidget *divider = nullptr;  // the line below it, if any
    };

    // The pieces' load readings; their store may be null (no queue figures
    // then); the text row reads their text slots, the audio service row their
    // local engines, the headline their service host.
    MonitorPanel(const WindowPieces &pieces, QWidget *parent = nullptr);

    void render();

    SymbolLabel *badge() const { return m_badge; }
    QWidget *warningsBox() const { return m_warnings; }
    const Section &section(int index) const { return m_sections[index]; }  // 0 GPU, 1 memory, 2 processor
    QLabel *coresHeading() const { return m_coresHeading; }
    CoreBars *coreBars() const { return m_cores; }
    // What the bars' load colours mean, as on the Auslastung page.
    QWidget *coreLegend() const { return m_coreLegend; }
    // Text, media, Bildmodell, Audiodienst, Temperatur; the image model's and
    // the audio service's rows show only where their engines can run.
    QLabel *queueValue(int row) const { return m_queueValues[row]; }

private:
    // The headline with its badge and the warnings box.
    void buildHeadline(QVBoxLayout *stack, QWidget *content);
    // The card of the graphics unit, the memory and the processor.
    QWidget *buildLoadCard(QWidget *content);
    QWidget *buildSection(Section &section, const QString &title, QWidget *card);
    void buildCores(QVBoxLayout *stack, QWidget *content);
    void buildQueues(QVBoxLayout *stack);
    // Renders again whenever the monitor, the store or the service changes.
    void follow(ServiceHost *host);

    QPointer<SystemMonitor> m_monitor;
    QPointer<JobActions> m_store;
    QPointer<TextSlots> m_textSlots;
    LocalEngines *m_engines = nullptr;  // they outlive the store
    SymbolLabel *m_badge = nullptr;
    QWidget *m_warnings = nullptr;
    QVBoxLayout *m_warningLines = nullptr;
    Section m_sections[3];
    QLabel *m_coresHeading = nullptr;
    CoreBars *m_cores = nullptr;
    QWidget *m_coreLegend = nullptr;
    QVBoxLayout *m_memoryRows = nullptr;
    QLabel *m_queueValues[5] = {};
    QLabel *m_thermalName = nullptr;  // the temperature's row shows only where Linux gives a reading
};
