/*
 * Judges whether a text model suits the computer's memory and disk; memoryNeed feeds assess, which
 * checks memory first, then disk, then tightness, so a model too big is never reported as lacking
 * disk.
 */
#include "core/setup/Fit.h"

double Fits::memoryNeed(double sizeGB, qint64 parallel)
{
    const qint64 extra = parallel - 1 > 0 ? parallel - 1 : 0;
    // For example, 8 GB with 4 slots needs 1.15 × 8 + 1.5 + 0.75 = 11.45; with 16 GB of memory
    // that stays below 12, so the model fits.
    return (1.15 * sizeGB + 1.5) + 0.25 * double(extra);
}

Fit Fits::assess(qint64 parallel, qint64 freeDiskGB, qint64 memoryGB, double sizeGB)
{
    const double need = memoryNeed(sizeGB, parallel);
    const double memory = double(memoryGB);
    if (need > memory)
        return Fit::tooBig;
    if (sizeGB + 10 > double(freeDiskGB))
        return Fit::noDisk;
    if (need > 0.75 * memory)
        return Fit::tight;
    return Fit::fits;
}

QString Fits::rawValue(Fit fit)
{
    switch (fit) {
    case Fit::fits: return QStringLiteral("fits");
    case Fit::tight: return QStringLiteral("tight");
    case Fit::tooBig: return QStringLiteral("tooBig");
    case Fit::noDisk: return QStringLiteral("noDisk");
    }
    return {};
}
