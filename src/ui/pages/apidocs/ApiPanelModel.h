#pragma once

#include "core/gateway/ApiCallText.h"
#include "core/service/LogEntry.h"
#include "core/gateway/ShownCall.h"
#include "ui/widgets/WindowPieces.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

class RequestLog;
class Workspace;

// The state of the traffic panel without its widgets: the lists of one
// moment, rebuilt once a second and whenever the log changes, the call whose
// detail is open and the clear confirmation.
class ApiPanelModel : public QObject {
    Q_OBJECT
public:
    // What the panel reads and calls of the request log and the window.
    struct Source {
        std::function<QList<LogEntry>()> log;
        std::function<void()> clearLog;
        std::function<void(const QString &page)> requestPage;
    };
    using Clock = std::function<QDateTime()>;

    // The pieces' request log's lines and clearLog, and the page request to
    // their workspace; rebuilt when the log changes.
    ApiPanelModel(const WindowPieces &pieces, Clock clock = {}, QObject *parent = nullptr);
    ApiPanelModel(Source source, Clock clock, QObject *parent = nullptr);

    static constexpr int refreshMs = 1000;

    // The periodic refresh runs while the panel is on screen.
    void start();
    void stop();
    QTimer &timer() { return m_timer; }

    // Builds the lists anew at the clock's time.
    void refresh();

    const QDateTime &now() const { return m_now; }
    const ApiCallText::PanelLists &lists() const { return m_lists; }
    const QString &summary() const { return m_summary; }
    QList<LogEntry> log() const { return m_source.log ? m_source.log() : QList<LogEntry>{}; }
    const Clock &clock() const { return m_clock; }

    const std::optional<ShownCall> &shown() const { return m_shown; }
    void open(const QUuid &id);
    void closeShown();

    bool confirmClear() const { return m_confirmClear; }
    void askClear();
    // Ends the dialog; `confirmed` clears every finished call from the log.
    void answerClear(bool confirmed);

    // "Ganzes Protokoll …": asks the main window for the Log page.
    void showFullLog();

Q_SIGNALS:
    void changed();
    void shownChanged();
    void confirmClearChanged();

private:
    Source m_source;
    Clock m_clock;
    QTimer m_timer;
    QDateTime m_now;
    ApiCallText::PanelLists m_lists;
    QString m_summary;
    std::optional<ShownCall> m_shown;
    bool m_confirmClear = false;
};
