#pragma once

#include "core/service/LogEntry.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QPair>
#include <QString>
#include <QUuid>
#include <optional>

// What the detail of one logged call shows, read from the log at one moment:
// the title, the field rows, the error box, the hint and the content
// sections. The traffic panel and the request log page draw it.
struct ApiCallDetailText {
    struct ErrorBox {
        QString title;                       // errorTitle of the status
        std::optional<QString> error;        // the stored error text
        QString missingNote;                 // shown when `error` is missing
        std::optional<QString> explanation;  // errorExplanation
    };

    bool found = false;                      // false: the entry left the log
    QString title;
    QList<QPair<QString, QString>> fields;   // label, value
    std::optional<ErrorBox> errorBox;
    std::optional<QString> hint;
    QList<QPair<QString, QString>> sections; // "Anweisung", "Eingabe", "Antwort" with their texts

    // Under a text the log keeps only in part (its first 4000 characters and " …").
    static inline const QString cutNote = QStringLiteral("Gekürzt: Das Protokoll hält die ersten 4000 Zeichen fest.");
    // Whether the log cut `text` (a section's or the error's) to its first 4000 characters.
    static bool wasCut(const QString &text);

    static inline const QString goneText = QStringLiteral("Diese Anfrage steht nicht mehr im Protokoll.");

    // The newest entry of the log with the id, as the detail shows it at `now`.
    static ApiCallDetailText of(const QList<LogEntry> &log, const QUuid &id, const QDateTime &now,
                                const QLocale &locale = QLocale());
};
