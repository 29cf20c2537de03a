/*
 * Fetches the latest oMLX release from the GitHub API and picks one disk image from it. `latest`
 * builds the address from `apiBase`, sends one GET request and hands the body to `choose`.
 * `choose` checks the JSON's shape, gathers the ".dmg" assets with usable addresses and selects
 * one by the macOS major version. A malformed answer yields nothing, never an error.
 */
#include "core/engines/control/GitHubRelease.h"

#include "core/net/Network.h"
#include "core/platform/JsonForms.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using json = nlohmann::ordered_json;

namespace {

// Where the oMLX project publishes its releases.
constexpr auto releasesPath = "/repos/jundot/omlx/releases/latest";

} // namespace

QString GitHubRelease::apiBase()
{
    const QString injected = qEnvironmentVariable("TESSRO_GITHUB_API");
    // An empty variable counts as unset, so the public API address is used.
    return injected.isEmpty() ? QStringLiteral("https://api.github.com") : injected;
}

std::optional<GitHubRelease> GitHubRelease::choose(const QByteArray &body, int macOSMajor)
{
    const json release = JsonForms::parseOrDiscarded(body);
    if (!release.is_object())
        return std::nullopt;
    const auto tag = release.find("tag_name");
    const auto assets = release.find("assets");
    if (tag == release.end() || !tag->is_string() || assets == release.end() || !assets->is_array())
        return std::nullopt;
    QList<std::pair<QString, QUrl>> candidates;
    for (const json &asset : *assets) {
        // A single non-object entry rejects the whole answer, while an object without a name or
        // link, or one that is not a ".dmg", is only skipped.
        if (!asset.is_object())
            return std::nullopt;  // "assets" must be a list of objects
        const auto name = JsonForms::optString(asset, "name");
        const auto link = JsonForms::optString(asset, "browser_download_url");
        if (!name || !link || !name->endsWith(QLatin1String(".dmg")))
            continue;
        // Strict parsing plus a required scheme drop relative or malformed links.
        const QUrl address(*link, QUrl::StrictMode);
        if (address.isValid() && !address.scheme().isEmpty())
            candidates.append({*name, address});
    }
    if (candidates.isEmpty())
        return std::nullopt;
    // Example: major 15 (or 0) looks for a name with "sequoia", major 26 for one without; when no
    // candidate fits, the first one stays chosen.
    const bool wantSequoia = macOSMajor < 26;
    auto chosen = candidates.first();
    for (const auto &candidate : candidates) {
        if (candidate.first.contains(QLatin1String("sequoia")) == wantSequoia) {
            chosen = candidate;
            break;
        }
    }
    QString version = QString::fromStdString(tag->get<std::string>());
    // Only one leading "v" goes: "v0.3.1" becomes "0.3.1".
    if (version.startsWith(u'v'))
        version.remove(0, 1);
    return GitHubRelease{version, chosen.second};
}

QCoro::Task<std::optional<GitHubRelease>> GitHubRelease::latest()
{
    const QUrl address(apiBase() + QLatin1String(releasesPath));
    // An override of the API address that Network::isWebAddress refuses gives nothing, and no
    // request is sent.
    if (!Network::isWebAddress(address))
        co_return std::nullopt;
    QNetworkRequest request(address);
    // Redirects are followed only when they do not go from https to http; the transfer gives up
    // after 15 s without data.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(15000);
    request.setRawHeader("Accept", "application/vnd.github+json");
    QNetworkReply *reply = Network::shared().get(request);
    co_await reply;
    reply->deleteLater();
    // A missing status code means no HTTP answer came at all; any status with a body goes on to
    // `choose`.
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_return std::nullopt;
    // This is no macOS: the choice follows the rule for systems before 26.
    co_return choose(reply->readAll(), 0);
}
