#pragma once

#include "core/service/LogEntry.h"
#include "core/gateway/ShownCall.h"
#include "ui/widgets/ViewStyle.h"
#include "core/service/RequestLog.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <optional>

class RequestLog;

// The state and actions of the page "Protokoll": the request log newest
// first, filtered by task, application and a search text, the count, the
// call whose detail is open and the clear confirmation. It reads the request
// log and changes it only through RequestLog::clearLog.
class LogPageModel : public QObject {
    Q_OBJECT
public:
    explicit LogPageModel(RequestLog *log, QObject *parent = nullptr);
    ~LogPageModel() override;

    static const QString all;  // "Alle"
    // The task filter's ten choices, "Alle" first.
    static const QStringList &kinds();

    const QString &filter() const { return m_filter; }
    void setFilter(const QString &kind);
    const QString &app() const { return m_app; }
    void setApp(const QString &client);
    const QString &search() const { return m_search; }
    void setSearch(const QString &text);
    const std::optional<QUuid> &selection() const { return m_selection; }
    void select(const std::optional<QUuid> &id);

    // The search text without blanks and tabs at both ends, lower-cased.
    static QString query(const QString &search);
    // Task, application and search all agree with the entry.
    static bool matches(const LogEntry &entry, const QString &filter, const QString &app, const QString &query);
    // The rows, newest first.
    QList<LogEntry> rows() const;
    // The applications of the whole log, each once, in plain string order.
    QStringList clientNames() const;
    // "Leeren …": some entry of the whole log is finished.
    bool canClear() const;
    // "<n> Einträge" ("1 Eintrag").
    QString countText() const;

    // Cells of one row.
    static QString timeText(const LogEntry &entry);
    static ViewStyle::Tint titleTone(const LogEntry &entry);
    static QString titleHelp(const LogEntry &entry);
    static QString priorityText(const LogEntry &entry);
    struct StatusCell {
        bool progress = false;  // a small busy indicator instead of text
        QString text;
        ViewStyle::Tint tone = ViewStyle::Tint::primary;
        bool caption = false;
    };
    static StatusCell statusCell(const LogEntry &entry);
    static QString durationText(const LogEntry &entry);
    QString durationHelp(const LogEntry &entry) const;

    // The detail sheet of a call (opened by a double click).
    const std::optional<ShownCall> &shown() const { return m_shown; }
    void open(const QUuid &id);
    void closeShown();

    bool confirmClear() const { return m_confirmClear; }
    void askClear();
    // Ends the dialog; `confirmed` clears every finished call from the log.
    void answerClear(bool confirmed);

    static QString clearTitle();
    static QString clearMessage();

Q_SIGNALS:
    void changed();
    void shownChanged();
    void confirmClearChanged();

private:
    QPointer<RequestLog> m_store;
    QString m_filter;
    QString m_app;
    QString m_search;
    std::optional<QUuid> m_selection;
    std::optional<ShownCall> m_shown;
    bool m_confirmClear = false;
};
