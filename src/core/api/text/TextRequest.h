#pragma once

#include "core/api/text/TextSpeed.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <nlohmann/json.hpp>
#include <optional>

// One text request of the Text page: a version of a text order. The history
// file "text-history.json" holds a JSON array of these records (keys equal to
// the field names, dates as seconds since 2001, absent optionals left out).
struct TextRequest {
    enum class State { running, finished, cancelled, failed };

    QUuid id = QUuid::createUuid();
    qint64 number = 0;         // running number in the history
    QDateTime receivedAt;
    QString prompt;
    QString system;            // the instruction sent with it; may be empty
    QString role;              // the occasion's name
    bool thinking = false;
    QStringList attachments;   // display names, in attachment order
    QString answer;
    QString reasoning;
    std::optional<QString> model;
    std::optional<TextGateway::TextSpeed> speed;
    std::optional<QString> error;
    std::optional<double> duration;  // seconds from sending to completion
    State state = State::running;
    std::optional<QUuid> family;     // the order's first version; absent on it
    std::optional<QUuid> basedOn;
    std::optional<QUuid> context;    // the version whose conversation this one continues
    std::optional<qint64> version;   // absent counts as 1
    std::optional<bool> regenerated;
    std::optional<qint64> orderNumber;
    std::optional<QString> orderFolder;
    std::optional<QString> engine;   // an engine id

    bool operator==(const TextRequest &) const = default;

    // The order the record belongs to: its family, else its own id.
    QUuid orderKey() const { return family.value_or(id); }
    qint64 versionNumber() const { return version.value_or(1); }
    // The order folder's name when it is one path component (not empty, "."
    // or "..", no "/" or "\"); a stored name of any other form names no folder.
    std::optional<QString> usableOrderFolder() const;

    // One line for the version table: "neu generiert aus Version N" (or "…
    // aus einer gelöschten Version") for a regenerated version, else the
    // prompt's first non-empty line in German quotation marks.
    QString requestSummary(const QList<TextRequest> &versions) const;

    static QString stateName(State state);
    static std::optional<State> stateNamed(const QString &name);

    nlohmann::ordered_json toJson() const;
    // Nullopt (with the reason) for a missing required key, a value of the
    // wrong type or an unknown state; a null optional counts as absent.
    static std::optional<TextRequest> fromJson(const nlohmann::ordered_json &object, QString *error = nullptr);
};

// The first non-empty line of a text (lines split at line feeds), else the text itself.
QString firstNonEmptyLine(const QString &text);
