/*
 * Turns the monitor's readings, the media job queue and the text slots into the German words,
 * figures and tooltips shown by the monitor page and the side panel. Every figure passes through
 * whole, gigabytes or the percent helpers, so a non-finite value reads as a dash. levelWord
 * supplies the level words that overallText and the core legend reuse. Page and panel variants
 * differ only in detail. Where splitKnown finds no performance cores, the core texts fall back to
 * a plain core count.
 */
#include "core/monitor/MonitorTexts.h"

#include "core/service/JobSource.h"
#include "core/service/TextSlots.h"

#include <cmath>
#include <limits>

namespace MonitorTexts {

namespace {

// Shared by every figure that cannot be shown, both non-finite input and whole numbers beyond the
// bound checked in whole.
const QString dash = QStringLiteral("–");

// A whole number as plain digits ("-0" never appears).
QString whole(double value)
{
    // Bounding at 9e15 keeps the qint64 conversion below within range, so 1e16 reads as the dash.
    if (!std::isfinite(value) || std::abs(value) > 9e15)
        return dash;
    // The cast truncates toward zero, so a rounded -0.0 becomes 0 and prints "0", never "-0".
    const qint64 n = qint64(value);
    return QString::number(n);
}

}  // namespace

QString gigabytes(double bytes)
{
    // Infinity or NaN reads as the dash. Otherwise bytes are divided by 2^30, so 1610612736 gives
    // "1.5 GB".
    if (!std::isfinite(bytes))
        return dash;
    // The monitor's gigabytes keep the decimal point in every language (QString::number
    // never uses the locale), unlike the window's other figures and engine control's sizes.
    return QString::number(bytes / 1073741824.0, 'f', 1) + QStringLiteral(" GB");
}

// std::round takes halves away from zero: 12.5 gives "13", and -0.4 gives -0.0 and so "0".
QString roundedPercent(double value) { return std::isfinite(value) ? whole(std::round(value)) : dash; }

// std::trunc drops the fraction, so 37.9 gives "37". The GPU's current figure uses this form.
QString truncatedPercent(double value) { return std::isfinite(value) ? whole(std::trunc(value)) : dash; }

QString levelWord(SystemMonitor::Level level)
{
    switch (level) {
    case SystemMonitor::Level::ok: return QStringLiteral("gut");
    case SystemMonitor::Level::tight: return QStringLiteral("knapp");
    case SystemMonitor::Level::critical: return QStringLiteral("überlastet");
    }
    // Reached only by a value outside the three enumerators, which then reads as "gut".
    return QStringLiteral("gut");
}

QString overallText(SystemMonitor::Level level)
{
    // Only the ok level gets its own phrase; tight and critical reuse the plain level word.
    return level == SystemMonitor::Level::ok ? QStringLiteral("alles im grünen Bereich") : levelWord(level);
}

SystemMonitor::Level overallLevel(const SystemMonitor::Readings &r)
{
    // The overall rating is the worst of memory, CPU load and heat. Unknown heat counts as ok in
    // thermalLevel, so it never raises the rating.
    return SystemMonitor::worst(r.memoryLevel(), r.cpuLevel(), SystemMonitor::thermalLevel(r.thermal));
}

QStringList advice(const SystemMonitor::Readings &r)
{
    QStringList list;
    // Pressure 4 and above warns as critical, 2 and 3 as raised, and 0 and 1 add nothing. For
    // example, pressure 3 with 5e9 bytes swapped and nominal heat gives two entries.
    if (r.pressure >= 4)
        list.append(QStringLiteral("Speicherdruck kritisch – Linux lagert stark aus, alles wird langsam."));
    else if (r.pressure >= 2)
        list.append(QStringLiteral("Speicherdruck erhöht – der Arbeitsspeicher wird knapp."));
    if (swapIsAlarming(r))
        list.append(QStringLiteral("Es wird ausgelagert (") + gigabytes(r.swapUsed)
                    + QStringLiteral("). Ein kleineres Textmodell oder weniger gleichzeitig geladene Modelle helfen."));
    // Of the five thermal states, only nominal and unknown add no heat warning.
    if (r.thermal == SystemMonitor::Thermal::fair || r.thermal == SystemMonitor::Thermal::serious
        || r.thermal == SystemMonitor::Thermal::critical)
        list.append(QStringLiteral("Der Rechner ist heiß (") + thermalWord(r.thermal) + QStringLiteral(") und drosselt womöglich."));
    return list;
}

QString pressureWord(const SystemMonitor::Readings &r)
{
    // For whole numbers, > 3 equals the >= 4 bound that advice uses, so the word and the warning
    // agree.
    if (r.pressure > 3)
        return QStringLiteral("kritisch");
    if (r.pressure >= 2)
        return QStringLiteral("erhöht");
    return QStringLiteral("normal");
}

QString swapText(const SystemMonitor::Readings &r)
{
    // Below 5e8 bytes, swap counts as noise. Above it, pressure decides whether the swap is
    // current or a leftover, so 1e9 bytes at pressure 1 reads as a leftover.
    if (r.swapUsed < 5e8)
        return QStringLiteral("nichts Nennenswertes");
    if (r.pressure >= 2)
        return QStringLiteral("Der Speicher reicht gerade nicht – es wird ausgelagert");
    return QStringLiteral("Rest eines früheren Engpasses – schadet nicht, solange der Druck normal ist");
}

// This is stricter than swapText. For example, 3e9 bytes at pressure 2 gets swapText's shortage
// sentence but no alarm.
bool swapIsAlarming(const SystemMonitor::Readings &r) { return r.pressure >= 2 && r.swapUsed > 4e9; }

QString thermalWord(SystemMonitor::Thermal thermal)
{
    switch (thermal) {
    case SystemMonitor::Thermal::nominal: return QStringLiteral("normal");
    case SystemMonitor::Thermal::fair: return QStringLiteral("warm");
    case SystemMonitor::Thermal::serious: return QStringLiteral("heiß");
    case SystemMonitor::Thermal::critical: return QStringLiteral("kritisch");
    case SystemMonitor::Thermal::unknown: break;
    }
    return QStringLiteral("?");
}

namespace {

// Linux names performance cores only on hybrid processors; without them there is no split.
bool splitKnown(const SystemMonitor::Readings &r) { return r.performanceCores > 0; }

} // namespace

int efficiencyCores(const SystemMonitor::Readings &r)
{
    // Clamped at zero because cores is empty before the second sample, and 0 − 8 would go
    // negative. With 12 cores and 8 performance cores this gives 4.
    return std::max<int>(0, int(r.cores.size()) - r.performanceCores);
}

QString coreLetter(const SystemMonitor::Readings &r, int index)
{
    if (!splitKnown(r))
        return {};
    // Efficiency cores come first in column order, so with 4 of them indexes 0–3 read "E" and 4–11
    // read "L".
    return index < efficiencyCores(r) ? QStringLiteral("E") : QStringLiteral("L");
}

QString pageCoreToolTip(int index, double load)
{
    // The zero-based index is shown one-based, so index 0 at 49.6 gives "Kern 1: 50 %".
    return QStringLiteral("Kern %1: %2 %").arg(index + 1).arg(roundedPercent(load));
}

QString panelCoreToolTip(const SystemMonitor::Readings &r, int index, double load)
{
    if (!splitKnown(r))
        return pageCoreToolTip(index, load);
    // Uses the same split as coreLetter, spelled out as a word.
    const QString kind = index < efficiencyCores(r) ? QStringLiteral("Effizienz") : QStringLiteral("Leistung");
    // The two-argument arg fills %2 and %3 in one pass, after %1 has taken the core number.
    return QStringLiteral("Kern %1 (%2): %3 %").arg(index + 1).arg(kind, roundedPercent(load));
}

QString gpuWord(const SystemMonitor::Readings &r, const QDateTime &now)
{
    // Without a GPU source the word is fixed. Otherwise Readings::gpuWord weighs the last minute's
    // mean against the current load.
    return r.gpuAvailable ? r.gpuWord(now) : QStringLiteral("nicht verfügbar");
}

namespace {

QString gpuCurrent(const SystemMonitor::Readings &r)
{
    // For example, load 42.7 with no core count and 3 GiB of memory gives "gerade 42 % · 3.0 GB
    // belegt".
    QString text = QStringLiteral("gerade ") + truncatedPercent(r.gpu) + QStringLiteral(" % · ");
    if (r.gpuCores > 0)  // Linux names no GPU core count
        text += QString::number(r.gpuCores) + QStringLiteral(" Kerne · ");
    return text + gigabytes(r.gpuMemory) + QStringLiteral(" belegt");
}

const QString noGpu = QStringLiteral("Linux meldet für diese Grafikeinheit keine Auslastung.");

}  // namespace

QString gpuPageDetail(const SystemMonitor::Readings &r) { return r.gpuAvailable ? gpuCurrent(r) : noGpu; }

QString gpuPanelDetail(const SystemMonitor::Readings &r)
{
    // The panel adds the minute remark because the panel's GPU word rests on that mean.
    return r.gpuAvailable ? QStringLiteral("Mittel der letzten Minute · ") + gpuCurrent(r) : noGpu;
}

QString memoryDetail(const SystemMonitor::Readings &r)
{
    // For example, "12.0 GB von 32.0 GB · Druck normal". memoryTotal stays 0 when creation could
    // not read it, which shows as "0.0 GB".
    return gigabytes(r.memoryUsed) + QStringLiteral(" von ") + gigabytes(r.memoryTotal) + QStringLiteral(" · Druck ")
        + pressureWord(r);
}

QString cpuPageDetail(const SystemMonitor::Readings &r)
{
    if (!splitKnown(r))
        return cpuPanelDetail(r);
    // For example, 12 cores with 8 performance cores gives "12 Kerne (8 Leistung, 4 Effizienz)".
    return QStringLiteral("%1 Kerne (%2 Leistung, %3 Effizienz)").arg(r.cores.size()).arg(r.performanceCores).arg(efficiencyCores(r));
}

QString cpuPanelDetail(const SystemMonitor::Readings &r) { return QStringLiteral("%1 Kerne").arg(r.cores.size()); }

QString coresHeading(const SystemMonitor::Readings &r)
{
    // Linux names no split of the cores but on hybrid processors: then there is none to tell.
    if (!splitKnown(r))
        return QStringLiteral("%1 Kerne").arg(r.cores.size());
    // Efficiency cores are named first, matching the left-to-right order of the bars and their
    // letters.
    return QStringLiteral("%1 Effizienz · %2 Leistung").arg(efficiencyCores(r)).arg(r.performanceCores);
}

QString coresNote(const SystemMonitor::Readings &r)
{
    // The graphics unit is no part of the processor here: nothing to say of its cores.
    const QString bars = QStringLiteral("Ein Balken je Kern, so hoch wie seine Auslastung.");
    // The letter legend is added only where coreLetter actually prints letters.
    return splitKnown(r) ? bars + QStringLiteral(" L = Leistungskern, E = Effizienzkern.") : bars;
}

// The processor's own bounds (SystemMonitor::loadLevel), so a bar and the
// processor's dial name a load alike.
SystemMonitor::Level coreLevel(double load) { return SystemMonitor::loadLevel(load); }

QList<LoadBand> coreLegend()
{
    using Level = SystemMonitor::Level;
    const QString below = QStringLiteral(" (unter %1 %)"), from = QStringLiteral(" (ab %1 %)");
    // Built from the shared bounds 70 and 90: "gut (unter 70 %)", "knapp (ab 70 %)", "überlastet
    // (ab 90 %)". Changing tightLoad or criticalLoad moves the bars, the dial and this legend
    // together.
    return {{Level::ok, levelWord(Level::ok) + below.arg(SystemMonitor::tightLoad)},
            {Level::tight, levelWord(Level::tight) + from.arg(SystemMonitor::tightLoad)},
            {Level::critical, levelWord(Level::critical) + from.arg(SystemMonitor::criticalLoad)}};
}

QString mediaQueueText(const std::optional<Job> &running, int queued)
{
    // A running job names its kind even when nothing waits. Without one, a count of 0 or less
    // reads "leer".
    if (running) {
        QString word;
        switch (running->effectiveKind()) {
        case Job::Kind::speech: word = QStringLiteral("Sprache"); break;
        case Job::Kind::music: word = QStringLiteral("Musik"); break;
        case Job::Kind::image: word = QStringLiteral("Bild"); break;
        }
        return word + QStringLiteral(" läuft · %1 wartend").arg(queued);
    }
    if (queued >= 1)
        return QStringLiteral("%1 wartend").arg(queued);
    return QStringLiteral("leer");
}

QString mediaQueueText(const JobSource &store) { return mediaQueueText(store.runningJob(), store.queuedCount()); }

QString pageTextQueue(const TextSlots &textSlots)
{
    // Shows the active and waiting counts plus the concurrency limit, which only the page shows.
    return QStringLiteral("%1 aktiv · %2 wartend · höchstens %3").arg(textSlots.textActive()).arg(textSlots.textWaiting()).arg(textSlots.textConcurrency());
}

QString panelTextQueue(const TextSlots &textSlots)
{
    return QStringLiteral("%1 aktiv · %2 wartend").arg(textSlots.textActive()).arg(textSlots.textWaiting());
}

}  // namespace MonitorTexts
