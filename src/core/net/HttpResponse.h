#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class StreamWriter;

// One answer of the service: a plain body, or a chunked stream produced by
// `stream`. Every answer carries "Connection: close" and the CORS lines.
struct HttpResponse {
    using Producer = std::function<QCoro::Task<void>(std::shared_ptr<StreamWriter>)>;

    int status = 200;
    QString contentType;
    QByteArray body;
    QList<QPair<QString, QString>> headers;  // extra headers, written in this order after the fixed ones
    Producer stream;                         // when set, the answer is sent chunked
    // With `stream`: the exact length of what the producer sends raw through
    // StreamWriter::send. The head then carries Content-Length instead of
    // chunked framing; -1 for a chunked stream.
    qint64 streamLength = -1;
    // Header names a preflight asked for, added to the allowed headers
    // (already checked as header tokens).
    QStringList extraAllowedHeaders;

    // Sets (or replaces) an extra header.
    void setHeader(const QString &name, const QString &value);
    // The value of an extra header, or nullopt.
    std::optional<QString> header(const QString &name) const;

    // Status line and head lines, ended by the empty line. A stream of
    // unknown length is announced chunked, or, for a client that cannot read
    // chunks (HTTP/1.0), without any length: the close ends it.
    QByteArray head(bool chunkedAllowed = true) const;
    // True when the request's version cannot take chunked answers.
    static bool closeDelimited(const QString &requestVersion);

    static QString reasonPhrase(int status);
    // {"error":{"message":…,"type":"tessro_error"}} with content type application/json.
    static HttpResponse jsonError(const QString &message, int status);
    // A JSON answer with the given body.
    static HttpResponse json(const QByteArray &body, int status = 200);
};

// The error text of a JSON answer from an engine or remote service: error.message,
// error, detail, message, detail[0].msg; else the first 2000 bytes trimmed; else nullopt.
std::optional<QString> errorMessageFromJSON(const QByteArray &bytes);
// The same without the fallback: nullopt unless the JSON carries one of those texts.
std::optional<QString> errorMessageInJSON(const QByteArray &bytes);
