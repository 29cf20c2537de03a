#pragma once

#include "core/service/Job.h"
#include "core/service/JobList.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

// The one owner of result files: where a job's result is written, how it
// gets its name, the store's marks, a version replacing another, removals,
// and what the start settles. The rule it keeps:
//
//   The job file is the authority. No path that a job in the job file names
//   is ever removed at start, whatever lies beside it. A file goes only once
//   a job file that no longer names it is on disk. A job is never finished
//   under a name the start takes for a leftover.
//
// A result is written under its mark, ".tessro-<job id>-<result name>",
// beside its result name. When its job ends it takes its result name as a
// second name of the same file (a hard link); the mark stays until a job
// file holding the job is written, then it goes. Where the folder refuses a
// second name (FAT, exFAT), the result stays under its mark alone and takes
// its result name by a rename once that job file is written; the job names
// its result name from the start. So at any moment, what a job names is
// either there or its mark holds it, and a mark of a job the job file does
// not hold is a leftover.
//
// A version made again ("Neu generieren") takes the old one's place: the old
// version's files step aside under the old job's marks, the new result and
// its references move in under the old names; once the job file naming the
// new version is written, the old marks go. A start before that finds the
// old job in the job file and its marks beside its names, and puts them back.
//
// Bound to the main thread (the start's settle runs on the loader's thread
// before any job of the run exists).
class ResultFileOwner {
public:
    // ---- Names ----
    // ".tessro-<job id>-": how every mark of a job begins.
    static QString markPrefix(const QUuid &job);
    // The mark of `path` for `job`: the same folder, markPrefix + its name.
    static QString markOf(const QString &path, const QUuid &job);
    // The name a mark stands for, when `fileName` is a mark of `job` (of any
    // job when `job` is null; it then receives the mark's job).
    static std::optional<QString> markedName(const QString &fileName, QUuid *job = nullptr);
    // `path` when nothing is there, else the first free "<stem> (<n>).<ext>".
    static QString freePath(const QString &path);

    // ---- A job's result ----
    // Where a job writes its result: the mark of `resultPath`.
    static QString stagingPath(const QString &resultPath, const QUuid &job) { return markOf(resultPath, job); }
    // Where an ended job's result is: the path the job names, and where its
    // bytes can be read now (the mark, until a rename after the save).
    struct Placed {
        QString path;
        QString readable;
    };
    // The job ended with `produced`: a mark of its own is given its result
    // name (the next free one when a file has it), never over a file; any
    // other path is the job's as it is.
    Placed finish(const QUuid &job, const QString &produced);
    // The job failed: every mark of it in `folder` goes (nothing names them).
    void discard(const QUuid &job, const QString &folder);
    // The job leaves the list before a save held it: its marks go with the
    // next save (returned, for the caller's removals).
    QStringList forget(const QUuid &job);
    // Where the bytes of the job's result can be read now (its mark while it
    // waits for a rename), else `path` itself.
    QString readablePath(const QUuid &job, const QString &path) const;

    // ---- A version made again ----
    // The new version `now` takes the place of `old` in `oldFolder` (the old
    // version's folder; `version` is its number). The old job's files that
    // lie there step aside under its marks (removed after the next save);
    // the new result and the references in the new version's folder move in
    // (the result as "Version <version>.<ext>"), each beside its mark until
    // the save. What the new job names afterwards: its result and references.
    struct Moved {
        std::optional<QString> file;
        std::optional<QStringList> references;
    };
    Moved replace(const Job &old, const Job &now, const QString &oldFolder, const QString &newFolder, qint64 version);

    // ---- Removals ----
    // Removed once the next save (stamped on them) is written, unless a job
    // of the list then names them (see settleWritten).
    void removeWhenSaved(const QStringList &paths);
    // Marks what waits for the next save with the generation of that save.
    void stamp(quint64 generation);
    // What a save up to `generation` allows: marks of written results go
    // (or take their result names), and the paths waiting for it are
    // removed unless `named` says a job of the list names them (a file) or
    // lives in them (a folder). Returns the files that had to take another
    // name because theirs was taken meanwhile (the store names the new one
    // and saves again).
    struct Renamed {
        QUuid job;
        QString from;
        QString to;
    };
    QList<Renamed> settleWritten(quint64 generation, const std::function<bool(const QString &)> &named);
    // Removes a file or link, or a folder with all it holds (never through a link).
    static bool removeEntry(const QString &path);

    // ---- The start ----
    struct Sweep {
        QStringList placed;        // results back under the names their jobs give
        QStringList removed;       // leftovers of jobs the job file does not hold
        qint64 highestOrder = 0;   // the highest order number of a folder on disk
    };
    // What was found and done, told as it happens (before each removal).
    using SweepLog = std::function<void(const QString &event)>;
    // Walks the role folders under `roots` (never through a link): notes the
    // highest "<yyyy-MM-dd> Auftrag <number>" folder, and settles every mark
    // directly in a role folder or in the "Version <n>" folder of an order,
    // by the rule above. `jobs` is the job file read whole; null when it
    // could not be read: then nothing is removed but a mark whose result
    // name is the very same file, and a mark whose name is free takes it.
    static Sweep settleAtStart(const JobList *jobs, const QStringList &roots, const SweepLog &log = {});

private:
    // A result waiting for a save: its mark, and whether its result name
    // comes by a rename then (a folder without second names).
    struct Pending {
        QUuid job;
        QString mark;
        QString target;
        bool rename = false;
        quint64 save = 0;
    };
    // Gives the mark `mark` its result name `target` (or the next free one).
    static Pending place(const QString &mark, const QString &target);
    // Moves `path` of `job` to `target` (or the next free name) by way of its
    // mark, which stays until the next save; the name it takes.
    QString moveIn(const QUuid &job, const QString &path, const QString &target);

    QList<Pending> m_pending;
    QList<QPair<QString, quint64>> m_removals;
};
