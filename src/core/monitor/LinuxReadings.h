#pragma once

#include "core/monitor/SystemMonitor.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <optional>

// The Linux readings of the system monitor: pure parsers over the text of
// files under /proc and /sys, and readers that take the root folder so that
// tests can lay down small fixture trees. A file that is missing or cannot be
// parsed gives nothing; the monitor then keeps the fields it would have written.
namespace LinuxReadings {

// Per logical processor, in file order, [user, system, idle, nice] of the
// "cpuN" lines of /proc/stat: system = system + irq + softirq + steal,
// idle = idle + iowait, each truncated to 32 bits (the deltas are taken
// modulo 2^32). Nothing when there is no cpuN line or one is malformed.
std::optional<QList<std::array<quint32, 4>>> parseProcStat(const QByteArray &text);

struct MemInfo {
    std::optional<double> total, available, swapTotal, swapFree;  // bytes
};
// /proc/meminfo: MemTotal, MemAvailable, SwapTotal, SwapFree (kB → bytes).
MemInfo parseMemInfo(const QByteArray &text);

// /proc/pressure/memory: 4 when "full avg10" ≥ 10, else 2 when "some avg10" ≥ 10, else 1.
std::optional<int> parsePressure(const QByteArray &text);

// A CPU list such as "0-7,16" → the number of CPUs it names.
std::optional<int> parseCpuListCount(const QByteArray &text);

// One thermal zone: its temperature and its trip points (type, temperature), in m°C.
struct ThermalZone {
    qint64 temperature = 0;
    QList<std::pair<QString, qint64>> trips;
};
// The worst state of the zones; unknown when there is none.
SystemMonitor::Thermal thermalState(const QList<ThermalZone> &zones);

struct GpuReading {
    double busyPercent = 0;
    double memoryBytes = 0;
};

// Readers over a root folder (normally /proc or /sys).
std::optional<QList<std::array<quint32, 4>>> readCpuTicks(const QString &procRoot);
MemInfo readMemInfo(const QString &procRoot);
std::optional<int> readPressure(const QString &procRoot);
std::optional<int> readPerformanceCores(const QString &sysRoot);
QList<ThermalZone> readThermalZones(const QString &sysRoot);
// The temperature sensors of /sys/class/hwmon (tempN_input), each as a zone
// whose thresholds are its tempN_max ("hot"), tempN_crit and tempN_emergency
// ("critical"): the reading of computers that name no thermal zone.
QList<ThermalZone> readHwmonSensors(const QString &sysRoot);
// The first /sys/class/drm/cardN/device (by N) with gpu_busy_percent.
std::optional<GpuReading> readGpu(const QString &sysRoot);

}  // namespace LinuxReadings
