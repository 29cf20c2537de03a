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
    // What the server's head check learned from the head, handed on with the
    // request so that its handler need not learn it again. Opaque to the
    // server: written and read by the check's owner (the API dispatcher).
    struct HeadNote {
        const void *owner = nullptr;     // whose note it is (the owner's route table); null: none
        const void *route = nullptr;     // the owner's row for the request, or null
        bool wrongMethod = false;        // the row's path fits, the method does not
        std::optional<QString> caller;   // the key's verdict: the caller's name; nullopt when not checked
        quint64 settingsGeneration = 0;  // the settings the key was checked under
        qint64 bodyLimit = -1;           // the most body bytes the row takes; -1: the server's limit
    };
    HeadNote headNote;

    // The value of a header by its lower-case name, or an empty string.
    QString header(QAnyStringView lowerName) const { return headers.value(lowerName); }

    // Name of the peer for the request log.
    static QString clientName(const QHostAddress &address);
};
