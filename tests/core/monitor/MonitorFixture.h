/*
 * Writes a small proc and sys tree into a temporary folder and keeps a clock the test sets, so
 * SystemMonitor reads only test data through the Options returned by options(). The constructor
 * writes a meminfo with 16 GiB total, 8 GiB available and no swap. Tests write further files with
 * write, meminfo or stat before calling sample().
 */
#pragma once

#include "core/monitor/SystemMonitor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

// A small /proc and /sys tree written by the test, and a clock it moves.
class MonitorFixture {
public:
    MonitorFixture()
    {
        // 16ull << 30 is 17179869184 bytes, written as 16777216 kB.
        write("proc/meminfo", meminfo(16ull << 30, 8ull << 30, 0, 0));
    }

    QString proc() const { return m_dir.filePath(QStringLiteral("proc")); }
    QString sys() const { return m_dir.filePath(QStringLiteral("sys")); }

    // Creates missing parent folders and replaces any earlier content.
    void write(const QString &relative, const QByteArray &text) const
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
    }
    void remove(const QString &relative) const { QFile::remove(m_dir.filePath(relative)); }

    static QByteArray meminfo(quint64 total, quint64 available, quint64 swapTotal, quint64 swapFree)
    {
        // Takes bytes and writes kB by integer division; MemFree is always 1 kB.
        return QStringLiteral("MemTotal:       %1 kB\nMemFree:        1 kB\nMemAvailable:   %2 kB\n"
                              "SwapTotal:      %3 kB\nSwapFree:       %4 kB\n")
            .arg(total / 1024).arg(available / 1024).arg(swapTotal / 1024).arg(swapFree / 1024).toLatin1();
    }
    // One line per core: user nice system idle iowait irq softirq steal.
    void stat(const QList<QList<quint64>> &cores) const
    {
        // The total line has fixed values; each core's line gets the given values and then two
        // zero fields.
        QByteArray text = "cpu  1 2 3 4 5 6 7 8 0 0\n";
        for (int i = 0; i < cores.size(); ++i) {
            text += "cpu" + QByteArray::number(i);
            for (quint64 v : cores[i])
                text += ' ' + QByteArray::number(v);
            text += " 0 0\n";
        }
        text += "intr 12345\nctxt 99\n";
        write(QStringLiteral("proc/stat"), text);
    }

    SystemMonitor::Options options()
    {
        SystemMonitor::Options o;
        o.procRoot = proc();
        o.sysRoot = sys();
        // The clock captures this, so the Options must not be used after the fixture is gone.
        o.clock = [this] { return m_now; };
        o.intervalMs = 3600 * 1000;  // tests call sample() themselves
        o.audioServiceURL = QStringLiteral("http://127.0.0.1:9");
        o.lmsPath = m_dir.filePath(QStringLiteral("home/.lmstudio/bin/lms"));
        return o;
    }

    // Public, so a test can move time between samples.
    QDateTime m_now = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);

private:
    QTemporaryDir m_dir;
};
