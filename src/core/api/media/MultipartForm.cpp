/*
 * Splits a multipart/form-data body into text fields and files. parse takes the boundary from
 * Content-Type and finds every occurrence of the delimiter in the body. It reads each span between
 * two neighbouring delimiters as one part: the head runs up to the first blank line and the
 * content follows it. headerParameter pulls name and filename out of a part's Content-Disposition
 * line; a part with a filename goes to `files`, and any other part goes to `fields`.
 */
#include "core/api/media/MultipartForm.h"

#include <QByteArrayView>
#include <QStringList>

namespace {

const QByteArrayView crlf("\r\n");
const QByteArrayView dispositionName("content-disposition");

// Quotes and spaces are stripped from both ends, so boundary="abc" and boundary=abc give the same
// delimiter.
QString trimmedOfQuotesAndSpaces(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto strip = [](QChar c) { return c == u'"' || c == u' '; };
    while (start < end && strip(text.at(start)))
        ++start;
    while (end > start && strip(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

}  // namespace

std::optional<QString> MultipartForm::headerParameter(const QString &name, const QString &line)
{
    // The spaced form is tried before the unspaced one. Requiring the leading semicolon keeps a
    // search for name from matching inside filename.
    for (const QString &opening : {QStringLiteral("; ") + name + QStringLiteral("=\""), QStringLiteral(";") + name + QStringLiteral("=\"")}) {
        const qsizetype at = line.indexOf(opening);
        if (at < 0)
            continue;
        const qsizetype start = at + opening.size();
        const qsizetype close = line.indexOf(u'"', start);
        // An unclosed quote gives nothing rather than the rest of the line.
        if (close < 0)
            return std::nullopt;
        return line.mid(start, close - start);
    }
    return std::nullopt;
}

std::optional<MultipartForm> MultipartForm::parse(const HttpRequest &request)
{
    const QString contentType = request.header("content-type");
    if (!contentType.toLower().startsWith(QLatin1String("multipart/form-data")))
        return std::nullopt;
    const QString marker = QStringLiteral("boundary=");
    const qsizetype at = contentType.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    // The delimiter is the boundary with two leading dashes, which is how each part opens in the
    // body.
    const QByteArray delimiter = "--" + trimmedOfQuotesAndSpaces(contentType.mid(at + marker.size())).toUtf8();

    const QByteArray &body = request.body;
    QList<qsizetype> starts;
    for (qsizetype from = 0;;) {
        const qsizetype found = body.indexOf(delimiter, from);
        if (found < 0)
            break;
        starts << found;
        from = found + delimiter.size();
    }
    // Fewer than two delimiters enclose no part. Anything after the last delimiter, including the
    // closing dashes, is never read as a part.
    if (starts.size() < 2)
        return std::nullopt;

    MultipartForm form;
    for (qsizetype i = 0; i + 1 < starts.size(); ++i) {
        // Each part runs from just past one delimiter to the start of the next, so any preamble
        // before the first delimiter is skipped.
        QByteArrayView part(body.constData() + starts[i] + delimiter.size(), starts[i + 1] - starts[i] - delimiter.size());
        // The CRLF after the delimiter line and the one before the next delimiter are framing, not
        // content, so both are removed.
        if (part.startsWith(crlf))
            part = part.sliced(2);
        if (part.endsWith(crlf))
            part.chop(2);
        const qsizetype split = part.indexOf(QByteArrayView("\r\n\r\n"));
        // A part with no blank line between head and content is ignored.
        if (split < 0)
            continue;
        const QByteArrayView head = part.first(split);
        const QByteArrayView content = part.sliced(split + 4);
        // The head's lines in place: a part of tens of thousands of header
        // lines costs no string for each.
        std::optional<QString> disposition;
        // The scan stops at the first Content-Disposition line, which is matched by a
        // case-insensitive prefix.
        for (qsizetype from = 0; from < head.size() && !disposition;) {
            qsizetype end = head.indexOf(crlf, from);
            if (end < 0)
                end = head.size();
            const QByteArrayView line = head.sliced(from, end - from);
            if (line.size() >= dispositionName.size()
                && line.first(dispositionName.size()).compare(dispositionName, Qt::CaseInsensitive) == 0)
                disposition = QString::fromUtf8(line);
            from = end + crlf.size();
        }
        if (!disposition)
            continue;
        // A part without a name parameter is stored under an empty key.
        const QString name = headerParameter(QStringLiteral("name"), *disposition).value_or(QString());
        if (const auto filename = headerParameter(QStringLiteral("filename"), *disposition))
            form.files.insert(name, File{*filename, content.toByteArray()});
        else
            form.fields.insert(name, QString::fromUtf8(content));
    }
    return form;
}
