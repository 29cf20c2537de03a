// Time estimates: typical job times per kind and the typical text request,
// medians over the last 20 samples; the time a job still needs.
#include "core/service/JobStore.h"
#include "core/service/RequestLog.h"

#include <algorithm>

namespace {

constexpr qsizetype sampleCount = 20;

// The element at count / 2 of the last 20 samples, sorted (nothing averaged).
std::optional<double> median(QList<double> samples)
{
    // With no samples there is no median, so callers use their fixed defaults.
    if (samples.isEmpty())
        return std::nullopt;
    // Keeps the last 20 samples in list order, which are the latest ones.
    if (samples.size() > sampleCount)
        samples = samples.mid(samples.size() - sampleCount);
    std::sort(samples.begin(), samples.end());
    // For an even count this takes the upper middle: sorted [2, 3, 5, 9] gives index 2, which is
    // 5.
    return samples.at(samples.size() / 2);
}

} // namespace

double JobStore::typicalSeconds(const Job &job) const
{
    const Job::Kind kind = job.effectiveKind();
    QList<double> samples;
    for (const Job &done : jobList()) {
        if (done.effectiveKind() != kind || done.state.kind != Job::State::Case::finished || !done.startedAt
            || !done.finishedAt)
            continue;
        double seconds = double(done.startedAt->msecsTo(*done.finishedAt)) / 1000.0;
        // Music is sampled per requested second, so a 90 s run for 30 s of music gives 3.0. The
        // floor of 1 keeps the divisor from being zero or tiny.
        if (kind == Job::Kind::music)
            seconds /= std::max(done.requestedSeconds.value_or(60.0), 1.0);
        samples.append(seconds);
    }
    const std::optional<double> typical = median(samples);
    switch (kind) {
    case Job::Kind::image:
        return typical.value_or(10.0);
    case Job::Kind::speech:
        return typical.value_or(6.0);
    case Job::Kind::music:
        // The per-second median is scaled back by this job's length: with no samples and no
        // requested length, 1.5 × 60 = 90 s.
        return typical.value_or(1.5) * job.requestedSeconds.value_or(60.0);
    }
    // Reached only for a kind value outside the three handled cases.
    return 10.0;
}

double JobStore::remainingSeconds(const Job &job) const
{
    const double typical = typicalSeconds(job);
    double left = typical;
    // Step progress takes priority over elapsed time: with a typical 20 s at step 5 of 20, 15 s
    // are left. The result never drops below 1 s, even for an overdue job.
    if (job.state.kind == Job::State::Case::running && job.state.of > 0)
        left = typical * (1.0 - double(job.state.step) / double(job.state.of));
    else if (job.startedAt)
        left = typical - double(job.startedAt->msecsTo(m_clock->now())) / 1000.0;
    return std::max(left, 1.0);
}

std::optional<double> JobStore::typicalTextSeconds() const
{
    const QDateTime now = m_clock->now();
    QList<double> samples;
    for (const LogEntry &entry : m_requestLog->log()) {
        // Only successful entries of the two text kinds count. workSeconds is preferred, and the
        // logged duration is used when it gives nothing.
        if (entry.status != 200
            || (entry.kind != QLatin1String("Text generieren") && entry.kind != QLatin1String("Bild erkennen")))
            continue;
        if (const std::optional<double> work = entry.workSeconds(now))
            samples.append(*work);
        else if (entry.duration)
            samples.append(*entry.duration);
    }
    return median(samples);
}
