/*
 * Reads processor ticks, memory, memory pressure, the performance-core count, temperatures and GPU
 * load from the text of Linux /proc and /sys files. Each reader joins a file name to the given
 * root, reads the whole file with readFile and hands the text to a pure parser. A missing or
 * unreadable file becomes nothing or an empty result rather than an error. Folders numbered by
 * suffix, such as thermal zones, hwmon sensors and drm cards, are visited in numeric order through
 * numbered. Thermal zones and hwmon sensors share the ThermalZone form, which thermalState ranks.
 */
#include "core/monitor/LinuxReadings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace LinuxReadings {

namespace {

std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Files under /proc and /sys report a size of 0 or 4096: read to the end.
    QByteArray text = file.readAll();
    // A read error after opening gives nothing instead of the partial text, so parsers never see a
    // cut-off file.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return text;
}

std::optional<qint64> parseInteger(const QByteArray &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<double> parseNumber(const QByteArray &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);  // C locale, always a point
    // "inf" or "nan" parse but are refused here, so callers only see finite values.
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

}  // namespace

std::optional<QList<std::array<quint32, 4>>> parseProcStat(const QByteArray &text)
{
    // The pattern needs digits after "cpu", so the aggregate "cpu" line that sums all processors
    // is skipped; blank lines also fail it.
    static const QRegularExpression cpuLine(QStringLiteral("^cpu[0-9]+$"));
    QList<std::array<quint32, 4>> result;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.isEmpty() || !cpuLine.match(QString::fromLatin1(fields.first())).hasMatch())
            continue;
        // user nice system idle [iowait irq softirq steal guest guest_nice]
        std::array<quint64, 8> values{};
        // At least the first four counters are needed. Counters that a shorter line lacks stay 0
        // from values{}, and columns past the eighth (guest, guest_nice) are not read.
        if (fields.size() < 5)
            return std::nullopt;
        for (int i = 1; i < fields.size() && i <= 8; ++i) {
            bool ok = false;
            values[i - 1] = fields[i].toULongLong(&ok);
            if (!ok)
                return std::nullopt;
        }
        const quint64 user = values[0], nice = values[1];
        // Example: "cpu0 10 2 5 100 3 1 1 0" gives user 10, nice 2, system 5+1+1+0 = 7 and idle
        // 100+3 = 103.
        const quint64 system = values[2] + values[5] + values[6] + values[7];
        const quint64 idle = values[3] + values[4];
        result.append({quint32(user), quint32(system), quint32(idle), quint32(nice)});
    }
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

MemInfo parseMemInfo(const QByteArray &text)
{
    MemInfo info;
    for (const QByteArray &line : text.split('\n')) {
        const int colon = line.indexOf(':');
        // Lines without a colon, or starting with one, carry no key and are skipped.
        if (colon <= 0)
            continue;
        const QByteArray key = line.left(colon);
        QByteArray rest = line.mid(colon + 1).trimmed();
        double unit = 1;
        // Only a " kB" suffix scales by 1024, and a value without a unit is kept as is. Example:
        // "MemTotal: 16384 kB" gives 16777216 bytes. Keys never seen stay nullopt.
        if (rest.endsWith(" kB")) {
            rest.chop(3);
            unit = 1024;
        }
        bool ok = false;
        const quint64 value = rest.trimmed().toULongLong(&ok);
        if (!ok)
            continue;
        const double bytes = double(value) * unit;
        if (key == "MemTotal")
            info.total = bytes;
        else if (key == "MemAvailable")
            info.available = bytes;
        else if (key == "SwapTotal")
            info.swapTotal = bytes;
        else if (key == "SwapFree")
            info.swapFree = bytes;
    }
    return info;
}

std::optional<int> parsePressure(const QByteArray &text)
{
    std::optional<double> some, full;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        for (const QByteArray &field : fields) {
            if (!field.startsWith("avg10="))
                continue;
            // An avg10 that does not parse sets the value to nullopt; for "some" that makes the
            // whole reading nothing.
            const auto value = parseNumber(field.mid(6));
            if (fields.first() == "some")
                some = value;
            else if (fields.first() == "full")
                full = value;
        }
    }
    if (!some)
        return std::nullopt;
    // "full" is only consulted once "some" exists. Example: some avg10=12.0 with full avg10=3.0
    // gives 2, while full avg10=10.0 gives 4.
    if (full && *full >= 10)
        return 4;
    return *some >= 10 ? 2 : 1;
}

std::optional<int> parseCpuListCount(const QByteArray &text)
{
    const QByteArray list = text.trimmed();
    if (list.isEmpty())
        return std::nullopt;
    int count = 0;
    for (const QByteArray &part : list.split(',')) {
        const int dash = part.indexOf('-');
        // ok2 starts true so that a single number without a dash passes the check below.
        bool ok1 = false, ok2 = true;
        const int first = (dash < 0 ? part : part.left(dash)).toInt(&ok1);
        const int last = dash < 0 ? first : part.mid(dash + 1).toInt(&ok2);
        // Any of these makes the whole list nothing: an empty part (as from a trailing comma)
        // failing toInt, a negative start, or a reversed range such as "7-0". Example: "0-7,16"
        // counts 8 + 1 = 9.
        if (!ok1 || !ok2 || first < 0 || last < first)
            return std::nullopt;
        count += last - first + 1;
    }
    return count;
}

SystemMonitor::Thermal thermalState(const QList<ThermalZone> &zones)
{
    if (zones.isEmpty())
        return SystemMonitor::Thermal::unknown;
    auto rank = [](SystemMonitor::Thermal t) { return int(t); };  // nominal < fair < serious < critical
    SystemMonitor::Thermal worst = SystemMonitor::Thermal::nominal;
    for (const ThermalZone &zone : zones) {
        SystemMonitor::Thermal state = SystemMonitor::Thermal::nominal;
        for (const auto &[type, temperature] : zone.trips) {
            // Drivers list unused trip points at 0 or below; they are no threshold.
            if (temperature <= 0 || zone.temperature < temperature)
                continue;
            // Trip types other than critical, hot and passive leave reached at nominal. Example: a
            // zone at 95000 with passive at 90000 and critical at 105000 reaches only fair.
            SystemMonitor::Thermal reached = SystemMonitor::Thermal::nominal;
            if (type == QLatin1String("critical"))
                reached = SystemMonitor::Thermal::critical;
            else if (type == QLatin1String("hot"))
                reached = SystemMonitor::Thermal::serious;
            else if (type == QLatin1String("passive"))
                reached = SystemMonitor::Thermal::fair;
            if (rank(reached) > rank(state))
                state = reached;
        }
        // The result is the highest state over all zones, so one hot zone outweighs many cool
        // ones.
        if (rank(state) > rank(worst))
            worst = state;
    }
    return worst;
}

std::optional<QList<std::array<quint32, 4>>> readCpuTicks(const QString &procRoot)
{
    const auto text = readFile(procRoot + QStringLiteral("/stat"));
    return text ? parseProcStat(*text) : std::nullopt;
}

MemInfo readMemInfo(const QString &procRoot)
{
    const auto text = readFile(procRoot + QStringLiteral("/meminfo"));
    // A missing meminfo gives a MemInfo with every field empty, not nothing.
    return text ? parseMemInfo(*text) : MemInfo{};
}

std::optional<int> readPressure(const QString &procRoot)
{
    const auto text = readFile(procRoot + QStringLiteral("/pressure/memory"));
    return text ? parsePressure(*text) : std::nullopt;
}

std::optional<int> readPerformanceCores(const QString &sysRoot)
{
    const auto text = readFile(sysRoot + QStringLiteral("/devices/cpu_core/cpus"));
    return text ? parseCpuListCount(*text) : std::nullopt;
}

namespace {

// Entries "<prefix>N" of a folder, ordered by N.
QList<std::pair<int, QString>> numbered(const QString &folder, const QString &prefix)
{
    // The prefix is escaped so that it matches literally, and the suffix must be all digits;
    // "card0-DP-1" under drm therefore does not count as a card.
    const QRegularExpression name(QStringLiteral("^%1([0-9]+)$").arg(QRegularExpression::escape(prefix)));
    QList<std::pair<int, QString>> result;
    for (const QString &entry : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const auto match = name.match(entry);
        if (match.hasMatch())
            result.append({match.captured(1).toInt(), folder + u'/' + entry});
    }
    // Pairs sort by number first, so "thermal_zone10" follows "thermal_zone2" rather than
    // preceding it as text would.
    std::sort(result.begin(), result.end());
    return result;
}

}  // namespace

QList<ThermalZone> readThermalZones(const QString &sysRoot)
{
    QList<ThermalZone> zones;
    for (const auto &[number, folder] : numbered(sysRoot + QStringLiteral("/class/thermal"), QStringLiteral("thermal_zone"))) {
        const auto text = readFile(folder + QStringLiteral("/temp"));
        const auto temperature = text ? parseInteger(*text) : std::nullopt;
        // A zone whose temperature cannot be read is left out entirely; a zone with no trip points
        // is kept.
        if (!temperature)
            continue;
        ThermalZone zone;
        zone.temperature = *temperature;
        // Trip points are probed from index 0 until both the type file and the temperature file of
        // an index are missing. An index with only one of them, or with an unparseable
        // temperature, is skipped without ending the search.
        for (int k = 0;; ++k) {
            const auto type = readFile(folder + QStringLiteral("/trip_point_%1_type").arg(k));
            const auto temp = readFile(folder + QStringLiteral("/trip_point_%1_temp").arg(k));
            if (!type && !temp)
                break;
            const auto value = temp ? parseInteger(*temp) : std::nullopt;
            if (type && value)
                zone.trips.append({QString::fromLatin1(type->trimmed()), *value});
        }
        zones.append(zone);
    }
    return zones;
}

QList<ThermalZone> readHwmonSensors(const QString &sysRoot)
{
    QList<ThermalZone> sensors;
    static const QRegularExpression input(QStringLiteral("^temp([0-9]+)_input$"));
    for (const auto &[number, folder] : numbered(sysRoot + QStringLiteral("/class/hwmon"), QStringLiteral("hwmon"))) {
        QList<std::pair<int, QString>> inputs;
        for (const QString &entry : QDir(folder).entryList(QDir::Files | QDir::System)) {
            const auto match = input.match(entry);
            if (match.hasMatch())
                inputs.append({match.captured(1).toInt(), match.captured(1)});
        }
        std::sort(inputs.begin(), inputs.end());
        for (const auto &[index, name] : inputs) {
            const QString base = folder + QStringLiteral("/temp") + name;
            const auto text = readFile(base + QStringLiteral("_input"));
            const auto temperature = text ? parseInteger(*text) : std::nullopt;
            if (!temperature)
                continue;
            ThermalZone sensor;
            sensor.temperature = *temperature;
            for (const auto &[suffix, type] : {std::pair{"_max", "hot"}, std::pair{"_crit", "critical"}, std::pair{"_emergency", "critical"}}) {
                const auto limit = readFile(base + QLatin1String(suffix));
                // Each limit file is optional; a sensor with none is still kept, with no trips.
                if (const auto value = limit ? parseInteger(*limit) : std::nullopt)
                    sensor.trips.append({QString::fromLatin1(type), *value});
            }
            sensors.append(sensor);
        }
    }
    return sensors;
}

std::optional<GpuReading> readGpu(const QString &sysRoot)
{
    for (const auto &[number, folder] : numbered(sysRoot + QStringLiteral("/class/drm"), QStringLiteral("card"))) {
        const auto busy = readFile(folder + QStringLiteral("/device/gpu_busy_percent"));
        const auto percent = busy ? parseNumber(*busy) : std::nullopt;
        // Cards without a readable busy percentage are passed over, and only the first card that
        // has one is read.
        if (!percent)
            continue;
        GpuReading reading;
        reading.busyPercent = std::clamp(*percent, 0.0, 100.0);
        if (const auto gtt = readFile(folder + QStringLiteral("/device/mem_info_gtt_used")))
            reading.memoryBytes = parseNumber(*gtt).value_or(0);
        return reading;
    }
    return std::nullopt;
}

}  // namespace LinuxReadings
