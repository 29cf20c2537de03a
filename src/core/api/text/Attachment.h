#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <qcoro/qcorotask.h>

// A file attached to a text request, held whole as a data URL. Kept in memory
// only (the composer's list, the tester's per-version map); the history
// records keep the names.
struct Attachment {
    QUuid id = QUuid::createUuid();
    QString name;     // display name: the file's last path component
    QString dataURL;  // "data:" + MIME type + ";base64," + the bytes in Base64
    bool isPDF = false;

    bool operator==(const Attachment &) const = default;

    // Files larger than this are not attached.
    static constexpr qint64 maxBytes = 64LL * 1024 * 1024;

    // "application/pdf" for the extension "pdf" (any case); else the type the
    // MIME database gives the extension; "image/png" when it gives none or
    // only application/octet-stream (also for a name without an extension).
    static QString mimeType(const QString &fileName);
    static bool isPDFName(const QString &fileName);
    // Builds the attachment from bytes already read.
    static Attachment fromBytes(const QString &name, const QByteArray &bytes);

    // Reads a regular file of at most maxBytes (never a FIFO, a device or a
    // folder); none otherwise or when it cannot be read. Blocks: call it off
    // the main thread for files the user names.
    static std::optional<Attachment> fromFile(const QString &path);
    // A stored "Anhang N – name" file of a version folder: the name after the
    // first " – " (the whole stored name when nothing follows); none when it
    // is no readable regular file of at most maxBytes.
    static std::optional<Attachment> restore(const QString &storedName, const QString &folder);
    // The display name of a stored attachment file.
    static QString restoredName(const QString &storedName);

    // What attaching a list of files gave: the attachments in the order of
    // the paths, and the names of the files that are no regular file or are
    // too large. Unreadable files are left out silently.
    struct Loaded {
        QList<Attachment> attachments;
        QStringList refused;
    };
    static Loaded loadNow(const QStringList &paths);
    // The same, read on a worker thread.
    static QCoro::Task<Loaded> load(QStringList paths);
    // "„<Name>“ wird nicht angehängt (keine Datei oder größer als 64 MiB)." per refused name.
    static QString refusalText(const QStringList &refused);
};
