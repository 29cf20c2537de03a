#pragma once

#include <QString>
#include <optional>

// The Voices folder: one folder per voice with the user's own recording
// ("reference.wav" and its words in "reference.txt") and the samples the audio
// service made, one per language ("de.wav").
namespace VoiceSamples {

// The Voices folder of the data folder, or the one a test put in its place.
QString voicesFolder();
// Replaces the Voices folder (empty: the data folder's again).
void setVoicesFolder(const QString &folder);

// The folder name of a voice: its letters A–Z, a–z, digits, "_" and "-", at
// most 40, "default" when none is left.
QString folderName(const QString &voiceName);
// voicesFolder() + "/" + folderName.
QString folder(const QString &voiceName);
// The sample to play: "reference.wav" when the user put one there, else the
// language's generated sample ("xx.wav" for a code of two lower-case letters,
// whether the speech language table lists it or not).
std::optional<QString> sampleFile(const QString &voiceName, const QString &language);
// Whether a file name is one of the service's samples ("de.wav").
bool isGeneratedSample(const QString &fileName);
// Deletes the generated samples of one voice: regular files named by a
// language code of two lower-case letters and ".wav"; everything else stays.
// A folder that is a link or cannot be listed is left alone.
void forgetSamples(const QString &voiceName);
// The same for every real folder in the Voices folder.
void forgetAllSamples();

} // namespace VoiceSamples
