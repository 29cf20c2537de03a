#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <optional>

// Sums the progress of all files of one model download (main thread).
class DownloadTracker {
public:
    using Report = std::function<void(std::optional<double>, QString)>;

    // `total`: the sizes of all the model's files (0 when none is known);
    // `already`: those complete before this download began.
    DownloadTracker(double total, double already, Report report)
        : m_total(total), m_already(already), m_report(std::move(report))
    {
    }

    // Notes the bytes of one file (none for an empty name) and reports: with a
    // total, min(0.99, done / total) and "<done> von <total>"; else no
    // progress and "<done>" (byte-size texts).
    void update(const QString &file, double bytes);

private:
    double m_total = 0;
    double m_already = 0;
    Report m_report;
    QHash<QString, double> m_files;
};
