/*
 * Helpers for a model hub: its base address, checks on repository ids and file paths, file
 * addresses, and a repository's file list with sizes. `files` asks the hub's model API and checks
 * every listed name before returning any; `modelSize` sums what `files` returns. An environment
 * variable replaces the hub's address.
 */
#include "core/engines/control/ModelHub.h"

#include "core/net/Network.h"
#include "core/platform/JsonForms.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrl>

using json = nlohmann::ordered_json;

namespace ModelHub {

QString site()
{
    const QString base = qEnvironmentVariable("TESSRO_MODEL_HUB");
    // An empty variable counts as unset.
    return base.isEmpty() ? QStringLiteral("https://huggingface.co") : base;
}

QString shortHost() { return QStringLiteral("hf.co"); }

bool isRepositoryID(const QString &id)
{
    // Each part starts with a letter or digit, so an id is never ".", ".." or
    // anything a command line would take for an option.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*/[A-Za-z0-9][A-Za-z0-9._-]*$"));
    // Example: "org/model-7B.Q4" passes, while "org/sub/model" (two slashes) and "-x/y" (leading
    // dash) do not.
    return form.match(id).hasMatch();
}

bool isRelativeName(const QString &name)
{
    if (name.isEmpty())
        return false;
    // Backslashes, control characters below 0x20 and DEL are refused.
    for (const QChar c : name)
        if (c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    // "a//b", "./a", "a/../b" and a trailing slash each give an empty, "." or ".." piece.
    for (const QString &piece : name.split(u'/'))
        if (piece.isEmpty() || piece == u"." || piece == u"..")
            return false;
    return true;
}

QString fileAddress(const QString &repo, const QString &name)
{
    // Example: repo "org/m" and name "weights/w.bin" give <site>/org/m/resolve/main/weights/w.bin.
    return site() + u'/' + repo + QStringLiteral("/resolve/main/") + name;
}

QCoro::Task<std::optional<QList<File>>> files(QString repo)
{
    if (!isRepositoryID(repo))
        co_return std::nullopt;
    // The sizes read below come from "size" entries, which this query asks for.
    const QUrl address(site() + QStringLiteral("/api/models/") + repo + QStringLiteral("?blobs=true"));
    if (!Network::isWebAddress(address))
        co_return std::nullopt;
    QNetworkRequest request(address);
    request.setTransferTimeout(20000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = Network::shared().get(request);
    co_await reply;
    reply->deleteLater();
    // The answer decides, whatever its status: the hub's error answers hold no list.
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_return std::nullopt;
    const json list = JsonForms::parseOrDiscarded(reply->readAll());
    if (!list.is_object() || !list.contains("siblings") || !list["siblings"].is_array())
        co_return std::nullopt;
    QList<File> found;
    for (const json &entry : list["siblings"]) {
        // One non-object entry refuses the whole list; an object without a text name is only
        // skipped.
        if (!entry.is_object())
            co_return std::nullopt;
        const auto name = entry.find("rfilename");
        if (name == entry.end() || !name->is_string())
            continue;
        const QString fileName = QString::fromStdString(name->get<std::string>());
        // Names starting with "." pass unchecked here, and downloadModel skips them. Any other
        // name must be relative, or the whole list is refused.
        if (!fileName.startsWith(u'.') && !isRelativeName(fileName))
            co_return std::nullopt;
        const auto size = entry.find("size");
        // A missing, non-numeric, non-positive or too-large size becomes 0; the bound of 9e18
        // keeps the conversion inside qint64's range.
        const double bytes = size != entry.end() && size->is_number() ? size->get<double>() : 0;
        found.append({fileName, bytes > 0 && bytes < 9e18 ? qint64(bytes) : 0});
    }
    co_return found;
}

QCoro::Task<double> modelSize(QString repo)
{
    const std::optional<QList<File>> listed = co_await files(repo);
    // A listing that cannot be had gives 0, the same as a list of files without sizes.
    double total = 0;
    if (listed)
        for (const File &file : *listed)
            total += double(file.size);
    co_return total;
}

} // namespace ModelHub
