#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <nlohmann/json.hpp>
#include <optional>

// One image, speech or music generation: its parameters, where it came from,
// its state and its result file. Persisted (ended jobs only) in jobs.json;
// the JSON keys are the field names below, in this order.
struct Job {
    enum class Kind { image, speech, music };

    // queued, running(step, of), finished, failed(message).
    struct State {
        enum class Case { queued, running, finished, failed };
        Case kind = Case::queued;
        qint64 step = 0;
        qint64 of = 0;    // 0 or less: no progress known
        QString message;  // the reason of a failed job

        static State queued() { return {}; }
        static State running(qint64 step, qint64 of) { return {Case::running, step, of, {}}; }
        static State finished() { return {Case::finished, 0, 0, {}}; }
        static State failed(const QString &message) { return {Case::failed, 0, 0, message}; }

        bool isOpen() const { return kind == Case::queued || kind == Case::running; }
        bool isEnded() const { return !isOpen(); }
        bool operator==(const State &other) const;
    };

    QUuid id = QUuid::createUuid();
    qint64 number = 0;
    QString prompt;
    qint64 width = 0;
    qint64 height = 0;
    qint64 steps = 0;
    float guidance = 0;
    std::optional<quint64> seed;
    QString client;
    std::optional<QString> idea;
    std::optional<QString> style;
    std::optional<QUuid> family;
    std::optional<qint64> version;
    std::optional<QUuid> basedOn;
    std::optional<QString> wish;
    std::optional<bool> regenerated;
    QDateTime receivedAt = QDateTime::currentDateTimeUtc();
    std::optional<Kind> kind;
    std::optional<QString> language;
    std::optional<QString> voice;
    std::optional<double> speed;
    std::optional<QString> lyrics;
    std::optional<double> requestedSeconds;
    std::optional<QString> format;
    std::optional<double> audioSeconds;
    std::optional<QString> role;
    std::optional<QString> model;
    std::optional<QString> engine;
    std::optional<QStringList> references;
    std::optional<qint64> orderNumber;
    std::optional<QString> orderFolder;
    std::optional<QUuid> replaces;
    State state;
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> finishedAt;
    std::optional<QUrl> fileURL;
    // Never stored: the marks (`X-Tessro-Via`) the asking request carried,
    // passed on by the remote service clients.
    QString via;
    // Never stored: the asking request's id, which the remote service clients
    // send behind this Tessro's mark (the job's own id when no request asked).
    QString requestID;
    // Never stored: the request log's line of the call that waits for this
    // job; it turns from waiting to computing when the job starts.
    std::optional<QUuid> requestEntry;

    // The kind where it decides: an absent kind counts as image.
    Kind effectiveKind() const { return kind.value_or(Kind::image); }
    // The order this job is a version of: `family`, else its own id.
    QUuid orderID() const { return family.value_or(id); }
    // "Version " and the version number (1 when absent).
    QString versionLabel() const { return QStringLiteral("Version ") + QString::number(version.value_or(1)); }

    // Seconds from startedAt to finishedAt (or `now` while open); absent
    // while the job was never started.
    std::optional<double> duration(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;

    // A 32-bit value as the double with its shortest decimal text (1.1f gives
    // 1.1, not 1.100000023841858): how the guidance is written.
    static double shortestDouble(float value);

    static QString kindName(Kind kind);
    static std::optional<Kind> kindFromName(const QString &name);

    // The JSON form: absent optionals left out, a non-finite optional number
    // left out, a non-finite guidance written as 0 so the file stays readable.
    nlohmann::ordered_json toJson() const;
    // Nullopt with `error` set when a required key is missing or a value has
    // the wrong form.
    static std::optional<Job> fromJson(const nlohmann::ordered_json &object, QString *error = nullptr);

    static nlohmann::ordered_json stateToJson(const State &state);
    static std::optional<State> stateFromJson(const nlohmann::ordered_json &value, QString *error = nullptr);
};
