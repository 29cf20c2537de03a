#pragma once

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

// The waveform of an audio file as bar heights from 0 to 1: each bar the
// loudest of every 8th sample of one time slice of the first channel, the
// loudest bar scaled to 1.
namespace WaveformLevels {

// Decodes the file in blocks (any length, also beyond 32 bits of frames) and
// returns at most `count` bars (`count` below 1 counts as 1): slices of
// max(1, frames / count) frames laid end to end from the first frame, none
// starting at or past the end. Empty when the file cannot be read or holds no
// frames. Runs on any thread.
QList<float> readWaveformLevels(const QString &path, int count);

// The levels of a file, decoded once per path, size and modification time for
// the life of the process (a file replaced under its name is decoded again);
// the decoding runs on a worker thread. An unreadable file gives (and keeps)
// an empty list. Main thread only.
QCoro::Task<QList<float>> cachedWaveformLevels(QString path, int count);

// How many files the cache decoded (tests).
int decodeCount();

} // namespace WaveformLevels
