#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// A result is whole on disk before its job finishes, or the job fails naming
// the disk: every result writer and every converter run goes through here.
// The problems are German texts for the job's failure; none of them blames a
// service for what the disk refused.
namespace WholeFile {

// "Kein freier Speicherplatz auf dem Datenträger: <folder> (<reason>)", the
// folder of `path` named by DataFolder::shownPath.
QString diskFull(const QString &path, const QString &reason);
// The problem of a write to `path` that failed with `error` (an errno value):
// diskFull for a full disk or an exhausted quota, else "Die Datei ließ sich
// nicht in <folder> schreiben (<reason>)."
QString writeProblem(const QString &path, int error);

// Writes `bytes` to `path` whole or not at all: into a new file beside it
// (its name begins with the path's name, so a staging name's owner finds it
// after a crash), every write checked and a short write continued, synced,
// closed with its status checked, then renamed onto `path`. Nothing is left
// behind on a failure. The folder must exist.
std::optional<QString> write(const QString &path, QByteArrayView bytes);

// Syncs a file another program wrote, so a write the disk takes back later
// (delayed allocation) fails here, not after the job finished.
std::optional<QString> settle(const QString &path);

// The verdict on a converter's run that was to write `output`: its exit
// status, anything it printed (run with "-loglevel error", any output is an
// error: ffmpeg ends with 0 when the trailer could not be written), and a
// non-empty output that syncs. A printed "No space left on device" or "Disk
// quota exceeded" gives diskFull; another failure "<program> scheiterte
// (<status>): <last lines>"; no output file "<program> hat keine Datei
// geliefert."
std::optional<QString> converted(const QString &program, const QString &output, int exitStatus,
                                 const QString &printed);

} // namespace WholeFile
