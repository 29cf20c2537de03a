#pragma once

#include <QString>

// What is on disk of the two music engines the application runs itself:
// ACE-Step and Stable Audio.
namespace MusicInstall {

// The engine folders: Engines/ACE-Step, Engines/StableAudio3 and Stable
// Audio's working folder Engines/StableAudio3/optimized/mlx.
QString aceStepFolder();
QString stableAudioFolder();
QString stableAudioWorkFolder();

// Whether the engine's Python interpreter is an executable file.
bool aceStepInstalled();
bool stableAudioInstalled();
// Whether the files of a music model ("acestep-v15-turbo", "sa3-sm-music",
// "sa3-medium") are present; false for any other id.
bool isModelInstalled(const QString &modelID);
// The four ACE-Step checkpoint files, below Engines/ACE-Step/checkpoints.
const QStringList &aceStepCheckpointFiles();
// Whether a file begins like a safetensors file: 16 readable bytes, the
// ninth of them "{".
bool looksLikeSafetensors(const QString &path);

// The ACE-Step server's port on 127.0.0.1: 1238 (TESSRO_ACESTEP_PORT replaces it).
int aceStepPort();
// What the command line of our ACE-Step server holds.
QString aceStepCommandPattern();
// What the command line of a Stable Audio generation holds.
QString stableAudioCommandPattern();

} // namespace MusicInstall
