#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// One model found on the model hub. Its identity is `id`; two models are
// equal only when every field is equal.
struct HubModel {
    enum class Format { mlx, gguf };

    QString id;  // "owner/name"
    Format format = Format::mlx;
    std::optional<QString> task;  // the hub's pipeline tag
    std::optional<QDateTime> created;
    qint64 downloads = 0;
    qint64 likes = 0;
    double trending = 0;
    // Absent until measured; -1 when measuring gave no size.
    std::optional<double> sizeGB;
    std::optional<QString> license;

    bool operator==(const HubModel &) const = default;

    // The last non-empty piece of `id` split at "/", else the whole id.
    QString name() const;
    // The first non-empty piece, else "".
    QString author() const;

    // "owner/name", each segment made of letters, digits, ".", "_" and "-" and
    // beginning with a letter or digit (so never "." or ".."). Only such ids
    // reach an address, a folder name or a tool's arguments.
    static bool isRepositoryID(const QString &id);
    // The id with each of its two segments percent-encoded ("owner/name").
    static QString encodedPath(const QString &id);

    static QString formatRawValue(Format format);
    static std::optional<Format> formatFromRaw(const QString &raw);
    static const QList<Format> &allFormats();
};

size_t qHash(const HubModel &model, size_t seed = 0);
