#pragma once

#include "core/monitor/SystemMonitor.h"
#include "core/service/Job.h"

#include <QString>
#include <QStringList>
#include <optional>

class JobSource;
class TextSlots;

// The texts, words and figures of the monitor page, the side panel and the
// window's load indicator: pure functions of the readings. Every figure uses
// a decimal point whatever the user's locale; a figure that is not a finite
// number reads "–".
namespace MonitorTexts {

// Bytes in GB of 2^30 bytes with one decimal: "1.5 GB".
QString gigabytes(double bytes);
// A percentage rounded to the nearest whole number, halves away from zero: "13".
QString roundedPercent(double value);
// A percentage truncated toward zero: "37".
QString truncatedPercent(double value);

QString levelWord(SystemMonitor::Level level);     // "gut", "knapp", "überlastet"
QString overallText(SystemMonitor::Level level);   // "alles im grünen Bereich", "knapp", "überlastet"
SystemMonitor::Level overallLevel(const SystemMonitor::Readings &r);

// Zero to three warnings, in the order pressure, swap, heat.
QStringList advice(const SystemMonitor::Readings &r);
QString pressureWord(const SystemMonitor::Readings &r);
QString swapText(const SystemMonitor::Readings &r);
// The swap figure turns orange: pressure ≥ 2 and more than 4 × 10^9 bytes swapped.
bool swapIsAlarming(const SystemMonitor::Readings &r);
QString thermalWord(SystemMonitor::Thermal thermal);

int efficiencyCores(const SystemMonitor::Readings &r);
// "E" for the first (cores − performanceCores) columns, "L" for the rest.
QString coreLetter(const SystemMonitor::Readings &r, int index);
QString pageCoreToolTip(int index, double load);                                // "Kern 1: 50 %"
QString panelCoreToolTip(const SystemMonitor::Readings &r, int index, double load);  // "Kern 1 (Effizienz): 50 %"

// The GPU: its word and figure, "nicht verfügbar" and "–" where Linux reports no load.
QString gpuWord(const SystemMonitor::Readings &r, const QDateTime &now);
QString gpuPageDetail(const SystemMonitor::Readings &r);
QString gpuPanelDetail(const SystemMonitor::Readings &r);
QString memoryDetail(const SystemMonitor::Readings &r);
QString cpuPageDetail(const SystemMonitor::Readings &r);
QString cpuPanelDetail(const SystemMonitor::Readings &r);
QString coresHeading(const SystemMonitor::Readings &r);
// The note under the page's core bars: what a bar shows, and the letters'
// legend only where the split is known.
QString coresNote(const SystemMonitor::Readings &r);
// A core's load as a level, by the processor's bounds: 90 and more
// "überlastet", 70 and more "knapp", else "gut" (the bar's colour).
SystemMonitor::Level coreLevel(double load);
// One entry of the legend under the page's core bars: the level whose colour
// a bar takes and its word with the bounds, "knapp (ab 70 %)".
struct LoadBand {
    SystemMonitor::Level level;
    QString text;
    bool operator==(const LoadBand &) const = default;
};
// The three colours of the core bars, from "gut" to "überlastet".
QList<LoadBand> coreLegend();

// "Bild läuft · 0 wartend", "3 wartend" or "leer".
QString mediaQueueText(const std::optional<Job> &running, int queued);
QString mediaQueueText(const JobSource &store);
QString pageTextQueue(const TextSlots &textSlots);   // "2 aktiv · 0 wartend · höchstens 8"
QString panelTextQueue(const TextSlots &textSlots);  // "2 aktiv · 0 wartend"

}  // namespace MonitorTexts
