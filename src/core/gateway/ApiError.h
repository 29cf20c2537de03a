#pragma once

#include "core/net/HttpResponse.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <exception>
#include <qcoro/qcorotask.h>

// An error that ends the handling of a request: its status, its German text
// and the headers its answer carries. Handlers throw it, or hand it on as a
// value where an error answer flows on (an attempt the text route may retry);
// response() is the one place it becomes an answer with the JSON error body.
class ApiError : public std::exception {
public:
    ApiError(int status, QString message);

    // Adds (or replaces) a header of the answer.
    ApiError &withHeader(const QString &name, const QString &value);

    int status() const { return m_status; }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

    // {"error":{"message":…,"type":"tessro_error"}} with the status and the headers.
    HttpResponse response() const;

    // Awaits a handler; an ApiError it throws becomes its answer.
    static QCoro::Task<HttpResponse> answering(QCoro::Task<HttpResponse> handler);

    // 503 "Der Dienst wird beendet.": the store went while the request was served.
    static ApiError serviceEnding();
    // 499 "Der Auftrag wurde abgebrochen.": the client or the ticket gave up.
    static ApiError cancelled();

private:
    int m_status;
    QString m_message;
    QByteArray m_utf8;
    QList<QPair<QString, QString>> m_headers;
};
