// Decodes the waveform of a one-hour 24 kHz mono WAV (16-bit, about 165 MiB)
// and prints the time and the growth of the resident memory's peak.
// Aim: under 0.5 s and under 16 MB. The file is written to a temporary
// folder (or the folder given as the first argument) and removed afterwards.
#include "core/engines/audio/WaveformLevels.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sndfile.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool writeHour(const QString &path)
{
    SF_INFO info{};
    info.channels = 1;
    info.samplerate = 24000;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    std::vector<short> block(24000);
    for (int second = 0; second < 3600; ++second) {
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = short(std::sin(double(i) * 0.05) * 8000.0 * (1 + second % 7) / 7.0);
        if (sf_writef_short(file, block.data(), sf_count_t(block.size())) != sf_count_t(block.size())) {
            sf_close(file);
            return false;
        }
    }
    sf_close(file);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) + "/waveform-XXXXXX" : QString());
    if (!dir.isValid())
        return 1;
    const QString path = dir.filePath("hour.wav");
    if (!writeHour(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    const long before = peakKilobytes();
    QElapsedTimer timer;
    timer.start();
    const QList<float> levels = WaveformLevels::readWaveformLevels(path, 120);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double growthMB = double(peakKilobytes() - before) / 1024.0;
    QFile::remove(path);
    std::printf("bars %lld  time %.3f s (aim < 0.5)  peak memory growth %.1f MB (aim < 16)\n",
                qlonglong(levels.size()), seconds, growthMB);
    return levels.size() == 120 && seconds < 0.5 && growthMB < 16 ? 0 : 2;
}
