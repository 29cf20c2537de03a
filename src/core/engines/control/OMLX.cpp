/*
 * Talks to oMLX servers and downloads model repositories for them. `reload` logs in to the admin
 * API and asks for a reload within a private network session; `restart` tries it first and falls
 * back to the oMLX tool. `downloadModel` lists a repository's files, counts what the partial
 * folder already holds, and runs three lanes that share one Transfers record and one progress
 * tracker. It then moves the finished folder into place and removes the partial folders it
 * emptied. The first lane that fails cancels the others through the shared inner token.
 */
#include "core/engines/control/OMLX.h"

#include "core/engines/control/DownloadTracker.h"
#include "core/engines/control/EngineControl.h"
#include "core/engines/control/ModelHub.h"
#include "core/installs/OMLXInstall.h"
#include "core/installs/TextEngineInstall.h"
#include "core/net/Downloader.h"
#include "core/net/Network.h"
#include "core/platform/CancelToken.h"
#include "core/platform/SetupTools.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>
#include <QUuid>

using json = nlohmann::ordered_json;
using SetupTools::SetupError;

namespace OMLX {

namespace {

// The transfers of one model: three lanes take the pending files in list order.
struct Transfers {
    QString repo;
    // The folder the files arrive in, <folder>/.tessro-partial/<repo>.
    QString partial;
    // Each lane takes from the front between its awaits, so no file is taken twice.
    QList<ModelHub::File> pending;
    // Points to the tracker in downloadModel's frame; downloadModel awaits all lanes before that
    // frame ends.
    DownloadTracker *tracker = nullptr;
    // The inner token, apart from the caller's, so a failure stops the lanes without cancelling
    // the caller's token.
    std::shared_ptr<CancelToken> token;  // cancelled by the first failure too
    std::exception_ptr firstError;
};

QCoro::Task<void> lane(std::shared_ptr<Transfers> transfers)
{
    // A lane stops after an error in any lane, on cancellation, or when no file is left.
    while (!transfers->firstError && !transfers->token->isCancelled() && !transfers->pending.isEmpty()) {
        const ModelHub::File file = transfers->pending.takeFirst();
        try {
            const QString destination = transfers->partial + u'/' + file.name;
            // Names such as "weights/w.bin" need their subfolders made first.
            if (!QDir().mkpath(QFileInfo(destination).path()))
                throw SetupError(QStringLiteral("Der Ordner ") + QFileInfo(destination).path()
                                 + QStringLiteral(" lässt sich nicht anlegen."));
            DownloadTracker *tracker = transfers->tracker;
            // The fraction is turned into bytes of this file, under the file's name; a file of
            // unknown size (0) reports 0 bytes.
            Downloader::Progress arriving = [tracker, file](double fraction) {
                tracker->update(file.name, fraction * double(file.size));
            };
            const QUrl source(ModelHub::fileAddress(transfers->repo, file.name));
            co_await Downloader::download(source, destination, std::move(arriving), transfers->token, file.size);
            // A finished file counts at its full listed size.
            tracker->update(file.name, double(file.size));
        } catch (...) {
            // Only the first error is kept; later ones, often the Cancelled errors that its cancel
            // caused, are dropped.
            if (!transfers->firstError) {
                transfers->firstError = std::current_exception();
                transfers->token->cancel();
            }
        }
    }
}

// Removes the folder and each emptied parent up to and with `root`.
void removeEmptied(QString folder, const QString &root)
{
    // Each step removes one folder and moves up to its parent. rmdir fails on the first folder
    // that is not empty, and the loop also ends once the path is above `root`. Example: with root
    // R, R/org goes, then R, then the loop stops.
    while (folder == root || folder.startsWith(root + u'/')) {
        if (!QDir().rmdir(folder))
            return;
        folder = QFileInfo(folder).path();
    }
}

} // namespace

QCoro::Task<bool> reload(QString base, QString key)
{
    const QUrl login(base + QStringLiteral("/admin/api/login"));
    const QUrl reloading(base + QStringLiteral("/admin/api/reload"));
    // Both addresses must pass before anything is sent.
    if (!Network::isWebAddress(login) || !Network::isWebAddress(reloading))
        co_return false;
    // A session of its own: the reload carries the login's cookie, and no
    // other request ever sees it.
    auto network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest first(login);
    first.setTransferTimeout(10000);
    first.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // The login body is {"api_key": key}; its cookie stays in this manager.
    QNetworkReply *reply = network->post(first, QByteArray::fromStdString(json{{"api_key", key.toStdString()}}.dump()));
    co_await reply;
    reply->deleteLater();
    // Any status but 200 ends here without the reload.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        co_return false;
    QNetworkRequest second(reloading);
    // The reload may take longer than the login, so it gets 60 s.
    second.setTransferTimeout(60000);
    reply = network->post(second, QByteArray());
    co_await reply;
    reply->deleteLater();
    // The private manager and its cookie go when the coroutine ends.
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

QString textEngineBase()
{
    // A loopback address on the port of the built-in text engine.
    return QStringLiteral("http://127.0.0.1:") + QString::number(TextEngineInstall::port());
}

QCoro::Task<void> restart(Engine engine, std::shared_ptr<CancelToken> token)
{
    // A null token is replaced, so the checks below always have one.
    if (!token)
        token = CancelToken::make();
    // A reload that succeeds ends here; a missing key or a failed reload falls through to the
    // tool.
    if (const std::optional<QString> key = OMLXInstall::adminAPIKey())
        if (co_await reload(engine.trimmedBaseURL(), *key))
            co_return;
    // Cancellation is checked between the two ways.
    token->check();
    if (const std::optional<QString> tool = EngineControl::omlxTool()) {
        const QStringList toolArguments{QStringLiteral("restart"), QStringLiteral("--timeout"), QStringLiteral("90")};
        // Without the tool, nothing more is done.
        co_await SetupTools::run(token, *tool, toolArguments);
    }
}

QCoro::Task<void> downloadModel(QString repo, QString folder, Report report, std::shared_ptr<CancelToken> token)
{
    if (!token)
        token = CancelToken::make();
    token->check();
    const std::optional<QList<ModelHub::File>> listed = co_await ModelHub::files(repo);
    token->check();
    if (!listed)
        throw SetupError(QStringLiteral("Hugging Face kennt ") + repo + QStringLiteral(" nicht oder antwortet nicht."));

    // Cleaning the path keeps a trailing slash from producing "//" in the paths built below.
    folder = QDir::cleanPath(folder);
    const QString partialRoot = folder + QStringLiteral("/.tessro-partial");
    const QString partial = partialRoot + u'/' + repo;
    const QString finalFolder = folder + u'/' + repo;

    double total = 0;
    double already = 0;
    QList<ModelHub::File> pending;
    for (const ModelHub::File &file : *listed) {
        // Hidden names (leading ".") are neither counted nor fetched.
        if (file.name.startsWith(u'.'))
            continue;
        total += double(file.size);
        const QFileInfo present(partial + u'/' + file.name);
        // Only a file of known size whose partial copy has exactly that size counts as done.
        // Example: files of 100, 200 and 0 bytes with the 100-byte one present give total 300,
        // already 100, and two pending.
        if (file.size > 0 && present.isFile() && present.size() == file.size)
            already += double(file.size);
        else
            pending.append(file);
    }
    DownloadTracker tracker(total, already, std::move(report));
    // A first report goes out before any transfer starts.
    tracker.update(QString(), 0);

    auto transfers = std::make_shared<Transfers>();
    transfers->repo = repo;
    transfers->partial = partial;
    transfers->pending = pending;
    transfers->tracker = &tracker;
    // A token of its own for the lanes, so the first failure can stop them without cancelling the
    // caller's token.
    transfers->token = CancelToken::make();
    // The caller's cancel is passed on to the inner token for as long as this subscription lives.
    const CancelToken::Subscription passesOn = token->onCancel(nullptr, [inner = transfers->token] { inner->cancel(); });
    // All three lanes are made before any is awaited, so they run side by side.
    QCoro::Task<void> lanes[] = {lane(transfers), lane(transfers), lane(transfers)};
    for (QCoro::Task<void> &running : lanes)
        co_await running;
    // A cancel by the caller is reported as such before any lane's error.
    token->check();
    if (transfers->firstError)
        std::rethrow_exception(transfers->firstError);

    // The finished model takes the old one's place as a whole: the old folder
    // goes aside, the new one in, and the old one is deleted; a failed move
    // puts the old one back.
    if (!QDir().mkpath(partial) || !QDir().mkpath(QFileInfo(finalFolder).path()))
        throw SetupError(QStringLiteral("Der Ordner ") + QFileInfo(finalFolder).path()
                         + QStringLiteral(" lässt sich nicht anlegen."));
    // The old folder is set aside under a unique name, ".old-" plus the first 12 characters of a
    // fresh UUID, inside the partial root.
    EngineControl::replaceWith(partial, finalFolder,
                               partialRoot + QStringLiteral("/.old-") + QUuid::createUuid().toString(QUuid::Id128).left(12));
    // Only the emptied folders go: another model may be arriving beside it.
    removeEmptied(QFileInfo(partial).path(), partialRoot);
}

} // namespace OMLX
