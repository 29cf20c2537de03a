// File parts and PDFs become text and image parts the engines understand.
#include "core/api/text/TextGateway.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace TextGateway {

namespace {

// Counts user-perceived characters by stepping from one grapheme boundary to the next. For
// example, "ab" yields boundaries at 1 and 2, giving 2, while an empty text gives 0.
qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Invalid bytes give nothing, so fromUtf8 never gets to substitute replacement characters.
std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    if (!isValidUtf8(bytes))
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

json textPart(const QString &text) { return {{"type", "text"}, {"text", text.toStdString()}}; }
json imagePart(const QString &url) { return {{"type", "image_url"}, {"image_url", {{"url", url.toStdString()}}}}; }

}  // namespace

// The scale makes the longer side 1280 pixels. For a 612×792 page, s = 1280/792 ≈ 1.616, which
// gives a 989×1280 image. A page with a size that is not positive renders nothing.
QByteArray renderPDFPage(QPdfDocument &document, int page)
{
    const QSizeF size = document.pagePointSize(page);
    const double w = size.width(), h = size.height();
    if (w <= 0 || h <= 0)
        return {};
    const double s = 1280.0 / std::max(1.0, std::max(w, h));
    const QImage image = document.render(page, QSize(qRound(w * s), qRound(h * s)));
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

json convertPDF(const QByteArray &data, const QString &name, QStringList &notes, const PdfLimits &limits)
{
    // The clock starts before loading, so the budget also covers the parse of the document.
    QElapsedTimer clock;
    clock.start();
    // QBuffer needs a modifiable array, and the copy lets the caller's data stay const.
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    // QtPdf reports a document without pages as status Error with error None.
    const bool empty = document.status() == QPdfDocument::Status::Error
                       && document.error() == QPdfDocument::Error::None && document.pageCount() == 0;
    // Apart from the empty case, any status other than Ready or any reported error refuses the
    // attachment.
    if (!empty && (document.status() != QPdfDocument::Status::Ready || document.error() != QPdfDocument::Error::None))
        throw GatewayError::badAttachment(name + QStringLiteral(": kein lesbares PDF"));

    const int n = document.pageCount();
    QString pageText;
    // Text is read from at most textPages pages, and reading stops once the budget is spent. Page
    // markers are numbered from 1.
    for (int i = 0; i < n && i < limits.textPages; ++i) {
        if (clock.elapsed() > limits.budgetMs)
            break;
        const QString text = document.getAllText(i).text().trimmed();
        if (!text.isEmpty())
            pageText += QStringLiteral("\n\n--- Seite %1 ---\n").arg(i + 1) + text;
    }
    // A PDF counts as scanned when its text, markers included, averages fewer than 40 graphemes
    // per page. For example, 10 pages need at least 400. An empty PDF (n = 0) compares against 40,
    // so it counts as scanned and yields only the header part.
    const bool scanned = graphemeCount(pageText) < 40 * qsizetype(std::max(n, 1));
    if (!scanned) {
        notes << QStringLiteral("PDF %1 S. → Text").arg(n);
        return json::array({textPart(QStringLiteral("[PDF: ") + name + QStringLiteral(", ") + QString::number(n)
                                     + QStringLiteral(" Seiten]") + pageText)});
    }
    // The name is joined, not put through arg(): a "%1" in it must stay as it is.
    json parts = json::array({textPart(QStringLiteral("[PDF: ") + name + QStringLiteral(", ") + QString::number(n)
                                       + QStringLiteral(" Seiten, gescannt – als Bilder]"))});
    // m is the number of pages attempted. The note reports m even when the budget stops rendering
    // early or a page renders to nothing.
    const int m = std::min(n, limits.renderPages);
    for (int i = 0; i < m; ++i) {
        if (clock.elapsed() > limits.budgetMs)
            break;
        const QByteArray png = renderPDFPage(document, i);
        if (!png.isEmpty())
            parts.push_back(imagePart(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64())));
    }
    notes << QStringLiteral("PDF %1 S. gescannt → %2 Bilder").arg(n).arg(m);
    return parts;
}

// The description is the nested "file" object when there is one, else the part itself. Its
// filename defaults to "Dokument".
json convertAttachments(const json &part, QStringList &notes, const PdfLimits &limits)
{
    const json &description = (part.contains("file") && part["file"].is_object()) ? part["file"] : part;
    const QString name = description.contains("filename") && description["filename"].is_string()
                             ? QString::fromStdString(description["filename"].get<std::string>())
                             : QStringLiteral("Dokument");
    // One error is built up front and thrown for every kind of base64 failure below.
    const GatewayError notBase64 =
        GatewayError::badAttachment(name + QStringLiteral(": erwartet wird file_data als data:…;base64,…"));
    QString content;
    // "file_data" wins over "data" when both are strings.
    if (description.contains("file_data") && description["file_data"].is_string())
        content = QString::fromStdString(description["file_data"].get<std::string>());
    else if (description.contains("data") && description["data"].is_string())
        content = QString::fromStdString(description["data"].get<std::string>());
    else
        throw notBase64;

    QString payload = content;
    // For a data URL, the payload is everything after the first comma; the media type before it is
    // not checked.
    if (content.startsWith(QLatin1String("data:"))) {
        const qsizetype comma = content.indexOf(QLatin1Char(','));
        if (comma < 0)
            throw notBase64;
        payload = content.mid(comma + 1);
    }
    // Non-ASCII characters cannot be base64 (toLatin1 would turn them into '?').
    for (QChar c : payload)
        if (c.unicode() > 0x7f)
            throw notBase64;
    const std::optional<QByteArray> bytes = decodeStrictBase64(payload.toLatin1());
    if (!bytes)
        throw notBase64;

    // Formats are sniffed in order: the PDF signature first, then anything QImage can decode, then
    // strict UTF-8 text. An image is passed on with its content string unchanged as the URL.
    if (bytes->startsWith("%PDF"))
        return convertPDF(*bytes, name, notes, limits);
    if (!QImage::fromData(*bytes).isNull()) {
        notes << QStringLiteral("Bild ") + name;
        return json::array({imagePart(content)});
    }
    if (auto text = strictUtf8(*bytes)) {
        notes << QStringLiteral("Datei ") + name + QStringLiteral(" → Text");
        return json::array({textPart(QStringLiteral("[Datei: ") + name + QStringLiteral("]\n\n") + *text)});
    }
    // Bytes that fit none of the three formats are refused.
    throw GatewayError::badAttachment(name + QStringLiteral(": unbekanntes Format"));
}

}  // namespace TextGateway
