/*
 * Writes float samples to a sound file through libsndfile and reports whether the file opened and
 * every frame was written.
 */
#pragma once

#include <QFile>
#include <QString>
#include <QtTest>

#include <sndfile.h>
#include <vector>

// Writes a WAV file of float samples (interleaved when channels > 1).
inline bool writeTestWav(const QString &path, const std::vector<float> &samples, int channels = 1,
                         int rate = 24000, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT)
{
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    // A frame holds one sample per channel, so 48000 stereo samples make 24000 frames; a trailing
    // partial frame is dropped.
    const sf_count_t frames = sf_count_t(samples.size()) / channels;
    const bool written = sf_writef_float(file, samples.data(), frames) == frames;
    sf_close(file);
    return written;
}
