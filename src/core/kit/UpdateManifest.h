#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// A release description as the update server signs it. Decoding is strict:
// every required key with its type; `bundleId` and `minimumSystem` may be
// absent or null; unknown keys are ignored. A `fileName` that is no plain
// file name, or a `url` that is not http(s) with a host, makes the
// description undecodable.
struct UpdateManifest {
    qint64 v = 0;
    QString product;
    QString platform;
    QString version;
    QString build;
    std::optional<QString> bundleId;
    std::optional<QString> minimumSystem;
    QUrl url;
    QString fileName;
    qint64 size = 0;
    QString sha256;
    QString notes;
    double published = 0;

    static std::optional<UpdateManifest> decode(const QByteArray &json);

    // "1.4 (212)", or "1.4" when the build is empty.
    QString versionText() const;

    bool operator==(const UpdateManifest &) const = default;
};

// Whether `name` is one plain file name: not empty, not "." or "..", and
// without "/", "\", NUL or any control character.
bool isPlainFileName(const QString &name);

// The numbers of a version text, whatever separates them; a piece beyond the
// 64-bit range counts as 0.
QList<qint64> versionComponents(const QString &version);
// -1, 0 or 1; missing components count as 0.
int compareVersions(const QString &a, const QString &b);
