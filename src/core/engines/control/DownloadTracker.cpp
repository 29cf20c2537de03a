/*
 * Keeps the latest byte count of each file and reports their sum plus the bytes complete
 * beforehand, capped at 0.99 of the total.
 */
#include "core/engines/control/DownloadTracker.h"

#include "core/platform/SetupTools.h"

#include <algorithm>

void DownloadTracker::update(const QString &file, double bytes)
{
    // A repeated name replaces its earlier count, so progress is never added twice.
    if (!file.isEmpty())
        m_files.insert(file, bytes);
    double done = m_already;
    for (double value : std::as_const(m_files))
        done += value;
    if (!m_report)
        return;
    if (m_total > 0)
        m_report(std::min(0.99, done / m_total),
                 SetupTools::byteSizeText(done) + QStringLiteral(" von ") + SetupTools::byteSizeText(m_total));
    else
        m_report(std::nullopt, SetupTools::byteSizeText(done));
}
