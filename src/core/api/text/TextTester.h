#pragma once

#include "core/api/text/Attachment.h"
#include "core/api/text/TextOrder.h"
#include "core/api/text/TextRequest.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <qcoro/qcorotask.h>

class EngineReply;
class JobStore;
class LocalEngines;
class RequestLog;
class StoreClock;
class TextSlots;
struct ServicePieces;
struct EngineRequest;
class QUrl;
namespace TextGateway {
struct EngineCall;
struct Prepared;
struct Target;
struct TextSpeed;
}

// The client side of the Text page: what the user composes, the live state of
// the request being generated, and the history of every text request sent from
// the window. A request is prepared with the service's own text gateway, waits
// for a text slot at priority 100 like any client of the service, is logged
// under the client "Tessro" and posted to its engine, and its answer streams
// into the live state. Each request is one `TextRequest` record: a version of a
// text order, kept in "text-history.json" and as Markdown files in
// Text/<Anlass>/<Datum> Auftrag NNNN/Version N. Main thread only; one request
// runs at a time.
//
// Sources by concern: TextTester.cpp (state), TextTesterHistory.cpp,
// TextTesterSend.cpp, TextTesterFiles.cpp, TextTesterVersions.cpp,
// TextTesterOrders.cpp.
class TextTester : public QObject {
    Q_OBJECT
public:
    using json = nlohmann::ordered_json;
    using EngineClient = std::function<EngineReply *(const EngineRequest &)>;

    struct Options {
        std::shared_ptr<StoreClock> clock;  // dates and durations; the system clock when empty
        EngineClient engineClient;          // startEngineRequest when empty
        int inactivityTimeoutMs = 900000;   // no byte from the engine for this long ends the request
        bool loadHistory = true;
    };

    // A tester that works with the service's pieces, handed by whoever made
    // them: the store that numbers new orders and shows what the tester
    // refuses (attachments, deleting a version being generated) as its error
    // message, the request log its requests are written to, the text slots
    // they wait for and the local engines that start the built-in text engine.
    // A request whose pieces have gone (the application quits) ends as
    // "Der Dienst wird beendet.".
    TextTester(JobStore *store, const ServicePieces &pieces, QObject *parent = nullptr);
    TextTester(JobStore *store, const ServicePieces &pieces, Options options, QObject *parent = nullptr);
    ~TextTester() override;

    // ---- The composer (bound to the Text page's form) ----
    const QString &system() const { return m_system; }
    void setSystem(const QString &system);
    const QString &prompt() const { return m_prompt; }
    void setPrompt(const QString &prompt);
    const QList<Attachment> &attachments() const { return m_attachments; }
    void setAttachments(const QList<Attachment> &attachments);
    const QString &role() const { return m_role; }
    void setRole(const QString &role);
    bool thinking() const { return m_thinking; }
    void setThinking(bool thinking);
    const std::optional<QString> &engineChoice() const { return m_engineChoice; }
    const std::optional<QString> &modelChoice() const { return m_modelChoice; }
    void setEngineChoice(const std::optional<QString> &engine);
    void setModelChoice(const std::optional<QString> &model);

    // ---- The request being generated ----
    const QString &answer() const { return m_answer; }
    const QString &reasoning() const { return m_reasoning; }
    bool isRunning() const { return m_isRunning; }
    const std::optional<QString> &status() const { return m_status; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QUuid> &currentID() const { return m_currentID; }

    // ---- History (TextTesterHistory.cpp) ----
    const QList<TextRequest> &history() const { return m_history; }
    const QSet<QUuid> &selection() const { return m_selection; }
    void setSelection(const QSet<QUuid> &selection);
    std::optional<TextRequest> request(const QUuid &id) const;
    static QString historyPath();
    // Reads the history file; an undecodable one is set aside and the history stays empty.
    void loadHistory();
    // Writes the history without running records; false (and `error`) on failure.
    bool saveHistory();
    qint64 nextNumber() const;
    // Ends a record once its answer has ended: copies the live answer,
    // reasoning and error, sets the duration, turns a running record into a
    // failed one, writes its answer files and saves the history.
    void completeRequest(const QUuid &id, const QDateTime &startedAt);

    // ---- Sending (TextTesterSend.cpp) ----
    // Fixes the record's order, writes its prompt files, appends it and starts
    // the request; the rest runs in its own task. Only while not running.
    void send(TextRequest record, json messages, const std::optional<QString> &engine,
              const std::optional<QString> &model);
    // Stops the request being generated (also while it waits for a slot).
    void cancel();
    // The chat body for the gateway: model = the record's role, the messages,
    // streaming with usage, and "reasoning_effort": "none" without thinking.
    static QByteArray chatBody(const TextRequest &record, const json &messages);
    // The content and reasoning texts of one event-stream line.
    struct Delta {
        std::optional<QString> content;
        std::optional<QString> reasoning;
        bool operator==(const Delta &) const = default;
    };
    static Delta parseStreamDelta(QByteArrayView line);
    // "Engine (404): " and the first 300 characters of the body.
    static QString serverErrorText(int status, const QString &body);
    static QString waitingStatus() { return QStringLiteral("wartet auf einen freien Platz …"); }

    // ---- Order files (TextTesterFiles.cpp) ----
    static QString textFolder();
    // Text/<role folder>/<orderFolder>; none without a usable order folder.
    static std::optional<QString> orderFolder(const TextRequest &record);
    // The order folder / "Version N".
    static std::optional<QString> versionFolder(const TextRequest &record);
    // A first version takes the next order number shared with the job store
    // (none without a store); a later one the number and folder of its order.
    void assignOrderFolder(TextRequest &record) const;
    qint64 nextVersion(const QUuid &family) const;
    static QString promptText(const TextRequest &record);
    static QString answerText(const TextRequest &record);
    // The version folder's files, each written whole; the first problem
    // (naming the disk when it is full), else nothing.
    static std::optional<QString> savePrompt(const TextRequest &record, const QList<Attachment> &attachments);
    static std::optional<QString> writeAnswerFiles(const TextRequest &record);
    // The "Anhang …" files of the version folder in natural order; none
    // when the folder cannot be listed.
    static std::optional<QList<Attachment>> savedAttachments(const TextRequest &record);

    // ---- Versions (TextTesterVersions.cpp) ----
    // Version 1 of a new order from the composer; none while running or for a blank prompt.
    std::optional<QUuid> submit();
    // A follow-up after `base` that carries the conversation up to it.
    std::optional<QUuid> followUp(const TextRequest &base, const QString &text, const QList<Attachment> &attachments,
                                  const std::optional<QString> &engine, const std::optional<QString> &model,
                                  bool thinking, const std::optional<QString> &system);
    // A new version in the place of `base`: its prompt again (regenerated) or a given one.
    std::optional<QUuid> newVersion(const TextRequest &base, const std::optional<QString> &prompt,
                                    const QList<Attachment> &attachments, const std::optional<QString> &engine,
                                    const std::optional<QString> &model, std::optional<bool> thinking,
                                    const std::optional<QString> &system);
    json userContent(const TextRequest &record);
    // The messages of the record's conversation, the record itself included.
    json conversation(const TextRequest &record);
    // The conversation before the record.
    json contextMessages(const TextRequest &record);
    static json systemMessages(const QString &instruction);
    // Reads the files off the main thread and appends them to the composer's
    // attachments; files that are no regular file or too large are named on
    // the job store's message.
    void addAttachments(const QStringList &paths);
    // Removes every version of the order; refused while one is being generated.
    void deleteOrder(const QUuid &order);
    void deleteVersion(const QUuid &version);
    void removeRequests(const QSet<QUuid> &ids);

    // ---- Orders (TextTesterOrders.cpp) ----
    // The orders of the history, the one with the latest request first.
    QList<TextOrder> orders() const;
    std::optional<TextOrder> order(const QUuid &id) const;
    // The order the Text page shows: none while it composes, else the selected
    // one when it exists, else the newest.
    std::optional<TextOrder> selectedOrder(bool composing, const std::optional<QUuid> &selected) const;

signals:
    void changed();           // the history: records added, changed or removed
    void liveChanged();       // answer, reasoning, status, error, running, current record
    void composerChanged();   // prompt, system, attachments, role, thinking, engine, model
    void selectionChanged();

private:
    struct Run;

    QDateTime now() const;
    // Sends a version made from `base` with the conversation before it.
    QUuid sendAfter(const TextRequest &base, TextRequest record, json context, const std::optional<QString> &engine,
                    const std::optional<QString> &model);
    double secondsSince(const QDateTime &start) const;
    // The conversation up to `record`, leaving out the records in `seen`.
    json conversationAfter(const TextRequest &record, QSet<QUuid> seen);
    bool updateRecord(const QUuid &id, const std::function<void(TextRequest &)> &change);
    // Waits for the reply's head (or more bytes); false when the request
    // ended meanwhile (a cancellation ends it here).
    QCoro::Task<bool> awaitReply(std::shared_ptr<Run> run, EngineReply *reply, bool head = false);
    // Appends the body until it is complete or longer than `limit`; false as above.
    QCoro::Task<bool> readBody(std::shared_ptr<Run> run, EngineReply *reply, qint64 limit, QByteArray *bytes);
    QCoro::Task<void> runRequest(std::shared_ptr<Run> run, QByteArray body, std::optional<TextGateway::Target> target);
    // The steps of runRequest. Each ends the request itself where it cannot go
    // on (nullopt or false then): the prepared body, the log line and a text
    // slot, the engine started and its address, an error answer (always
    // ends), a whole JSON answer, the event stream.
    QCoro::Task<std::optional<TextGateway::Prepared>> prepareRun(std::shared_ptr<Run> run, QByteArray body,
                                                                 std::optional<TextGateway::Target> target);
    QCoro::Task<bool> takeSlot(std::shared_ptr<Run> run, const TextGateway::Prepared &prepared);
    QCoro::Task<std::optional<QUrl>> readyEngine(std::shared_ptr<Run> run, const TextGateway::Prepared &prepared,
                                                 TextGateway::EngineCall call);
    QCoro::Task<bool> readErrorAnswer(std::shared_ptr<Run> run, EngineReply *reply);
    QCoro::Task<bool> readWholeAnswer(std::shared_ptr<Run> run, EngineReply *reply, TextGateway::TextSpeed *speed);
    QCoro::Task<bool> readStreamAnswer(std::shared_ptr<Run> run, EngineReply *reply, QDateTime t0,
                                       TextGateway::TextSpeed *speed);
    // Gives back the slot, finishes the log entry, ends running and completes the record; once.
    void endRun(Run &run, std::optional<int> logStatus, const std::optional<QString> &note = std::nullopt);
    void endCancelled(Run &run);
    void endFailed(Run &run, const QString &error, std::optional<int> logStatus);
    void setLive(const std::function<void()> &change);
    void appendAttachments(const Attachment::Loaded &loaded);

    // Tells the store's error message; nothing without a store.
    void tellStore(const QString &text);

    Options m_options;
    std::shared_ptr<StoreClock> m_clock;
    QPointer<JobStore> m_store;
    QPointer<RequestLog> m_requestLog;
    QPointer<TextSlots> m_textSlots;
    LocalEngines *m_engines = nullptr;

    QString m_system;
    QString m_prompt;
    QList<Attachment> m_attachments;
    QString m_role = QStringLiteral("text-generate");
    bool m_thinking = false;
    std::optional<QString> m_engineChoice;
    std::optional<QString> m_modelChoice;
    QString m_answer;
    QString m_reasoning;
    bool m_isRunning = false;
    std::optional<QString> m_status;
    std::optional<QString> m_error;
    QList<TextRequest> m_history;
    QSet<QUuid> m_selection;
    std::optional<QUuid> m_currentID;
    std::shared_ptr<Run> m_run;
    QHash<QUuid, QList<Attachment>> m_sentAttachments;
};
