// Results under staging names: written where they belong under a name only
// the store gives, and given their own name once the job file that names
// them is on disk. The start settles what a run left under staging names and
// finds the highest order number on disk.
#include "core/service/JobStore.h"

#include "core/platform/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace {

const QString stagingPrefix = QStringLiteral(".tessro-");
constexpr qsizetype uuidLength = 36;

// The folders directly in `folder` (never through a link).
QStringList subfolders(const QString &folder)
{
    QStringList found;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries)
        if (entry.isDir() && !entry.isSymLink())
            found << folder + u'/' + entry.fileName();
    return found;
}

// The staging files directly in `folder` (links among them: a link is no result of ours to follow).
QStringList stagingFiles(const QString &folder)
{
    QStringList found;
    const QStringList names = QDir(folder).entryList({stagingPrefix + u'*'},
                                                     QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        if (JobStore::stagedName(name))
            found << folder + u'/' + name;
    return found;
}

// The number of an order folder "<yyyy-MM-dd> Auftrag <number>"; none for any other name.
std::optional<qint64> orderNumber(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} Auftrag (\\d{4,18})$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

bool isVersionFolder(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^Version [1-9][0-9]{0,17}$"));
    return pattern.match(name).hasMatch();
}

bool exists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

QUrl JobStore::stagingURL(const Job &job)
{
    const QFileInfo result(outputURL(job).toLocalFile());
    return QUrl::fromLocalFile(result.path() + u'/' + stagingPrefix
                               + job.id.toString(QUuid::WithoutBraces).toUpper() + u'-' + result.fileName());
}

void JobStore::removeStagedFiles(const Job &job)
{
    const QFileInfo staging(stagingURL(job).toLocalFile());
    const QString prefix = stagingPrefix + job.id.toString(QUuid::WithoutBraces).toUpper() + u'-';
    const QStringList names = QDir(staging.path()).entryList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        QFile::remove(staging.path() + u'/' + name);
}

std::optional<QString> JobStore::stagedName(const QString &fileName, QUuid *job)
{
    const qsizetype nameAt = stagingPrefix.size() + uuidLength + 1;
    if (!fileName.startsWith(stagingPrefix) || fileName.size() <= nameAt || fileName.at(nameAt - 1) != u'-')
        return std::nullopt;
    const QUuid id = QUuid::fromString(QStringView(fileName).mid(stagingPrefix.size(), uuidLength));
    if (id.isNull() || (job && !job->isNull() && id != *job))
        return std::nullopt;
    if (job)
        *job = id;
    return fileName.mid(nameAt);
}

QString JobStore::freeResultPath(const QString &path)
{
    if (!exists(path))
        return path;
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    const QString stem = info.path() + u'/' + info.completeBaseName();
    for (int n = 2;; ++n) {
        const QString candidate = stem + QStringLiteral(" (%1)").arg(n) + suffix;
        if (!exists(candidate))
            return candidate;
    }
}

std::optional<QString> JobStore::placeResult(const QString &staging, const QString &target)
{
    const QByteArray from = QFile::encodeName(staging);
    QString to = freeResultPath(target);
    // Never over a file that is there: one that comes between the look and
    // the rename makes the rename fail, and the next free name is taken.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0)
            return to;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without the flag: a hard link never replaces either.
            if (::link(from.constData(), QFile::encodeName(to).constData()) == 0) {
                ::unlink(from.constData());
                return to;
            }
        }
        if (errno != EEXIST)
            return std::nullopt;
        to = freeResultPath(target);
    }
    return std::nullopt;
}

QStringList JobStore::numberedRoots()
{
    return orderRoots() << DataFolder::path(QStringLiteral("Text"));
}

JobStore::FolderSweep JobStore::sweepResultFolders(const JobList *jobs, const QStringList &roots)
{
    FolderSweep sweep;
    QHash<QUuid, const Job *> byID;
    const auto settle = [&](const QString &file) {
        QUuid id;
        const std::optional<QString> name = stagedName(QFileInfo(file).fileName(), &id);
        const QString target = QFileInfo(file).path() + u'/' + *name;
        if (jobs) {
            if (byID.isEmpty())
                for (const Job &job : *jobs)
                    byID.insert(job.id, &job);
            const Job *job = byID.value(id);
            const bool named = job && job->state.kind == Job::State::Case::finished && job->fileURL
                && QFileInfo(job->fileURL->toLocalFile()).fileName() == *name;
            if (!named) {
                // Made for a job the job file does not hold as finished: the
                // run ended before its save, or the job failed.
                if (QFile::remove(file))
                    sweep.removed << file;
                return;
            }
            if (exists(target))
                return;  // the job's file is there: the copy stays as it is
        }
        if (const std::optional<QString> placed = placeResult(file, target))
            sweep.placed << *placed;
    };
    for (const QString &root : roots) {
        const QString base = QFileInfo(root).canonicalFilePath();
        if (base.isEmpty())
            continue;
        for (const QString &roleFolder : subfolders(base)) {
            for (const QString &file : stagingFiles(roleFolder))
                settle(file);
            for (const QString &order : subfolders(roleFolder)) {
                const std::optional<qint64> number = orderNumber(QFileInfo(order).fileName());
                if (!number)
                    continue;
                sweep.highestOrder = std::max(sweep.highestOrder, *number);
                for (const QString &version : subfolders(order)) {
                    if (!isVersionFolder(QFileInfo(version).fileName()))
                        continue;
                    const QStringList files = stagingFiles(version);
                    for (const QString &file : files)
                        settle(file);
                    // A folder made only for a result that never came goes
                    // (rmdir takes only an empty one); its number stays used.
                    if (!files.isEmpty() && QDir().rmdir(version))
                        QDir().rmdir(order);
                }
            }
        }
    }
    return sweep;
}

std::optional<QString> JobStore::unsavedReason(const QList<QUuid> &ids) const
{
    for (const QUuid &id : ids)
        if (m_unsavedEnds.contains(id))
            return m_jobFileProblem.value_or(QStringLiteral("Der Verlauf ließ sich nicht speichern."));
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> JobStore::unsavedReasonOnceWritten(QList<QUuid> ids)
{
    const QPointer<JobStore> self(this);
    for (int round = 0; round < 64 && unsavedReason(ids) && m_savesDone < m_savesAsked; ++round) {
        // Named first: see "Named awaits" in docs/decisions/runtime.md.
        QCoro::Task<void> saving = whenJobsSaved();
        co_await std::move(saving);
        if (!self)
            co_return std::nullopt;
    }
    co_return unsavedReason(ids);
}

void JobStore::stampForSave(quint64 generation)
{
    for (StagedResult &staged : m_staged)
        if (!staged.save)
            staged.save = generation;
    for (auto &removal : m_removeWhenSaved)
        if (!removal.second)
            removal.second = generation;
    for (quint64 &save : m_unsavedEnds)
        if (!save)
            save = generation;
}

void JobStore::settleWritten(quint64 generation)
{
    const auto written = [generation](quint64 save) { return save && save <= generation; };
    QHash<QUuid, QString> placed;
    for (auto it = m_staged.begin(); it != m_staged.end();) {
        if (!written(it->save)) {
            ++it;
            continue;
        }
        const QUuid id = it.key();
        const StagedResult staged = *it;
        it = m_staged.erase(it);
        if (const std::optional<QString> path = placeResult(staged.staging, staged.target))
            placed.insert(id, *path == staged.target ? QString() : *path);
    }
    QStringList removals;
    m_removeWhenSaved.removeIf([&](const QPair<QString, quint64> &removal) {
        if (!written(removal.second))
            return false;
        removals << removal.first;
        return true;
    });
    for (const QString &path : std::as_const(removals)) {
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
    m_unsavedEnds.removeIf([&](const QHash<QUuid, quint64>::iterator &it) { return written(it.value()); });
    if (placed.isEmpty())
        return;
    // The views show the files now there; the newest jobs are at the end.
    bool renamed = false;
    for (qsizetype i = jobList().size() - 1; i >= 0 && !placed.isEmpty(); --i) {
        const auto it = placed.constFind(jobList().at(i).id);
        if (it == placed.cend())
            continue;
        if (!it->isEmpty()) {
            // A file took the name since the job ended: the result has the
            // next free one, and the job file learns it with the next write.
            jobList().edit(i).fileURL = QUrl::fromLocalFile(*it);
            renamed = true;
        }
        noteJobChange(jobList().at(i));
        placed.erase(it);
    }
    Q_EMIT jobsChanged();
    if (renamed)
        saveJobs();
}
