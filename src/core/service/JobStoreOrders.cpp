// Order numbers, order and version folders, reference copies, removal of
// ended jobs with their files, and the move of result files of the older
// flat layout.
#include "core/service/JobStore.h"

#include "core/config/Role.h"
#include "core/config/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>

#include <cstdio>

namespace {

const QRegularExpression &orderFolderPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} Auftrag \\d{4,}$"));
    return pattern;
}

// An order folder name as stored may be used as one path component only.
bool isSingleComponent(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(u'/') && !name.contains(QChar(0));
}

// The file extension a result may carry: a few lower-case letters and digits.
const QRegularExpression &extensionPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9]{1,8}$"));
    return pattern;
}

// The folder under which each kind keeps its role folders.
QString kindRoot(Job::Kind kind)
{
    switch (kind) {
    case Job::Kind::speech:
        return Settings::audioFolder() + QStringLiteral("/Speech");
    case Job::Kind::music:
        return Settings::audioFolder() + QStringLiteral("/Music");
    case Job::Kind::image:
        break;
    }
    return Settings::imageFolder();
}

QString versionName(qint64 version) { return QStringLiteral("Version ") + QString::number(version); }

// The canonical form of a path whose last component may not exist yet.
QString canonicalEntry(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (parent.isEmpty())
        return {};
    return parent + u'/' + name;
}

} // namespace

QString JobStore::outputFolder(Job::Kind kind, const std::optional<QString> &role)
{
    return kindRoot(kind) + u'/' + Role::folderName(role.value_or(QString()));
}

qint64 JobStore::takeOrderNumber(const QDateTime &date, const QString &parent)
{
    loadBeforeChange();
    qint64 n = std::max(m_nextOrderNumber, Settings::storedNextOrderNumber());
    // A folder put there by hand (or kept from before a reset) is never written into.
    while (QFileInfo::exists(parent + u'/' + orderFolderName(date, n)))
        ++n;
    m_nextOrderNumber = n + 1;
    writeOrderNumberSoon();
    return n;
}

void JobStore::writeOrderNumberSoon()
{
    // A burst of orders writes the settings file once, on the next turn.
    if (m_orderNumberWritePending)
        return;
    m_orderNumberWritePending = true;
    QMetaObject::invokeMethod(this, [this] {
        m_orderNumberWritePending = false;
        if (Settings::storedNextOrderNumber() < m_nextOrderNumber)
            Settings::setNextOrderNumber(m_nextOrderNumber);
    }, Qt::QueuedConnection);
}

QString JobStore::orderFolderName(const QDateTime &date, qint64 number)
{
    return date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" Auftrag ")
        + QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0'));
}

std::optional<QString> JobStore::versionFolder(const Job &job)
{
    if (!job.orderFolder || !isSingleComponent(*job.orderFolder))
        return std::nullopt;
    return outputFolder(job.effectiveKind(), job.role) + u'/' + *job.orderFolder + u'/'
        + versionName(job.version.value_or(1));
}

std::optional<QString> JobStore::fileExtension(const Job &job)
{
    if (!job.format)
        return QStringLiteral("png");
    const QString lower = job.format->toLower();
    if (!extensionPattern().match(lower).hasMatch())
        return std::nullopt;
    return lower;
}

bool JobStore::isInsideResultFolders(const QString &path)
{
    const QString entry = canonicalEntry(path);
    if (entry.isEmpty())
        return false;
    for (const QString &base : {Settings::imageFolder(), Settings::audioFolder()}) {
        const QString root = QFileInfo(base).canonicalFilePath();
        if (!root.isEmpty() && entry.startsWith(root + u'/'))
            return true;
    }
    return false;
}

QStringList JobStore::orderRoots()
{
    return {kindRoot(Job::Kind::image), kindRoot(Job::Kind::speech), kindRoot(Job::Kind::music)};
}

QUuid JobStore::enqueue(Job job, const VersionOrigin &origin, const std::optional<QUuid> &ticket)
{
    loadBeforeChange();
    Job j = std::move(job);
    if (origin.family)
        j.family = origin.family;
    j.basedOn = origin.basedOn;
    j.wish = origin.wish;
    j.replaces = origin.replaces;
    j.regenerated = origin.regenerated ? std::optional<bool>(true) : std::nullopt;

    const QUuid key = j.orderID();
    const QList<Job> family = familyJobs(key);
    qint64 highest = 0;
    for (const Job &version : family)
        highest = std::max(highest, version.version.value_or(1));
    j.version = family.isEmpty() ? 1 : highest + 1;

    // Voice samples belong to no order.
    if (j.client != QStringLiteral("Hörprobe")) {
        if (!origin.family) {
            const qint64 n = takeOrderNumber(j.receivedAt, outputFolder(j.effectiveKind(), j.role));
            j.orderNumber = n;
            j.orderFolder = orderFolderName(j.receivedAt, n);
        } else {
            for (const Job &version : family) {
                if (version.orderFolder) {
                    j.orderNumber = version.orderNumber;
                    j.orderFolder = version.orderFolder;
                    break;
                }
            }
        }
    }

    if (j.references && !j.references->isEmpty()) {
        const std::optional<QString> own = versionFolder(j);
        const QString target = own ? *own : outputFolder(Job::Kind::image, j.role) + QStringLiteral("/Vorlagen");
        j.references = copyReferences(*j.references, target, !own);
    }

    ++m_nextNumber;
    const QUuid id = j.id;
    jobList().append(std::move(j));
    noteJobChange(jobList().last());
    Q_EMIT jobsChanged();

    if (ticket)
        fileUnderTicket(*ticket, id);

    if (m_idleTask)
        m_idleTask->cancel();
    if (m_audioIdleTask)
        m_audioIdleTask->cancel();
    processQueue();
    return id;
}

QStringList JobStore::copyReferences(const QStringList &paths, const QString &folder, bool shared)
{
    QDir().mkpath(folder);
    QStringList copied;
    copied.reserve(paths.size());
    for (int i = 0; i < paths.size(); ++i)
        copied.append(copyReference(i, paths.at(i), folder, shared));
    return copied;
}

QString JobStore::copyReference(int index, const QString &path, const QString &folder, bool shared)
{
    const QFileInfo source(path);
    const QString targetFolder = QFileInfo(folder).canonicalFilePath();
    // Already there: also when the path reaches the folder through a link.
    const QString sourceFolder = QFileInfo(source.absolutePath()).canonicalFilePath();
    if (QDir::cleanPath(source.absolutePath()) == QDir::cleanPath(QFileInfo(folder).absoluteFilePath())
        || (!sourceFolder.isEmpty() && sourceFolder == targetFolder))
        return path;
    // Only the content of a regular file is copied (no folders, devices or pipes).
    const QString real = source.canonicalFilePath();
    if (real.isEmpty() || !QFileInfo(real).isFile() || targetFolder.isEmpty())
        return path;

    QString extension = source.suffix().toLower();
    if (extension.isEmpty())
        extension = QStringLiteral("png");
    const QString stem = QStringLiteral("Vorlage ") + QString::number(index + 1);
    QString target = targetFolder + u'/' + stem + u'.' + extension;
    // In the shared folder of jobs without an order another job's copy stays.
    for (int n = 2; shared && QFileInfo::exists(target); ++n)
        target = targetFolder + u'/' + stem + QStringLiteral(" (%1).").arg(n) + extension;

    // Copied under a temporary name, then renamed into place: the source is
    // never removed or opened for writing, even when it is the target itself.
    const QString temporary = targetFolder + QStringLiteral("/.Vorlage-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part");
    if (!QFile::copy(real, temporary)) {
        QFile::remove(temporary);
        return path;
    }
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temporary);
        return path;
    }
    return target;
}

QStringList JobStore::removalsFor(const QList<Job> &leaving) const
{
    QStringList paths;
    // Paths come from the job file: only what lies inside the result folders goes.
    for (const Job &job : leaving) {
        if (!job.fileURL)
            continue;
        const QString file = job.fileURL->toLocalFile();
        if (!file.isEmpty() && isInsideResultFolders(file) && !QFileInfo(file).isDir())
            paths << file;
    }
    for (const Job &job : leaving) {
        const std::optional<QString> folder = versionFolder(job);
        if (folder && QFileInfo(*folder).fileName() == versionName(job.version.value_or(1))
            && isInsideResultFolders(*folder))
            paths << *folder;
    }
    for (const Job &job : leaving) {
        if (!job.orderFolder || !isSingleComponent(*job.orderFolder)
            || !orderFolderPattern().match(*job.orderFolder).hasMatch())
            continue;
        // The folder goes once no job is left in it (versions of another role
        // or kind live in other folders).
        const QString folder = outputFolder(job.effectiveKind(), job.role) + u'/' + *job.orderFolder;
        const bool othersLeft = std::any_of(jobList().cbegin(), jobList().cend(), [&folder](const Job &other) {
            return other.orderFolder && outputFolder(other.effectiveKind(), other.role) + u'/' + *other.orderFolder == folder;
        });
        if (!othersLeft && isInsideResultFolders(folder) && !paths.contains(folder))
            paths << folder;
    }
    return paths;
}

void JobStore::dropJobs(const QSet<QUuid> &ids, bool removeFilesNow, bool save)
{
    QList<Job> collected;
    for (const Job &job : std::as_const(jobList())) {
        if (ids.contains(job.id) && job.state.isEnded())
            collected.append(job);
    }
    if (collected.isEmpty())
        return;
    jobList().removeIf([&ids](const Job &job) { return ids.contains(job.id) && job.state.isEnded(); });
    QStringList paths = removalsFor(collected);
    // The store's mark of a result not yet written down goes with it.
    for (const Job &job : std::as_const(collected))
        paths = m_results.forget(job.id) + paths;
    if (removeFilesNow) {
        for (const QString &path : std::as_const(paths))
            ResultFileOwner::removeEntry(path);
    } else {
        // The job file on disk names them until the save without them is written.
        m_results.removeWhenSaved(paths);
    }
    refreshLastImage();
    Q_EMIT jobsChanged();
    if (save)
        saveJobs();
}

void JobStore::removeJobs(const QSet<QUuid> &ids) { dropJobs(ids, false); }

void JobStore::discardRefused(const QList<QUuid> &ids)
{
    QSet<QUuid> ended;
    for (const QUuid &id : ids) {
        cancelJob(id);  // a queued one ends here
        const std::optional<Job> job = findJob(id);
        if (!job)
            continue;
        if (job->state.isEnded())
            ended.insert(id);
        else
            m_discardWhenEnded.insert(id);
    }
    // With no write under way, no job file to come holds them: their files
    // go at once. Else once a write without them succeeded.
    dropJobs(ended, m_savesDone >= m_savesAsked);
}

void JobStore::refreshLastImage()
{
    for (auto it = jobList().crbegin(); it != jobList().crend(); ++it) {
        if (it->state.kind != Job::State::Case::finished || it->effectiveKind() != Job::Kind::image)
            continue;
        QImage image;
        if (it->fileURL) {
            QImageReader reader(m_results.readablePath(it->id, it->fileURL->toLocalFile()));
            image = reader.read();
        }
        setLastImage(image);
        return;
    }
    setLastImage(QImage());
}

void JobStore::removeEndedJobs()
{
    QSet<QUuid> ended;
    for (const Job &job : std::as_const(jobList())) {
        if (job.state.isEnded())
            ended.insert(job.id);
    }
    removeJobs(ended);
}

bool JobStore::relocateResultFiles()
{
    bool moved = false;
    for (qsizetype i = 0; i < jobList().size(); ++i) {
        // Read without detaching the list: only a job whose file moves is written.
        if (!jobList().at(i).fileURL)
            continue;
        const QString file = jobList().at(i).fileURL->toLocalFile();
        const QFileInfo info(file);
        if (file.isEmpty() || !info.exists())
            continue;
        const Job::Kind kind = jobList().at(i).effectiveKind();
        const QString folder = outputFolder(kind, jobList().at(i).role);
        const QString target = folder + u'/' + info.fileName();
        if (QDir::cleanPath(target) == QDir::cleanPath(info.absoluteFilePath()))
            continue;
        // Only a file lying directly in the image or audio folder itself moves.
        const QString base = kind == Job::Kind::image ? Settings::imageFolder() : Settings::audioFolder();
        const QString baseReal = QFileInfo(base).canonicalFilePath();
        if (baseReal.isEmpty() || QFileInfo(info.absolutePath()).canonicalFilePath() != baseReal || !info.isFile())
            continue;
        if (!QDir().mkpath(folder))
            continue;
        if (!QFile::rename(file, target))  // never over an existing file
            continue;
        jobList().edit(i).fileURL = QUrl::fromLocalFile(target);
        moved = true;
    }
    return moved;
}
