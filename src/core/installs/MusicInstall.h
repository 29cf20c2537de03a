#pragma once

#include <QString>

// What is on disk of the two music engines the application runs itself:
// ACE-Step and Stable Audio.
namespace MusicInstall {

// Whether the engine's Python interpreter is an executable file.
bool aceStepInstalled();
bool stableAudioInstalled();
// Whether the files of a music model ("acestep-v15-turbo", "sa3-sm-music",
// "sa3-medium") are present; false for any other id.
bool isModelInstalled(const QString &modelID);

// What the command line of our ACE-Step server holds.
QString aceStepCommandPattern();

} // namespace MusicInstall
