/*
 * Reads memory and processor name from /proc texts and the free space of the data folder's volume.
 * detect gathers the raw readings and fromReadings turns them into figures, so tests can feed
 * texts directly.
 */
#include "core/setup/Hardware.h"

#include "core/platform/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <cmath>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The value of the first line "<name> : value" of a /proc text file.
QByteArray firstValue(const QByteArray &text, const QByteArray &name)
{
    for (const QByteArray &line : text.split('\n')) {
        // A colon at position 0 is skipped because the name before it would be empty; a missing
        // name gives an empty value.
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed() == name)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// The data folder may not exist yet: its nearest existing parent stands in.
QString existingFolder(QString path)
{
    // Walks up until a path exists; the root's parent is the root itself, which stops the loop.
    while (!path.isEmpty() && !QFileInfo::exists(path)) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    return path.isEmpty() ? QDir::rootPath() : path;
}

} // namespace

QString Hardware::unknownChip() { return QStringLiteral("Unbekannter Prozessor"); }

Hardware Hardware::fromReadings(const QByteArray &meminfo, const QByteArray &cpuinfo, qint64 availableBytes)
{
    Hardware hardware;
    // "MemTotal:       16318020 kB"
    const QList<QByteArray> total = firstValue(meminfo, "MemTotal").split(' ');
    bool ok = false;
    // An empty or non-numeric value leaves ok false, so every memory figure becomes 0.
    const double kib = total.isEmpty() ? 0 : total.first().toDouble(&ok);
    const double bytes = ok && kib > 0 ? kib * 1024.0 : 0;
    // For example, "MemTotal: 16318020 kB" gives 16709652480 bytes: 15.56 GiB rounds to 16, and 75
    // % of 16.71 × 10^9 is 12.53, floored to 12.
    hardware.memoryGB = qint64(std::round(bytes / double(1LL << 30)));
    hardware.usableGB = qint64(std::floor(bytes / 1e9 * 0.75));
    hardware.chip = QString::fromUtf8(firstValue(cpuinfo, "model name")).simplified();
    if (hardware.chip.isEmpty())
        hardware.chip = unknownChip();
    // The -1 that detect passes for an invalid volume becomes 0.
    hardware.freeDiskGB = availableBytes > 0 ? availableBytes / 1000000000LL : 0;
    return hardware;
}

Hardware Hardware::detect()
{
    const QStorageInfo volume(existingFolder(DataFolder::root()));
    const qint64 available = volume.isValid() ? volume.bytesAvailable() : -1;
    return fromReadings(readAll(QStringLiteral("/proc/meminfo")), readAll(QStringLiteral("/proc/cpuinfo")), available);
}
