#pragma once

#include <QByteArray>

// One second of 24 kHz 16-bit mono PCM (a square wave of 300 Hz), as a
// speech service sends it.
inline QByteArray pcmSecond()
{
    QByteArray samples(24000 * 2, '\0');
    for (int i = 0; i < 24000; ++i) {
        const qint16 value = qint16(8000 * ((i / 40) % 2 ? 1 : -1));
        samples[2 * i] = char(value & 0xff);
        samples[2 * i + 1] = char((value >> 8) & 0xff);
    }
    return samples;
}
