#pragma once

#include <QByteArray>
#include <QString>

// What was measured about this computer, once: its memory, processor name,
// free disk space in the data folder and the memory that models may occupy.
struct Hardware {
    qint64 memoryGB = 0;    // installed memory in GiB, rounded (halves away from zero)
    QString chip;           // the processor's name
    qint64 freeDiskGB = 0;  // space available in the data folder, in 10^9 bytes, truncated
    qint64 usableGB = 0;    // 75 % of the memory in 10^9 bytes, rounded down

    bool operator==(const Hardware &) const = default;

    // Measures this computer: /proc/meminfo, /proc/cpuinfo and the data folder's volume.
    static Hardware detect();
    // The figures from the texts of /proc/meminfo and /proc/cpuinfo and the
    // available bytes of the data folder's volume (negative: unknown).
    static Hardware fromReadings(const QByteArray &meminfo, const QByteArray &cpuinfo, qint64 availableBytes);
    // The processor's name when /proc/cpuinfo names none.
    static QString unknownChip();
};
