#pragma once

#include <QString>

// How a model suits this computer: it fits, fits only tightly (its memory need
// is above three quarters of the memory), needs more memory than there is, or
// would leave less than 10 GB of the disk free.
enum class Fit { fits, tight, tooBig, noDisk };

inline size_t qHash(Fit fit, size_t seed = 0) noexcept { return size_t(fit) ^ seed; }

namespace Fits {

// The memory a text model of `sizeGB` needs while serving `parallel` requests
// side by side: 1.15 × size + 1.5, plus 0.25 for every slot beyond the first.
double memoryNeed(double sizeGB, qint64 parallel);

// The verdict for a text model of `sizeGB` with `parallel` slots, `memoryGB`
// of usable memory and `freeDiskGB` of free disk. Every bound is strict:
// a need equal to the memory still fits.
Fit assess(qint64 parallel, qint64 freeDiskGB, qint64 memoryGB, double sizeGB);

// The case name ("fits", "tight", "tooBig", "noDisk").
QString rawValue(Fit fit);

} // namespace Fits
