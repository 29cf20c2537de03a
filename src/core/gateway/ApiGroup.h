#pragma once

#include "core/service/LogEntry.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// One line of the traffic panel's "Wer gerade": one client application with
// one purpose, and its calls of the last ten minutes.
struct ApiGroup {
    QString id;                       // client, "|", purpose (or nothing)
    QString client;
    std::optional<QString> purpose;
    qint64 running = 0;               // in progress, computing
    qint64 waiting = 0;               // in progress, not yet computing
    bool throttled = false;           // a call in progress waits because its client is paused
    qint64 count = 0;                 // calls of the window, merged refusals with their count
    qint64 rejected = 0;              // refused calls (401) of the window
    double computeTotal = 0;          // compute seconds of the successful calls of the window
    qint64 computeCount = 0;
    std::optional<qint64> priority;   // of the newest entry that carries one
    bool wrongKey = false;            // the line's calls were refused for a key that is not known

    bool operator==(const ApiGroup &) const = default;

    // How the key check names the refusal of a key it does not know, and the
    // purpose under which such refusals are listed.
    static inline const QString wrongKeyReason = QStringLiteral("falscher Schlüssel");
    static inline const QString wrongKeyPurpose = QStringLiteral("mit falschem Schlüssel");

    // The window: ten minutes.
    static constexpr double windowSeconds = 600;

    // The lines of the log (oldest entry first) at `now`, busiest first: by
    // calls in progress, then by count. Pure: reads the log once.
    static QList<ApiGroup> fromLog(const QList<LogEntry> &log, const QDateTime &now);
    // The lines gathered by client application, so that a client with several
    // purposes is named once above them: the clients in the order of their
    // first (busiest) line, each client's lines in the order they had.
    static QList<QList<ApiGroup>> byClient(const QList<ApiGroup> &lines);
};
