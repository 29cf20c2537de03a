// The built-in text engine's models: download from the model hub and trash.
#include "core/net/Network.h"
#include "core/platform/JsonForms.h"
#include "core/engines/text/TextWorker.h"
#include "core/platform/DataFolder.h"
#include "core/platform/SetupTools.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using SetupTools::SetupError;

namespace {

// Each model lives in a subfolder named by its repository id, so an id with slashes makes nested
// folders.
QString modelsFolder() { return DataFolder::models() + QStringLiteral("/Text"); }

// An environment variable can redirect the hub; unset or empty falls back to the public hub. The
// file list and every file address are built by appending to this base as it stands.
QString hubBase()
{
    const QString base = qEnvironmentVariable("TESSRO_MODEL_HUB");
    return base.isEmpty() ? QStringLiteral("https://huggingface.co") : base;
}

// Every address built from the hub base and a repository id must pass this check before a request
// goes out: it must parse, name a host and use http or https. The scheme is compared in lowercase,
// so "HTTPS" passes.
bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// A relative path that stays inside its folder: no empty, "." or ".." piece,
// no backslash or control character.
bool isSafeRelativePath(const QString &path)
{
    if (path.isEmpty())
        return false;
    // Backslashes are refused because some platforms treat them as folder separators. Characters
    // below 0x20 and DEL are refused too.
    for (const QChar c : path)
        if (c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    // Splitting on "/" turns leading, trailing or doubled slashes into empty pieces, so "/a", "a/"
    // and "a//b" fail, as do "./a" and "a/../b".
    for (const QString &piece : path.split(QLatin1Char('/')))
        if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String(".."))
            return false;
    return true;
}

// One entry of the hub's file list. A size of 0 means the list gave none: such a file is never
// taken as already complete and adds nothing to the total.
struct HubFile {
    QString name;
    qint64 size = 0;
};

// Sums the progress of all files of one download.
struct Tracker {
    // Sum of the listed sizes of all files, including those kept from an earlier attempt.
    double total = 0;
    // Bytes of files found complete on disk and skipped.
    double already = 0;
    TextWorker::Progress report;
    // Bytes so far per file name. A new value replaces the old one, so repeated progress for one
    // file is never added twice.
    QHash<QString, double> files;

    // Stores the bytes for one file, where an empty name only re-reports, then sums everything
    // again. The fraction is capped at 0.99, so the bar never shows complete while the download is
    // still running. Example: total 200 MB, 50 MB already on disk and 30 MB in flight reports 0.4
    // with both sizes as text. Without a known total it reports bytes only.
    void update(const QString &file, double bytes)
    {
        if (!file.isEmpty())
            files[file] = bytes;
        double done = already;
        for (double value : std::as_const(files))
            done += value;
        if (!report)
            return;
        if (total > 0)
            report(std::min(0.99, done / total),
                   SetupTools::byteSizeText(done) + QStringLiteral(" von ") + SetupTools::byteSizeText(total));
        else
            report(std::nullopt, SetupTools::byteSizeText(done));
    }
};

// Transfers the pending files, at most three at a time. Each arrives under
// "<name>.download" and is moved to its name once complete; the first failure
// aborts the others.
class Batch : public QObject {
    Q_OBJECT
public:
    // The tracker is borrowed, not owned, so the caller must keep it alive until finished.
    Batch(QString repo, QString partial, QList<HubFile> pending, Tracker *tracker)
        : m_repo(std::move(repo)), m_partial(std::move(partial)), m_pending(std::move(pending)), m_tracker(tracker)
    {
    }

    // If nothing was started, because nothing was pending or the first file failed at once, no
    // reply will ever end the batch, so finished is sent from here. It is queued rather than
    // emitted directly, so a caller that awaits the signal after start returns still receives it.
    void start()
    {
        startMore();
        if (m_active == 0)
            QMetaObject::invokeMethod(this, &Batch::finished, Qt::QueuedConnection);
    }
    QString error() const { return m_error; }

signals:
    void finished();

private:
    // Runs at start and again whenever a transfer ends. Nothing new starts after a failure,
    // because fail empties the queue and sets m_error.
    void startMore()
    {
        while (m_active < 3 && !m_pending.isEmpty() && m_error.isEmpty())
            begin(m_pending.takeFirst());
    }

    void begin(const HubFile &file)
    {
        // A nested file name gets its subfolders inside the partial folder before the file is
        // opened.
        const QString destination = m_partial + QLatin1Char('/') + file.name;
        if (!QDir().mkpath(QFileInfo(destination).path())) {
            fail(QStringLiteral("Der Ordner %1 lässt sich nicht anlegen.").arg(QFileInfo(destination).path()));
            return;
        }
        const QUrl source(hubBase() + QLatin1Char('/') + m_repo + QStringLiteral("/resolve/main/") + file.name);
        if (!isWebAddress(source)) {
            fail(QStringLiteral("%1 lässt sich nicht laden.").arg(file.name));
            return;
        }
        // The file is parented to the batch, so it goes with the batch even if its finished
        // handler never runs.
        auto *out = new QFile(destination + QStringLiteral(".download"), this);
        if (!out->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            fail(QStringLiteral("%1: %2").arg(out->fileName(), out->errorString()));
            delete out;
            return;
        }
        QNetworkRequest request(source);
        // A transfer that sees no data for 60 s fails instead of holding up the batch.
        request.setTransferTimeout(60000);
        // Redirects are followed, except one from https to http.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply *reply = Network::shared().get(request);
        reply->setParent(this);  // a download that goes ends its transfers
        // m_replies lets fail abort running transfers. m_active counts transfers whose finished
        // handler has not run yet.
        m_replies.append(reply);
        ++m_active;
        const QString name = file.name;
        const qint64 size = file.size;
        // Data is written as it arrives, so large files are not held in memory. A short write
        // fails the whole batch.
        connect(reply, &QNetworkReply::readyRead, this, [this, reply, out, name] {
            const QByteArray data = reply->readAll();
            if (out->write(data) != data.size())
                fail(QStringLiteral("%1: %2").arg(out->fileName(), out->errorString()));
        });
        // The reply's expected length is scaled to the listed size. Example: half of a 4 GB listed
        // file adds 2 GB, whatever length the reply announces. After a failure, progress is
        // ignored.
        connect(reply, &QNetworkReply::downloadProgress, this, [this, name, size](qint64 received, qint64 expected) {
            if (expected > 0 && m_error.isEmpty())
                m_tracker->update(name, double(received) / double(expected) * double(size));
        });
        // Runs on success, error and abort alike. It always closes the file, removes a leftover
        // ".download" file and decrements m_active. The final readAll takes bytes that arrived
        // after the last readyRead.
        connect(reply, &QNetworkReply::finished, this, [this, reply, out, name, size, destination] {
            m_replies.removeOne(reply);
            reply->deleteLater();
            out->write(reply->readAll());
            const bool flushed = out->flush();
            out->close();
            // Once the batch has failed, this transfer's outcome is not checked; only the cleanup
            // below runs.
            if (m_error.isEmpty()) {
                if (reply->error() != QNetworkReply::NoError) {
                    fail(QStringLiteral("%1: %2").arg(name, reply->errorString()));
                } else if (!flushed) {
                    fail(QStringLiteral("%1: %2").arg(out->fileName(), out->errorString()));
                } else {
                    // QFile::rename does not overwrite, so a stale copy under the final name is
                    // removed first.
                    QFile::remove(destination);
                    if (!QFile::rename(out->fileName(), destination))
                        fail(QStringLiteral("%1 lässt sich nicht nach %2 bewegen.").arg(out->fileName(), destination));
                    else
                        m_tracker->update(name, double(size));
                }
            }
            // After a successful rename, no ".download" file is left here; one remains only when
            // the transfer failed.
            if (QFile::exists(out->fileName()))
                QFile::remove(out->fileName());
            out->deleteLater();
            --m_active;
            startMore();
            if (m_active == 0)  // an abort can end a transfer while the batch starts
                QMetaObject::invokeMethod(this, &Batch::finished, Qt::QueuedConnection);
        });
    }

    // Keeps only the first error. Emptying the queue stops new starts, and each running reply is
    // aborted, after which its own finished handler does the cleanup. The list is first copied
    // into guarded pointers, because an abort can run a finished handler that removes the reply
    // from m_replies during the loop.
    void fail(const QString &text)
    {
        if (!m_error.isEmpty())
            return;
        m_error = text;
        m_pending.clear();
        for (const QPointer<QNetworkReply> &reply : QList<QPointer<QNetworkReply>>(m_replies.begin(), m_replies.end()))
            if (reply && reply->isRunning())
                reply->abort();
    }

    QString m_repo;
    // The repository's folder under the partial root, where files gather before the final move.
    QString m_partial;
    QList<HubFile> m_pending;
    Tracker *m_tracker;
    QList<QNetworkReply *> m_replies;
    int m_active = 0;
    // Empty means no failure so far; it also serves as the stop flag for new transfers.
    QString m_error;
};

}  // namespace

// Lists the repository's files through the hub API, keeps files already complete in a partial
// folder, downloads the rest, then moves the partial folder over the final one. If this program's
// own engine process is running, it asks that engine to reload. Each failure throws SetupError.
QCoro::Task<void> TextWorker::downloadModel(QString repo, Progress progress)
{
    // Every problem with the listing gives this one message, which names the repository.
    const QString unknown = QStringLiteral("Hugging Face kennt ") + repo + QStringLiteral(" nicht oder antwortet nicht.");
    // The id names the folders the model lands in: it must stay inside them.
    if (!isSafeRelativePath(repo))
        throw SetupError(unknown);
    const QUrl listAddress(hubBase() + QStringLiteral("/api/models/") + repo + QStringLiteral("?blobs=true"));
    if (!isWebAddress(listAddress))
        throw SetupError(unknown);

    QNetworkRequest request(listAddress);
    request.setTransferTimeout(20000);
    QNetworkReply *reply = Network::shared().get(request);
    co_await reply;
    reply->deleteLater();
    // Only a missing HTTP status, meaning no answer at all, is refused here. An error status goes
    // on to the JSON check, and fails there if the body has no siblings array.
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        throw SetupError(unknown);
    const json list = JsonForms::parseOrDiscarded(reply->readAll());
    if (!list.is_object() || !list.contains("siblings") || !list["siblings"].is_array())
        throw SetupError(unknown);
    QList<HubFile> files;
    for (const json &entry : list["siblings"]) {
        if (!entry.is_object())
            throw SetupError(unknown);
        // An entry without a string file name is skipped rather than failing the listing.
        const auto name = entry.find("rfilename");
        if (name == entry.end() || !name->is_string())
            continue;
        const QString fileName = QString::fromStdString(name->get<std::string>());
        // Names starting with a dot are not downloaded.
        if (fileName.startsWith(QLatin1Char('.')))
            continue;
        if (!isSafeRelativePath(fileName))  // would land outside the model's folder
            throw SetupError(unknown);
        const auto size = entry.find("size");
        // A missing or non-numeric size becomes 0, so the file is always fetched again.
        files.append({fileName, size != entry.end() && size->is_number() ? qint64(size->get<double>()) : 0});
    }

    const QString folder = modelsFolder();
    // Files gather under this hidden folder, mirroring the repository path. They stay there after
    // an interrupted download, so the next attempt continues from them.
    const QString partialRoot = folder + QStringLiteral("/.tessro-partial");
    const QString partial = partialRoot + QLatin1Char('/') + repo;
    const QString finalFolder = folder + QLatin1Char('/') + repo;

    auto tracker = std::make_shared<Tracker>();
    tracker->report = std::move(progress);
    QList<HubFile> pending;
    for (const HubFile &file : files) {
        tracker->total += double(file.size);
        const QFileInfo existing(partial + QLatin1Char('/') + file.name);
        // A file counts as done only when its listed size is known and equals the size on disk. A
        // ".download" file never matches here, because complete files exist only under their final
        // name.
        if (file.size > 0 && existing.isFile() && existing.size() == file.size)
            tracker->already += double(file.size);
        else
            pending.append(file);
    }
    // Reports the bytes kept from an earlier attempt before any transfer begins.
    tracker->update(QString(), 0);

    // The batch holds the tracker as a raw pointer; the shared_ptr keeps it alive across the
    // await.
    auto batch = std::make_unique<Batch>(repo, partial, pending, tracker.get());
    batch->start();
    // Resumes when the last transfer has ended, whether all succeeded or the first failure aborted
    // the rest.
    co_await qCoro(batch.get(), &Batch::finished);
    if (!batch->error().isEmpty())
        throw SetupError(batch->error());
    // The batch, its replies and its open files are released before the folders move.
    batch.reset();

    // An existing copy of the model is deleted, so a new download replaces it instead of merging
    // with it.
    if (QFileInfo::exists(finalFolder))
        QDir(finalFolder).removeRecursively();
    // The rename needs the parent of the final folder to exist.
    if (!QDir().mkpath(QFileInfo(finalFolder).path()))
        throw SetupError(QStringLiteral("Der Ordner %1 lässt sich nicht anlegen.").arg(QFileInfo(finalFolder).path()));
    // mkpath covers a repository with nothing to write, where the batch never created the partial
    // folder.
    if (!QDir().mkpath(partial) || !QDir().rename(partial, finalFolder))
        throw SetupError(QStringLiteral("%1 lässt sich nicht nach %2 bewegen.").arg(partial, finalFolder));
    // Only the emptied folders go: other models may be arriving beside it.
    for (QString left = QFileInfo(partial).path(); left.startsWith(partialRoot); left = QFileInfo(left).path())
        if (!QDir().rmdir(left))
            break;

    // The lock guards the shared process pointer while it is read.
    bool running = false;
    {
        QMutexLocker locker(&shared().lock);
        running = shared().m_process && shared().m_process->state() != QProcess::NotRunning;
    }
    // The reload's result is not checked, so the download succeeds either way.
    if (running)
        co_await reloadEngine(QStringLiteral("http://127.0.0.1:%1").arg(TextEngineInstall::port()), TextEngineInstall::apiKey());
}

// Logs in to the engine's admin API with the key, then asks it to reload. Returns true only when
// both answer 200. It returns false rather than throwing, both for an unusable base and for any
// other status.
QCoro::Task<bool> TextWorker::reloadEngine(QString base, QString key)
{
    const QUrl login(base + QStringLiteral("/admin/api/login"));
    const QUrl reload(base + QStringLiteral("/admin/api/reload"));
    if (!isWebAddress(login) || !isWebAddress(reload))
        co_return false;
    // A session of its own, so that the reload carries the login's cookie.
    auto network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest first(login);
    first.setTransferTimeout(10000);
    first.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // The key travels as the JSON body {"api_key": key}.
    QNetworkReply *reply = network->post(first, QByteArray::fromStdString(json{{"api_key", key.toStdString()}}.dump()));
    co_await reply;
    reply->deleteLater();
    // A missing status reads as 0, so it counts as a failed login.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        co_return false;
    QNetworkRequest second(reload);
    second.setTransferTimeout(60000);
    reply = network->post(second, QByteArray());
    co_await reply;
    reply->deleteLater();
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

// Compares name with the last path component of each installed model folder. The first match goes
// to the system trash. Throws when the trash refuses the folder or when no folder matches.
void TextWorker::trashModel(const QString &name)
{
    for (const QString &folder : TextEngineInstall::installedModelFolders()) {
        if (QFileInfo(folder).fileName() != name)
            continue;
        if (!QFile::moveToTrash(folder))
            throw SetupError(QStringLiteral("%1 lässt sich nicht in den Papierkorb legen.").arg(folder));
        return;
    }
    throw SetupError(name + QStringLiteral(" liegt nicht in ") + modelsFolder() + QStringLiteral("."));
}

#include "TextWorkerModels.moc"
