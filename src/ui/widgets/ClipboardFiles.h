#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

class QMimeData;

// What the clipboard offers, as files: copied files whose type fits (images,
// PDFs where allowed), or raw image data written into the clipboard folder
// (PNG and JPEG as they are, other image data as JPEG). Files win over data;
// PDF data that is no file is never taken.
namespace ClipboardFiles {

// The local file URLs on the clipboard whose name says image (or PDF with
// `allowPDF`), in clipboard order.
QList<QUrl> fileURLs(const QMimeData *data, bool allowPDF);
// The image data type to take, by preference PNG, JPEG, HEIC, TIFF; then an
// image the application itself put there.
std::optional<QString> imageType(const QMimeData *data);
// The clipboard's image data written as a file named after `time`; none when
// there is none, it cannot be decoded or written.
std::optional<QUrl> writeImage(const QMimeData *data, const QTime &time);
// fileURLs, else the written image data, else nothing.
QList<QUrl> files(const QMimeData *data, bool allowPDF, const QTime &time);
// Whether a file name names an image (or, with allowPDF, a PDF) by its extension.
bool fitsByName(const QString &path, bool allowPDF);

} // namespace ClipboardFiles
