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
#include <sys/stat.h>
#include <unistd.h>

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

QString JobStore::stageAs(const QString &staging, const QString &target)
{
    QUuid job;
    if (!stagedName(QFileInfo(staging).fileName(), &job))
        return staging;
    const QFileInfo result(target);
    const QString renamed = result.path() + u'/' + stagingPrefix + job.toString(QUuid::WithoutBraces).toUpper() + u'-'
        + result.fileName();
    if (renamed == staging || QFile::rename(staging, renamed))
        return renamed;
    return staging;
}

JobStore::PlacedResult JobStore::placeResult(const QString &staging, const QString &target)
{
    QString mark = staging;
    // Never over a file that is there: one that comes between the look and
    // the link makes the link fail, and the next free name is taken.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString to = freeResultPath(target);
        // The mark names the result name it stands for.
        mark = stageAs(mark, to);
        const QByteArray from = QFile::encodeName(mark);
        const QByteArray name = QFile::encodeName(to);
        if (::link(from.constData(), name.constData()) == 0)
            return {to, mark};
        if (errno == EEXIST)
            continue;
        // A file system without hard links: the result is renamed, without a mark.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, name.constData(), RENAME_NOREPLACE) == 0)
            return {to, std::nullopt};
        if (errno != EEXIST)
            break;
    }
    return {mark, std::nullopt};
}

QStringList JobStore::numberedRoots()
{
    return orderRoots() << DataFolder::path(QStringLiteral("Text"));
}

namespace {

// Whether two paths are names of one file (never through a link).
bool sameFile(const QString &a, const QString &b)
{
    struct stat first {};
    struct stat second {};
    return ::lstat(QFile::encodeName(a).constData(), &first) == 0 && ::lstat(QFile::encodeName(b).constData(), &second) == 0
        && S_ISREG(first.st_mode) && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace

JobStore::FolderSweep JobStore::sweepResultFolders(const JobList *jobs, const QStringList &roots)
{
    FolderSweep sweep;
    QHash<QUuid, const Job *> byID;
    const auto remove = [&sweep](const QString &path) {
        if (QFile::remove(path))
            sweep.removed << path;
    };
    const auto settle = [&](const QString &file) {
        QUuid id;
        const std::optional<QString> name = stagedName(QFileInfo(file).fileName(), &id);
        const QString target = QFileInfo(file).path() + u'/' + *name;
        bool saved = true;  // unknown without a job file read whole: counts as saved
        if (jobs) {
            if (byID.isEmpty())
                for (const Job &job : *jobs)
                    byID.insert(job.id, &job);
            const Job *job = byID.value(id);
            saved = job && job->state.kind == Job::State::Case::finished && job->fileURL
                && QFileInfo(job->fileURL->toLocalFile()).fileName() == *name;
        }
        if (!saved) {
            // Made for a job the job file does not hold as finished (the run
            // ended before its save, or the job failed): the result goes
            // only when it is this very file.
            if (sameFile(file, target))
                remove(target);
            remove(file);
            return;
        }
        if (exists(target)) {
            QFile::remove(file);  // the mark of a result that is in place
            return;
        }
        if (::renameat2(AT_FDCWD, QFile::encodeName(file).constData(), AT_FDCWD, QFile::encodeName(target).constData(),
                        RENAME_NOREPLACE)
            == 0)
            sweep.placed << target;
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
    // The results written down lose the store's mark.
    for (auto it = m_staged.begin(); it != m_staged.end();) {
        if (written(it->save)) {
            QFile::remove(it->mark);
            it = m_staged.erase(it);
        } else {
            ++it;
        }
    }
    QStringList removals;
    m_removeWhenSaved.removeIf([&](const QPair<QString, quint64> &removal) {
        if (!written(removal.second))
            return false;
        removals << removal.first;
        return true;
    });
    for (const QString &path : std::as_const(removals))
        removeEntry(path);
    m_unsavedEnds.removeIf([&](const QHash<QUuid, quint64>::iterator &it) { return written(it.value()); });
}
