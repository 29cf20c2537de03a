/*
 * Turns an audio file read with libsndfile into bar heights scaled so the loudest is 1.
 * readWaveformLevels takes the frame count from the header. levelsOf decodes in blocks of 65536
 * frames and keeps, per bar, the largest absolute value of every 8th sample of the first channel
 * in its slice. If the file ends early, levelsOf reports the frames really read and the decode is
 * repeated with that count. cachedWaveformLevels runs the decode on the QtConcurrent pool and
 * keeps one result per path, keyed by size and modification time.
 */
#include "core/engines/audio/WaveformLevels.h"

#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace WaveformLevels {

namespace {

constexpr sf_count_t blockFrames = 65536;
constexpr qint64 sampleStride = 8;

// Closes the handle on every return path; copying is forbidden so that it is never closed twice.
struct SoundFile {
    SNDFILE *handle = nullptr;
    SF_INFO info{};
    explicit SoundFile(const QString &path)
    {
        handle = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    }
    ~SoundFile()
    {
        if (handle)
            sf_close(handle);
    }
    SoundFile(const SoundFile &) = delete;
    SoundFile &operator=(const SoundFile &) = delete;
};

// The bars of `frames` frames; `framesRead` tells how many the file really held.
QList<float> levelsOf(const QString &path, int count, qint64 frames, qint64 *framesRead)
{
    *framesRead = 0;
    SoundFile file(path);
    if (!file.handle || file.info.channels < 1 || frames <= 0)
        return {};
    const int channels = file.info.channels;
    // Slice width and bar count, e.g. 10 frames and 4 bars give width 2 and 4 bars over frames
    // 0–7; 2 frames and 4 bars give width 1 and only 2 bars.
    const qint64 width = std::max<qint64>(1, frames / count);
    const qint64 barCount = std::min<qint64>(count, (frames + width - 1) / width);

    std::vector<float> bars(size_t(barCount), 0.0f);
    std::vector<float> block(size_t(blockFrames) * size_t(channels));
    qint64 bar = 0;
    // next and barEnd are absolute frame indices across blocks, while blockStart maps them into
    // the current block.
    qint64 next = 0;                            // the next sample looked at
    qint64 barEnd = std::min(width, frames);    // the end of the current slice
    qint64 blockStart = 0;
    while (bar < barCount) {
        const sf_count_t got = sf_readf_float(file.handle, block.data(), blockFrames);
        if (got <= 0)
            break;
        const qint64 blockEnd = blockStart + got;
        *framesRead = blockEnd;
        while (bar < barCount) {
            // A new bar restarts sampling at its slice's first frame rather than carrying the
            // stride over.
            if (next >= barEnd) {
                if (++bar >= barCount)
                    break;
                next = bar * width;
                barEnd = std::min(next + width, frames);
                continue;
            }
            // The sample lies in a later block, so the outer loop reads on.
            if (next >= blockEnd)
                break;
            // Frames are interleaved, so the first channel's sample of frame n sits at n times
            // channels.
            const float sample = std::fabs(block[size_t(next - blockStart) * size_t(channels)]);
            // NaN and infinite samples are skipped, so they never become the loudest value.
            if (std::isfinite(sample) && sample > bars[size_t(bar)])
                bars[size_t(bar)] = sample;
            next += sampleStride;
        }
        blockStart = blockEnd;
    }
    // Count the rest of the file only when the slices were not all met (a
    // file shorter than its header says).
    if (bar < barCount) {
        for (;;) {
            const sf_count_t got = sf_readf_float(file.handle, block.data(), blockFrames);
            if (got <= 0)
                break;
            *framesRead += got;
        }
        // The header promised more frames than the file held. The real count in framesRead lets
        // the caller lay the slices out again.
        if (*framesRead < frames)
            return {};  // the caller decodes again with the frames really there
    } else {
        *framesRead = frames;
    }

    float loudest = 0;
    for (float value : bars)
        loudest = std::max(loudest, value);
    // The floor keeps a silent file from dividing by zero; its bars all stay 0.
    loudest = std::max(loudest, 0.0001f);
    QList<float> result;
    result.reserve(qsizetype(bars.size()));
    for (float value : bars)
        result.append(value / loudest);
    return result;
}

struct CacheKey {
    QString path;
    qint64 size = -1;
    qint64 modified = 0;
    bool operator==(const CacheKey &) const = default;
};

size_t qHash(const CacheKey &key, size_t seed = 0)
{
    // Path, size and time are hashed alike and combined with XOR, matching the defaulted equality
    // over all three fields.
    return ::qHash(key.path, seed) ^ ::qHash(key.size, seed) ^ ::qHash(key.modified, seed);
}

QHash<CacheKey, QList<float>> &cache()
{
    static QHash<CacheKey, QList<float>> entries;
    return entries;
}

std::atomic<int> decodes{0};

CacheKey keyOf(const QString &path)
{
    const QFileInfo info(path);
    // A missing file gets size -1 and time 0, so once it appears its key differs and it is decoded
    // afresh.
    if (!info.exists())
        return {path, -1, 0};
    return {path, info.size(), info.lastModified().toMSecsSinceEpoch()};
}

} // namespace

QList<float> readWaveformLevels(const QString &path, int count)
{
    count = std::max(1, count);
    qint64 frames = 0;
    {
        SoundFile file(path);
        if (!file.handle)
            return {};
        frames = file.info.frames;
    }
    qint64 framesRead = 0;
    QList<float> levels = levelsOf(path, count, frames, &framesRead);
    // A second decode happens only when some frames were read and fewer than the header said; a
    // file yielding none stays empty.
    if (levels.isEmpty() && framesRead > 0 && framesRead < frames)
        levels = levelsOf(path, count, framesRead, &framesRead);
    return levels;
}

QCoro::Task<QList<float>> cachedWaveformLevels(QString path, int count)
{
    const CacheKey key = keyOf(path);
    // A hit returns the stored list without suspending.
    if (auto found = cache().constFind(key); found != cache().constEnd())
        co_return *found;
    ++decodes;
    // path and count are captured by value because the lambda runs on a pool thread while this
    // coroutine is suspended.
    QFuture<QList<float>> future = QtConcurrent::run([path, count] { return readWaveformLevels(path, count); });
    QList<float> levels = co_await future;
    // One entry per path: the levels of a replaced file go.
    for (auto it = cache().begin(); it != cache().end();)
        it = it.key().path == path ? cache().erase(it) : std::next(it);
    cache().insert(key, levels);
    co_return levels;
}

int decodeCount() { return decodes.load(); }

} // namespace WaveformLevels
