#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

// The latest release of oMLX on GitHub (TESSRO_GITHUB_API replaces the API's
// address in tests): its version and the address of its disk image.
struct GitHubRelease {
    QString version;
    QUrl address;
    bool operator==(const GitHubRelease &) const = default;

    static QString apiBase();
    // Asks GitHub; nothing on a transport failure or an answer without a
    // usable release. The status is not looked at: the body decides.
    static QCoro::Task<std::optional<GitHubRelease>> latest();
    // The release an answer describes for a macOS major version (0 on other
    // systems): of the ".dmg" assets with a valid address, on 26 and later the
    // first whose name lacks "sequoia", before 26 the first with it, else the
    // first; the tag without one leading "v".
    static std::optional<GitHubRelease> choose(const QByteArray &body, int macOSMajor);
};
