#pragma once

#include "core/net/HttpRequest.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

// A "multipart/form-data" body split into text fields and uploaded files by
// the name and filename of each part's content-disposition line. Lenient: a
// part it cannot read is skipped; nothing comes back only when the body as a
// whole is no usable multipart body.
struct MultipartForm {
    struct File {
        QString filename;  // the filename parameter as sent (may be empty)
        QByteArray data;
    };

    QHash<QString, QString> fields;  // a later part of the same name wins
    QHash<QString, File> files;

    // The request's form; nullopt without a multipart content type, without
    // "boundary=" or with fewer than two delimiters in the body.
    static std::optional<MultipartForm> parse(const HttpRequest &request);
    // The quoted value of `name` on a header line (`; name="…"` or `;name="…"`),
    // unescaped as it stands; nullopt when absent or unclosed.
    static std::optional<QString> headerParameter(const QString &name, const QString &line);
};
