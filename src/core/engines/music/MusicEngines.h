#pragma once

#include "core/config/EngineKind.h"
#include "core/installs/MusicInstall.h"
#include "core/platform/SetupTools.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CancelToken;

// Operations on the music engines' files and programs: the Stable Audio run,
// the conversion of sound files with ffmpeg, and the installation of ACE-Step
// and Stable Audio with their model files.
namespace MusicEngines {

// The installed checks and the model-file check live with the other
// on-disk facts of the engines.
using MusicInstall::aceStepInstalled;
using MusicInstall::isModelInstalled;
using MusicInstall::stableAudioInstalled;

// A progress report: a fraction 0 … 1 (none: indefinite) and a German text.
using Progress = std::function<void(std::optional<double>, QString)>;

// ---- Stable Audio and conversion ----

// The arguments of one Stable Audio generation after the program: the
// script, "--prompt=<caption>" as one argument (a caption beginning with "-"
// is no option), the model's variant, the length limited to 1 … 380 s with
// one decimal, the steps limited to 1 … 8, the seed modulo 2147483647, the
// guidance 1.0, the WAV file and, for an instrumental request, the negative
// prompt.
QStringList stableAudioArguments(const QString &model, const QString &caption, double seconds, bool instrumental,
                                 qint64 steps, quint64 seed, const QString &wavPath);
// The WAV file a run writes for `output`: the output itself when its
// extension is "wav" (any case), else the output with the extension "wav".
QString stableAudioWavPath(const QString &output);

// Runs the Stable Audio script once and leaves the result at `output`
// (converted with ffmpeg unless it is a WAV file). A WAV file left from
// before is removed first; only a non-empty WAV file written by the run
// counts, else it fails with "Stable Audio: " + the last three output
// lines ("kein Ergebnis" when there are none). Returns the length asked of
// the script in seconds. Throws SetupTools::SetupError, or
// SetupTools::Cancelled once `cancellation` is cancelled.
QCoro::Task<double> runStableAudio(QString model, QString caption, double seconds, bool instrumental, qint64 steps,
                                   quint64 seed, QUrl output,
                                   std::shared_ptr<CancelToken> cancellation = {});

// Converts a sound file into the format of the output's extension with
// ffmpeg ("-b:a 192k" for mp3) and removes the input on success. Without
// ffmpeg it fails with EngineKinds::ffmpegMissing; a run that WholeFile::converted
// finds wanting (a status, any printed error, no output) fails with its
// verdict ("Kein freier Speicherplatz …" for a full disk) and leaves no output.
QCoro::Task<void> convertAudio(QUrl input, QUrl output);

// The ffmpeg program used: the one beside the audio service's Python, else
// the one on PATH; empty when there is none.
QString ffmpegProgram();
// Tests name another program (an empty text: none at all); nullopt restores the search.
void setFFmpegProgramForTesting(std::optional<QString> program);

// ---- Installation ----

// Puts an engine's program in place (ACE-Step or Stable Audio; other kinds
// return at once): the repository is cloned when its folder is missing, then
// the Python environment and packages are set up with uv. Reports progress.
// Throws SetupTools::SetupError, or SetupTools::Cancelled once
// `cancellation` is cancelled (the command under way is terminated).
// `uvReport` hears of a uv download it starts.
QCoro::Task<void> installEngine(EngineKind kind, Progress progress,
                                std::shared_ptr<CancelToken> cancellation = {}, SetupTools::UVReporter uvReport = {});
// Fetches the model files of a music model with the engine's own download
// tool ("acestep-v15-turbo", "sa3-sm-music", "sa3-medium"; other ids return
// at once). ACE-Step first deletes checkpoint files that are no safetensors
// file and reports the size of its checkpoints folder every second.
QCoro::Task<void> downloadCheckpoints(QString modelID, Progress progress,
                                      std::shared_ptr<CancelToken> cancellation = {});
// Reports the allocated size of everything below `folder` against
// `expectedBytes` ("512 MB von 8,4 GB", fraction at most 0.99) every
// interval until `stop` answers true.
QCoro::Task<void> watchFolderSize(QString folder, Progress progress, double expectedBytes,
                                  std::function<bool()> stop);
// Folder watches that have not ended yet (tests wait for a watch to end).
int runningFolderWatches();

// Where the engines are cloned from and with which git; the pause of the
// folder watch. Tests replace them; an empty value restores the default
// (https://github.com, /usr/bin/git, 1000 ms).
void setRepositoryHostForTesting(const QString &host);
void setGitProgramForTesting(const QString &program);
void setWatchIntervalForTesting(int ms);

} // namespace MusicEngines
