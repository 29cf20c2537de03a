#pragma once

#include "core/net/ApiText.h"
#include "core/net/HttpRequest.h"

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// The metadata of one authorised request, taken from the headers beginning
// with "X-Tessro-" and from the user agent. Built once right after the key
// check and carried by the request's RequestContext to all code serving it.
struct ApiMeta {
    // The client's id (cut to 100 characters, after the marks of the Tessros
    // it came through, InstanceMark::marksLength) or a fresh lower-case UUID.
    QString requestID;
    std::optional<QString> purpose;     // X-Tessro-Purpose, at most 80 characters
    std::optional<QString> label;       // X-Tessro-Label, at most 200 characters
    int priority = 100;                 // 1 … 100, never above the client's ceiling
    std::optional<double> maxWait;      // longest wait for a text slot, seconds (>= 0)
    bool allowsContent = true;          // false for "X-Tessro-Log: meta"
    QString address;                    // the request's client label ("lokal", peer address)
    std::optional<QString> userAgent;   // User-Agent, at most 160 characters
    // The metadata headers the request carried, values as received (control
    // characters removed, so they can be forwarded safely), names as written
    // in the order Purpose, Label, Request-Id, Priority, Max-Wait, Log.
    QList<QPair<QString, QString>> headers;

    // Builds the metadata. `ceiling` is the caller's highest priority share
    // (nullopt: not set, counts as 100).
    static ApiMeta fromRequest(const HttpRequest &request, std::optional<qint64> ceiling);

    // The caller's ceiling from the client applications: the maxPriority of
    // the first client whose name equals the caller name; nullopt otherwise.
    static std::optional<qint64> ceilingFor(const QString &callerName);

};
