#pragma once

#include <QString>

// The two music engines the application runs itself: ACE-Step and Stable Audio.
namespace MusicEngines {

// Whether the engine's Python interpreter is an executable file.
bool aceStepInstalled();
bool stableAudioInstalled();
// Whether the files of a music model ("acestep-v15-turbo", "sa3-sm-music",
// "sa3-medium") are present; false for any other id.
bool isModelInstalled(const QString &modelID);

} // namespace MusicEngines
