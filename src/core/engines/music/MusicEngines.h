#pragma once

#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

// Operations on the music engines' files and programs.
namespace MusicEngines {

// Converts a sound file into the format of the output's extension with
// ffmpeg ("-b:a 192k" for mp3) and removes the input on success. Without
// ffmpeg it fails with "Für <ext> fehlt ffmpeg – als wav anfordern oder
// mlx-audio installieren."; a failed run with ffmpeg's own exit text.
QCoro::Task<void> convertAudio(QUrl input, QUrl output);

// The ffmpeg program used: the one beside the audio service's Python, else
// the one on PATH; empty when there is none.
QString ffmpegProgram();
// Tests name another program (an empty text: none at all); nullopt restores the search.
void setFFmpegProgramForTesting(std::optional<QString> program);

} // namespace MusicEngines
