/*
 * Turns what the clipboard holds into local file URLs. files() first takes copied local files
 * whose extension names an image, or a PDF when allowed. Only when there are none does it write
 * the clipboard's image data to a file through ClipboardFolder, named after the given time.
 * imageType picks the format to read: PNG, then JPEG, HEIC and TIFF, then any image Qt can hand
 * over. writeImage keeps PNG and JPEG bytes unchanged once they decode, and encodes everything
 * else anew.
 */
#include "ui/widgets/ClipboardFiles.h"

#include "core/platform/ClipboardFolder.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QMimeDatabase>

namespace ClipboardFiles {

namespace {

const QString png = QStringLiteral("image/png");
const QString jpeg = QStringLiteral("image/jpeg");
const QString heic = QStringLiteral("image/heic");
const QString tiff = QStringLiteral("image/tiff");
// This format is never read by name: it marks data that only hasImage/imageData can deliver.
const QString qtImage = QStringLiteral("application/x-qt-image");

} // namespace

bool fitsByName(const QString &path, bool allowPDF)
{
    // MatchExtension judges by the name alone, so the file is not opened; isDefault is the generic
    // type returned for an unknown extension, which is refused.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return false;
    if (type.name().startsWith(QLatin1String("image/")))
        return true;
    // inherits also accepts types derived from PDF, not only the exact name.
    return allowPDF && type.inherits(QStringLiteral("application/pdf"));
}

QList<QUrl> fileURLs(const QMimeData *data, bool allowPDF)
{
    QList<QUrl> urls;
    if (!data || !data->hasUrls())
        return urls;
    for (const QUrl &url : data->urls()) {
        // Non-local URLs are skipped, and the remaining files keep the clipboard's order.
        if (url.isLocalFile() && fitsByName(url.toLocalFile(), allowPDF))
            urls.append(url);
    }
    return urls;
}

std::optional<QString> imageType(const QMimeData *data)
{
    if (!data)
        return std::nullopt;
    for (const QString &type : {png, jpeg, heic, tiff})
        if (data->hasFormat(type))
            return type;
    // Catches images offered in none of the listed formats, for example one set with setImageData.
    if (data->hasImage())
        return qtImage;
    return std::nullopt;
}

std::optional<QUrl> writeImage(const QMimeData *data, const QTime &time)
{
    const std::optional<QString> type = imageType(data);
    if (!type)
        return std::nullopt;
    QByteArray bytes;
    QString extension;
    // PNG and JPEG bytes are written unchanged; decoding them only proves that they are a real
    // image, so empty or broken data yields nothing.
    if (*type == png || *type == jpeg) {
        bytes = data->data(*type);
        extension = *type == png ? QStringLiteral("png") : QStringLiteral("jpg");
        if (bytes.isEmpty() || QImage::fromData(bytes).isNull())
            return std::nullopt;
    } else {
        // Other image data becomes a JPEG; an image only this application holds, a PNG.
        QImage image = *type == qtImage ? qvariant_cast<QImage>(data->imageData()) : QImage::fromData(data->data(*type));
        if (image.isNull())
            return std::nullopt;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        const bool lossless = *type == qtImage;
        // JPEG has no alpha channel, so a transparent image is flattened to RGB32 first; JPEG is
        // saved at quality 90, and -1 leaves PNG at the encoder's default.
        if (!lossless && image.hasAlphaChannel())
            image = image.convertToFormat(QImage::Format_RGB32);
        if (!image.save(&buffer, lossless ? "PNG" : "JPEG", lossless ? -1 : 90))
            return std::nullopt;
        extension = lossless ? QStringLiteral("png") : QStringLiteral("jpg");
    }
    // A failed write in the folder yields no URL, so files() returns an empty list.
    const std::optional<QString> file = ClipboardFolder::write(bytes, extension, time);
    if (!file)
        return std::nullopt;
    return QUrl::fromLocalFile(*file);
}

QList<QUrl> files(const QMimeData *data, bool allowPDF, const QTime &time)
{
    const QList<QUrl> urls = fileURLs(data, allowPDF);
    // Copied files win, and any image data that comes with them is ignored.
    if (!urls.isEmpty())
        return urls;
    if (const std::optional<QUrl> written = writeImage(data, time))
        return {*written};
    return {};
}

} // namespace ClipboardFiles
