/*
 * Two helpers the routes share: deleting a temporary file or folder, and checking raw bytes for
 * the UTF-8 form of a text at an offset.
 */
#include "RouteHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

std::optional<QString> removeTemporaryFile(const QString &path)
{
    const QFileInfo info(path);
    // A link to a folder is removed as a file, so only the link goes, never the contents of its
    // target.
    if (info.isDir() && !info.isSymLink()) {
        if (QDir(path).removeRecursively())
            return std::nullopt;
        return QStringLiteral("Ordner laesst sich nicht entfernen: ") + path;
    }
    QFile file(path);
    if (file.remove())
        return std::nullopt;
    return file.errorString();
}

bool bytesMatch(const QString &text, qsizetype offset, const QByteArray &bytes)
{
    if (offset < 0)
        return false;
    const QByteArray word = text.toUtf8();
    // The bytes must reach offset plus the UTF-8 length: a 4-byte word at offset 8 needs at least
    // 12 bytes.
    if (bytes.size() < offset + word.size())
        return false;
    return bytes.mid(offset, word.size()) == word;
}
