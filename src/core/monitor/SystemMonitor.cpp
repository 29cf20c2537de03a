/*
 * Samples this machine through LinuxReadings under the configured /proc and /sys roots and keeps
 * the results in one Readings value. start creates the timer once, reads the performance-core
 * count and takes a first sample. Each sample reads GPU, CPU, memory and heat in that order,
 * appends a history entry trimmed to historyLength, starts an occupants refresh on every fifth
 * tick unless one is running, and emits changed. The Readings methods and static helpers turn raw
 * figures into the levels and words MonitorTexts uses.
 */
#include "core/monitor/SystemMonitor.h"

#include "core/monitor/LinuxReadings.h"

#include <QTimer>
#include <cmath>

SystemMonitor::SystemMonitor(QObject *parent) : SystemMonitor(Options{}, parent) {}

// Only memoryTotal is read here, and no sample rereads it. If it cannot be read, it stays 0 and
// memoryPercent reports 0.
SystemMonitor::SystemMonitor(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    // Creation reads the installed memory and nothing else.
    if (const auto total = LinuxReadings::readMemInfo(m_options.procRoot).total)
        m_readings.memoryTotal = *total;
}

SystemMonitor::~SystemMonitor() = default;

QDateTime SystemMonitor::now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentDateTimeUtc();
}

void SystemMonitor::start()
{
    // A second call does nothing, because the timer's existence marks the monitor as started.
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    m_timer->setInterval(m_options.intervalMs);
    // Read once, before the first sample, so the core split is known from the first emitted
    // change.
    readPerformanceCores();
    sample();
    // Each firing is its own turn of the main loop; the timer dies with the monitor.
    connect(m_timer, &QTimer::timeout, this, &SystemMonitor::sample);
    m_timer->start();
}

void SystemMonitor::sample()
{
    sampleGPU();
    sampleCPU();
    sampleMemory();
    sampleThermal();

    Sample s;
    s.id = QUuid::createUuid();
    s.time = now();
    s.gpu = m_readings.gpu;
    s.memory = memoryPercent();
    s.cpu = m_readings.cpu;
    m_readings.history.append(s);
    if (m_readings.history.size() > historyLength)
        m_readings.history.remove(0, m_readings.history.size() - historyLength);

    // Tick 0 qualifies, so the first sample also refreshes. At the default 2000 ms the refresh
    // then recurs every 10 s.
    if (m_tick % 5 == 0) {
        // A refresh still waiting on a slow engine makes this one overdue: skip it,
        // so refreshes never pile up.
        if (!m_refreshing)
            refreshOccupants(QPointer<SystemMonitor>(this));
    }
    ++m_tick;
    emit changed();
}

void SystemMonitor::readPerformanceCores()
{
    if (const auto count = LinuxReadings::readPerformanceCores(m_options.sysRoot))
        m_readings.performanceCores = *count;
}

void SystemMonitor::sampleGPU()
{
    const auto reading = LinuxReadings::readGpu(m_options.sysRoot);
    // When no GPU source is found only the flag drops, and gpu and gpuMemory keep their last
    // values.
    m_readings.gpuAvailable = bool(reading);
    if (!reading)
        return;
    m_readings.gpu = reading->busyPercent;
    m_readings.gpuMemory = reading->memoryBytes;
}

void SystemMonitor::sampleCPU()
{
    const auto current = LinuxReadings::readCpuTicks(m_options.procRoot);
    if (!current)
        return;
    // The first sample has no previous ticks, so cores stay empty until the second. A changed core
    // count also skips one sample.
    if (current->size() == m_previousTicks.size()) {
        QList<double> loads;
        loads.reserve(current->size());
        for (qsizetype p = 0; p < current->size(); ++p) {
            double total = 0;
            std::array<double, 4> delta{};
            for (int k = 0; k < 4; ++k) {
                // Subtracting as quint32 wraps modulo 2^32, so a counter that rolled over still
                // yields its small step: previous 4294967290 and current 5 give 11. The third
                // counter is the one taken as not busy.
                delta[k] = double(quint32((*current)[p][k] - m_previousTicks[p][k]));
                total += delta[k];
            }
            const double busy = total - delta[2];
            // No elapsed ticks gives a load of 0 instead of a division by zero.
            loads.append(total > 0 ? busy / total * 100 : 0);
        }
        m_readings.cores = loads;
        double sum = 0;
        for (double v : loads)
            sum += v;
        m_readings.cpu = loads.isEmpty() ? 0 : sum / loads.size();
    }
    // Stored even when the counts differed, so the following sample can compare again.
    m_previousTicks = *current;
}

void SystemMonitor::sampleMemory()
{
    const LinuxReadings::MemInfo info = LinuxReadings::readMemInfo(m_options.procRoot);
    // Each figure changes only when both of its fields were read, clamped at 0. Otherwise the
    // previous value stays, as pressure does below, starting from 1.
    if (info.total && info.available)
        m_readings.memoryUsed = std::max(0.0, *info.total - *info.available);
    if (info.swapTotal && info.swapFree)
        m_readings.swapUsed = std::max(0.0, *info.swapTotal - *info.swapFree);
    if (const auto pressure = LinuxReadings::readPressure(m_options.procRoot))
        m_readings.pressure = *pressure;
}

void SystemMonitor::sampleThermal()
{
    // The thermal zones, and the sensors of the hardware monitors where a computer names no zone.
    m_readings.thermal = LinuxReadings::thermalState(LinuxReadings::readThermalZones(m_options.sysRoot)
                                                     + LinuxReadings::readHwmonSensors(m_options.sysRoot));
}

// ---- Derived readings ----

double SystemMonitor::Readings::memoryPercent() const
{
    return memoryTotal > 0 ? memoryUsed / memoryTotal * 100 : 0;
}

SystemMonitor::Level SystemMonitor::Readings::memoryLevel() const
{
    const double percent = memoryPercent();
    // Pressure can decide alone: pressure 4 at 50 % is critical, pressure 2 at 60 % is tight, and
    // pressure 1 at 85 % is tight by the percentage.
    if (pressure > 3 || percent >= 92)
        return Level::critical;
    if (pressure > 1 || percent >= 80)
        return Level::tight;
    return Level::ok;
}

SystemMonitor::Level SystemMonitor::loadLevel(double percent)
{
    // The bounds are inclusive: 69.9 is ok, 70 is tight and 90 is critical.
    if (percent >= criticalLoad)
        return Level::critical;
    if (percent >= tightLoad)
        return Level::tight;
    return Level::ok;
}

SystemMonitor::Level SystemMonitor::Readings::cpuLevel() const { return loadLevel(cpu); }

double SystemMonitor::Readings::recentGPUAverage(const QDateTime &now) const
{
    // At 2 s per sample the window holds about 30 entries. With none inside it, the current load
    // stands in.
    const QDateTime cutoff = now.addSecs(-60);
    double sum = 0;
    int count = 0;
    for (const Sample &s : history) {
        if (s.time >= cutoff) {
            sum += s.gpu;
            ++count;
        }
    }
    return count > 0 ? sum / count : gpu;
}

QString SystemMonitor::Readings::gpuWord(const QDateTime &now) const
{
    const double a = recentGPUAverage(now);
    const double g = gpu;
    // The minute's mean decides first and the current load refines it. A mean of 40 with current
    // 95 reads as working in bursts; a mean of 2 with current 10 reads as working briefly.
    if (a >= 90)
        return QStringLiteral("voll ausgelastet");
    if (a >= 5)
        return g >= 90 ? QStringLiteral("arbeitet in Schüben") : QStringLiteral("arbeitet");
    return g >= 5 ? QStringLiteral("arbeitet kurz") : QStringLiteral("ruht");
}

std::optional<SystemMonitor::Level> SystemMonitor::levelFromRaw(int raw)
{
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return Level(raw);
}

SystemMonitor::Level SystemMonitor::worst(Level a, Level b, Level c, const QList<Level> &more)
{
    // Relies on the enum order ok < tight < critical, given by their values 0, 1 and 2.
    Level m = std::max(a, b);
    m = std::max(m, c);
    for (Level l : more)
        m = std::max(m, l);
    return m;
}

SystemMonitor::Level SystemMonitor::thermalLevel(Thermal thermal)
{
    // Serious and critical heat both rate critical. Unknown rates ok, as does any out-of-range
    // value at the end.
    switch (thermal) {
    case Thermal::nominal: return Level::ok;
    case Thermal::fair: return Level::tight;
    case Thermal::serious:
    case Thermal::critical: return Level::critical;
    case Thermal::unknown: return Level::ok;
    }
    return Level::ok;
}
