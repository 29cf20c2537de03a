#pragma once

#include "core/net/HttpHeaders.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <memory>
#include <optional>

class ClientPresence;

// One parsed HTTP/1.1 request. Immutable once built.
struct HttpRequest {
    QString method = QStringLiteral("GET");  // first word of the request line, as sent
    QString path = QStringLiteral("/");      // target without its query part, not decoded
    QString version;                         // third word of the request line ("HTTP/1.1"), may be empty
    HttpHeaders headers;                     // lower-cased names, trimmed values, later line wins
    QByteArray body;
    QString client;                          // "lokal" for loopback, else the peer address
    // Whether the client still waits for the answer; set by the server for
    // the handler (empty for requests made inside the process).
    std::shared_ptr<ClientPresence> presence;
    // The server's head check ran after the request's last byte had been
    // received (the whole request came in one read): whatever it brought up
    // to date for the request is as recent as the request itself.
    bool headCheckedLast = false;

    // The value of a header by its lower-case name, or an empty string.
    QString header(QAnyStringView lowerName) const { return headers.value(lowerName); }

    // Name of the peer for the request log.
    static QString clientName(const QHostAddress &address);
};
