/*
 * Keeps the traffic panel's state apart from any widget: one snapshot of lists, summary and time,
 * taken by refresh from a Source at the Clock's moment. A timer repeats refresh every refreshMs
 * between start and stop. The pieces constructor also refreshes on log changes, wrapped by
 * atMostEvery. The shown call and the clear confirmation each emit their signal only when they
 * actually change.
 */
#include "ui/pages/apidocs/ApiPanelModel.h"
#include "ui/widgets/OncePerTurn.h"

#include "core/service/RequestLog.h"
#include "ui/widgets/Page.h"
#include "ui/widgets/Workspace.h"

#include <QPointer>

namespace {

// An empty clock falls back to the system time in UTC.
ApiPanelModel::Clock orSystemClock(ApiPanelModel::Clock clock)
{
    if (clock)
        return clock;
    return [] { return QDateTime::currentDateTimeUtc(); };
}

// Each function holds a guarded pointer. A log that is gone reads as empty and is not cleared, and
// a page request is dropped when the name is no page or the workspace is gone.
ApiPanelModel::Source logSource(RequestLog *log, Workspace &workspace)
{
    QPointer<RequestLog> guard(log);
    ApiPanelModel::Source source;
    source.log = [guard] { return guard ? guard->log() : QList<LogEntry>{}; };
    source.clearLog = [guard] {
        if (guard)
            guard->clearLog();
    };
    source.requestPage = [asked = QPointer<Workspace>(&workspace)](const QString &page) {
        if (const std::optional<Page> known = Pages::fromRawValue(page); known && asked)
            asked->requestPage(*known);
    };
    return source;
}

} // namespace

ApiPanelModel::ApiPanelModel(const WindowPieces &pieces, Clock clock, QObject *parent)
    : ApiPanelModel(logSource(pieces.requestLog, *pieces.workspace), std::move(clock), parent)
{
    if (RequestLog *log = pieces.requestLog)
        connect(log, &RequestLog::logChanged, this, atMostEvery(this, liveRefreshMs, [this] { refresh(); }));
}

ApiPanelModel::ApiPanelModel(Source source, Clock clock, QObject *parent)
    : QObject(parent), m_source(std::move(source)), m_clock(orSystemClock(std::move(clock)))
{
    m_timer.setInterval(refreshMs);
    connect(&m_timer, &QTimer::timeout, this, &ApiPanelModel::refresh);
    // Refreshes once at construction, so lists and summary are valid before start.
    refresh();
}

void ApiPanelModel::start()
{
    refresh();
    m_timer.start();
}

void ApiPanelModel::stop()
{
    m_timer.stop();
}

void ApiPanelModel::refresh()
{
    m_now = m_clock();
    const QList<LogEntry> entries = log();
    m_lists = ApiCallText::panelLists(entries, m_now);
    m_summary = ApiCallText::summaryText(entries);
    Q_EMIT changed();
}

void ApiPanelModel::open(const QUuid &id)
{
    m_shown = ShownCall{id};
    Q_EMIT shownChanged();
}

void ApiPanelModel::closeShown()
{
    // Closing when nothing is shown emits nothing.
    if (!m_shown)
        return;
    m_shown.reset();
    Q_EMIT shownChanged();
}

void ApiPanelModel::askClear()
{
    // Ignored when nothing can be cleared or a confirmation is already pending, so a second click
    // emits no second signal.
    if (!m_lists.canClear || m_confirmClear)
        return;
    m_confirmClear = true;
    Q_EMIT confirmClearChanged();
}

void ApiPanelModel::answerClear(bool confirmed)
{
    if (!m_confirmClear)
        return;
    // The flag is cleared and announced before the log is cleared. The refresh afterwards shows
    // the emptied lists at once instead of on the next tick.
    m_confirmClear = false;
    Q_EMIT confirmClearChanged();
    if (confirmed && m_source.clearLog) {
        m_source.clearLog();
        refresh();
    }
}

void ApiPanelModel::showFullLog()
{
    if (m_source.requestPage)
        m_source.requestPage(Pages::rawValue(Page::log));
}
