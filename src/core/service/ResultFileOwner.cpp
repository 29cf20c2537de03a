// Result files from the engine's first byte to their removal: names, marks,
// placement, a version's replacement, removals after saves, and the start's
// settle. The rule and its reasons: docs/decisions/core-service.md, "The job
// file is the authority over result files".
#include "core/service/ResultFileOwner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString markStart = QStringLiteral(".tessro-");
constexpr qsizetype uuidLength = 36;

QByteArray native(const QString &path) { return QFile::encodeName(path); }

bool exists(const QString &path)
{
    struct stat info {};
    return ::lstat(native(path).constData(), &info) == 0;
}

// Whether two paths are names of one regular file (never through a link).
bool sameFile(const QString &a, const QString &b)
{
    struct stat first {};
    struct stat second {};
    return ::lstat(native(a).constData(), &first) == 0 && ::lstat(native(b).constData(), &second) == 0
        && S_ISREG(first.st_mode) && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// How many names the file at `path` has (0 when it is not there).
nlink_t linkCount(const QString &path)
{
    struct stat info {};
    return ::lstat(native(path).constData(), &info) == 0 ? info.st_nlink : 0;
}

// Renames `from` to `to` only while nothing is at `to`. Where the file system
// has no such rename (FUSE file systems refuse the flag), a look first: one
// Tessro writes these folders, and the names it takes are its own.
bool renameNoReplace(const QString &from, const QString &to)
{
    if (::renameat2(AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    if (exists(to))
        return false;
    return std::rename(native(from).constData(), native(to).constData()) == 0;
}

// A path as a key that holds when the data folder moved (a new home, a
// restored backup): its last four components, role folder, order, version
// and file. A key that two paths share only keeps more.
QString tailKey(const QString &path)
{
    const QStringList parts = QDir::cleanPath(path).split(u'/', Qt::SkipEmptyParts);
    return parts.mid(std::max<qsizetype>(0, parts.size() - 4)).join(u'/');
}

QString parentOf(const QString &path) { return QDir::cleanPath(QFileInfo(path).absolutePath()); }

// The paths a job names: its result and its references.
QStringList namedBy(const Job &job)
{
    QStringList paths;
    if (job.fileURL && job.fileURL->isLocalFile())
        paths << job.fileURL->toLocalFile();
    if (job.references)
        paths << *job.references;
    return paths;
}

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

// The marks directly in `folder` (links among them: a link is no result of ours to follow).
QStringList marksIn(const QString &folder)
{
    QStringList found;
    const QStringList names = QDir(folder).entryList({markStart + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        if (ResultFileOwner::markedName(name))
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

} // namespace

QString ResultFileOwner::markPrefix(const QUuid &job)
{
    return markStart + job.toString(QUuid::WithoutBraces).toUpper() + u'-';
}

QString ResultFileOwner::markOf(const QString &path, const QUuid &job)
{
    const QFileInfo info(path);
    return info.path() + u'/' + markPrefix(job) + info.fileName();
}

std::optional<QString> ResultFileOwner::markedName(const QString &fileName, QUuid *job)
{
    const qsizetype nameAt = markStart.size() + uuidLength + 1;
    if (!fileName.startsWith(markStart) || fileName.size() <= nameAt || fileName.at(nameAt - 1) != u'-')
        return std::nullopt;
    const QUuid id = QUuid::fromString(QStringView(fileName).mid(markStart.size(), uuidLength));
    if (id.isNull() || (job && !job->isNull() && id != *job))
        return std::nullopt;
    if (job)
        *job = id;
    return fileName.mid(nameAt);
}

QString ResultFileOwner::freePath(const QString &path)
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

ResultFileOwner::Pending ResultFileOwner::place(const QString &mark, const QString &target)
{
    QUuid job;
    if (!markedName(QFileInfo(mark).fileName(), &job))
        return {job, mark, mark, false, 0};
    QString current = mark;
    // Never over a file that is there: one that comes between the look and
    // the link makes the link fail, and the next free name is taken.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString to = freePath(target);
        // The mark names the result name it stands for.
        const QString wanted = markOf(to, job);
        if (wanted != current && renameNoReplace(current, wanted))
            current = wanted;
        if (::link(native(current).constData(), native(to).constData()) == 0)
            return {job, current, to, false, 0};
        if (errno == EEXIST)
            continue;
        // No second name here: the result keeps its mark alone and takes
        // its name once the job file names it.
        break;
    }
    return {job, current, QFileInfo(current).path() + u'/' + *markedName(QFileInfo(current).fileName()), true, 0};
}

ResultFileOwner::Placed ResultFileOwner::finish(const QUuid &job, const QString &produced)
{
    QUuid own = job;
    if (!markedName(QFileInfo(produced).fileName(), &own))
        return {produced, produced};
    const Pending placed = place(produced, QFileInfo(produced).path() + u'/' + *markedName(QFileInfo(produced).fileName()));
    m_pending.append(placed);
    return {placed.target, placed.rename ? placed.mark : placed.target};
}

void ResultFileOwner::discard(const QUuid &job, const QString &folder)
{
    m_pending.removeIf([&job](const Pending &pending) { return pending.job == job; });
    const QString prefix = markPrefix(job);
    const QStringList names = QDir(folder).entryList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        QFile::remove(folder + u'/' + name);
}

QStringList ResultFileOwner::forget(const QUuid &job)
{
    QStringList marks;
    m_pending.removeIf([&](const Pending &pending) {
        if (pending.job != job)
            return false;
        marks << pending.mark;
        return true;
    });
    return marks;
}

QString ResultFileOwner::readablePath(const QUuid &job, const QString &path) const
{
    for (const Pending &pending : m_pending)
        if (pending.job == job && pending.rename && pending.target == path)
            return pending.mark;
    return path;
}

QString ResultFileOwner::moveIn(const QUuid &job, const QString &path, const QString &target)
{
    const QString mark = markOf(freePath(target), job);
    if (!renameNoReplace(path, mark))
        return path;
    m_pending.append(place(mark, target));
    return m_pending.last().target;
}

ResultFileOwner::Moved ResultFileOwner::replace(const Job &old, const Job &now, const QString &oldFolder,
                                        const QString &newFolder, qint64 version)
{
    Moved moved{now.fileURL ? std::optional<QString>(now.fileURL->toLocalFile()) : std::nullopt, now.references};
    const QString into = QDir::cleanPath(oldFolder);
    const QString from = QDir::cleanPath(newFolder);
    // The old version's files step aside under its marks: the job file on
    // disk still names them, and a start before the next save puts them back.
    for (const QString &path : namedBy(old)) {
        if (parentOf(path) != into || !QFileInfo(path).isFile())
            continue;
        const QString mark = markOf(path, old.id);
        if (renameNoReplace(path, mark))
            m_removals.append({mark, 0});
    }
    // The new result and references move in under the old version's names,
    // each beside the new job's mark: a start before the save takes them for
    // what they are, a version that was never saved.
    if (moved.file && parentOf(*moved.file) == from) {
        const QString suffix = QFileInfo(*moved.file).suffix();
        const QString target = into + QStringLiteral("/Version ") + QString::number(version)
            + (suffix.isEmpty() ? QString() : u'.' + suffix);
        QString bytes = *moved.file;
        for (qsizetype i = 0; i < m_pending.size(); ++i) {
            const Pending pending = m_pending.at(i);
            if (pending.job != now.id || pending.target != *moved.file)
                continue;
            // Its name in the new version's folder was a second name only.
            if (!pending.rename && sameFile(pending.mark, pending.target))
                QFile::remove(pending.target);
            bytes = pending.mark;
            m_pending.removeAt(i);
            break;
        }
        moved.file = moveIn(now.id, bytes, target);
    }
    if (moved.references) {
        for (QString &reference : *moved.references) {
            if (parentOf(reference) == from && QFileInfo(reference).isFile())
                reference = moveIn(now.id, reference, into + u'/' + QFileInfo(reference).fileName());
        }
    }
    // The new version's own folder goes when nothing else is in it.
    if (from != into)
        QDir().rmdir(from);
    return moved;
}

void ResultFileOwner::removeWhenSaved(const QStringList &paths)
{
    for (const QString &path : paths)
        m_removals.append({path, 0});
}

void ResultFileOwner::stamp(quint64 generation)
{
    for (Pending &pending : m_pending)
        if (!pending.save)
            pending.save = generation;
    for (auto &removal : m_removals)
        if (!removal.second)
            removal.second = generation;
}

QList<ResultFileOwner::Renamed> ResultFileOwner::settleWritten(quint64 generation,
                                                       const std::function<bool(const QString &)> &named)
{
    const auto written = [generation](quint64 save) { return save && save <= generation; };
    QList<Renamed> renamed;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (!written(it->save)) {
            ++it;
            continue;
        }
        if (!it->rename) {
            // The result has its name: the mark was a second name only. A
            // name gone meanwhile is given back from the mark.
            if (sameFile(it->mark, it->target))
                QFile::remove(it->mark);
            else if (!exists(it->target))
                renameNoReplace(it->mark, it->target);
        } else if (!renameNoReplace(it->mark, it->target)) {
            if (!exists(it->mark) || !exists(it->target)) {
                // Not now (the disk refused): tried again after the next save.
                it->save = 0;
                ++it;
                continue;
            }
            // A file came under its name meanwhile: the next free one, which
            // the store names in the next save.
            const QString other = freePath(it->target);
            if (renameNoReplace(it->mark, other))
                renamed.append({it->job, it->target, other});
        }
        it = m_pending.erase(it);
    }
    QStringList due;
    m_removals.removeIf([&](const QPair<QString, quint64> &removal) {
        if (!written(removal.second))
            return false;
        due << removal.first;
        return true;
    });
    for (const QString &path : std::as_const(due))
        if (!named(path))
            removeEntry(path);
    return renamed;
}

bool ResultFileOwner::removeEntry(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

ResultFileOwner::Sweep ResultFileOwner::settleAtStart(const JobList *jobs, const QStringList &roots, const SweepLog &log)
{
    Sweep sweep;
    const auto tell = [&log](const QString &event) {
        if (log)
            log(event);
    };
    // Every path a job of the job file names, and each job's own.
    QSet<QString> named;
    QHash<QUuid, QSet<QString>> own;
    if (jobs) {
        for (const Job &job : *jobs) {
            for (const QString &path : namedBy(job)) {
                named.insert(tailKey(path));
                own[job.id].insert(tailKey(path));
            }
        }
    }

    // Every mark first, with the folders that held one.
    QStringList marks;
    QStringList versionFolders;
    for (const QString &root : roots) {
        const QString base = QFileInfo(root).canonicalFilePath();
        if (base.isEmpty())
            continue;
        for (const QString &roleFolder : subfolders(base)) {
            marks << marksIn(roleFolder);
            for (const QString &order : subfolders(roleFolder)) {
                const std::optional<qint64> number = orderNumber(QFileInfo(order).fileName());
                if (!number)
                    continue;
                sweep.highestOrder = std::max(sweep.highestOrder, *number);
                for (const QString &version : subfolders(order)) {
                    if (!isVersionFolder(QFileInfo(version).fileName()))
                        continue;
                    const QStringList found = marksIn(version);
                    if (!found.isEmpty())
                        versionFolders << version;
                    marks << found;
                }
            }
        }
    }

    const auto targetOf = [](const QString &mark) {
        return QFileInfo(mark).path() + u'/' + *markedName(QFileInfo(mark).fileName());
    };
    const auto put = [&](const QString &mark, const QString &target, bool over) {
        const bool done = over ? std::rename(native(mark).constData(), native(target).constData()) == 0
                               : renameNoReplace(mark, target);
        if (done) {
            tell(QStringLiteral("Ergebnisdatei an ihren Platz gelegt: ") + target);
            sweep.placed << target;
        }
    };
    const auto remove = [&](const QString &path) {
        tell(QStringLiteral("Unfertige Ergebnisdatei entfernt: ") + path);
        if (QFile::remove(path))
            sweep.removed << path;
    };

    if (!jobs) {
        // Nothing can be told to be unsaved: a mark beside its very file
        // goes, one whose name is free takes it, anything else stays.
        for (const QString &mark : std::as_const(marks)) {
            const QString target = targetOf(mark);
            if (sameFile(mark, target))
                QFile::remove(mark);
            else if (!exists(target))
                put(mark, target, false);
        }
    } else {
        // Marks of jobs the job file holds under that name, and the others.
        QStringList saved;
        QStringList leftovers;
        QSet<QPair<dev_t, ino_t>> leftoverFiles;
        for (const QString &mark : std::as_const(marks)) {
            QUuid id;
            markedName(QFileInfo(mark).fileName(), &id);
            if (named.contains(tailKey(mark)))
                continue;  // a job names the mark itself: it is that job's file
            if (own.value(id).contains(tailKey(targetOf(mark)))) {
                saved << mark;
            } else {
                leftovers << mark;
                struct stat info {};
                if (::lstat(native(mark).constData(), &info) == 0)
                    leftoverFiles.insert({info.st_dev, info.st_ino});
            }
        }
        // A saved job's mark holds its result: under its name when the name
        // is free, and over a file there that only a leftover made (a new
        // version that moved in before the save that would name it).
        for (const QString &mark : std::as_const(saved)) {
            const QString target = targetOf(mark);
            struct stat info {};
            if (::lstat(native(target).constData(), &info) != 0)
                put(mark, target, false);
            else if (sameFile(mark, target))
                QFile::remove(mark);
            else if (S_ISREG(info.st_mode) && leftoverFiles.contains({info.st_dev, info.st_ino}))
                put(mark, target, true);
        }
        // A leftover goes; its result name with it only when that is the
        // very file and no job names it.
        for (const QString &mark : std::as_const(leftovers)) {
            const QString target = targetOf(mark);
            if (sameFile(mark, target) && !named.contains(tailKey(target)))
                remove(target);
            if (linkCount(mark) > 1)
                QFile::remove(mark);  // another name keeps the file: no result goes
            else
                remove(mark);
        }
    }
    // A folder made only for a result that never came goes (rmdir takes only
    // an empty one); its number stays used.
    for (const QString &version : std::as_const(versionFolders))
        if (QDir().rmdir(version))
            QDir().rmdir(QFileInfo(version).path());
    return sweep;
}
