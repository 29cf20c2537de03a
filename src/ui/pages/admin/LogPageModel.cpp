/*
 * Holds the filter state of the request-log page and works out, from the RequestLog it watches,
 * what the table shows. Once the log is gone, rows, client names and clearing come out empty or
 * false. Setters emit changed() only on a new value, and log changes also reach the page as
 * changed(). rows() walks the log backwards through matches(), and the static helpers turn one
 * entry into cell texts and tints. answerClear() is the only method here that writes to the log.
 */
#include "ui/pages/admin/LogPageModel.h"
#include "ui/widgets/WindowFormat.h"
#include "ui/widgets/OncePerTurn.h"

#include "core/config/Settings.h"
#include "core/platform/NumberText.h"
#include "core/gateway/ApiTraffic.h"
#include "core/service/RequestLog.h"
#include "core/platform/LocaleTexts.h"

#include <algorithm>

// The value meaning no restriction in both the task filter and the application filter; m_filter
// and m_app start at it.
const QString LogPageModel::all = QStringLiteral("Alle");

LogPageModel::LogPageModel(RequestLog *log, QObject *parent)
    : QObject(parent), m_store(log), m_filter(all), m_app(all)
{
    if (log)
        connect(log, &RequestLog::logChanged, this, atMostEvery(this, liveRefreshMs, [this] { Q_EMIT changed(); }));
}

const QStringList &LogPageModel::kinds()
{
    static const QStringList list{
        all,
        QStringLiteral("Text generieren"),
        QStringLiteral("Bild generieren"),
        QStringLiteral("Bild erkennen"),
        QStringLiteral("Sprache generieren"),
        QStringLiteral("Sprache erkennen"),
        QStringLiteral("Musik generieren"),
        QStringLiteral("Einbettung"),
        QStringLiteral("Modelle abfragen"),
        QStringLiteral("Abgewiesen"),
    };
    return list;
}

void LogPageModel::setFilter(const QString &kind)
{
    if (kind == m_filter)
        return;
    m_filter = kind;
    Q_EMIT changed();
}

void LogPageModel::setApp(const QString &client)
{
    if (client == m_app)
        return;
    m_app = client;
    Q_EMIT changed();
}

void LogPageModel::setSearch(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    Q_EMIT changed();
}

void LogPageModel::select(const std::optional<QUuid> &id)
{
    if (id == m_selection)
        return;
    m_selection = id;
    Q_EMIT changed();
}

QString LogPageModel::query(const QString &search) { return Settings::trimBlanks(search).toLower(); }

// Task and application are exact string comparisons. The search is a substring test on lower-cased
// entry texts, so `query` must already be lower-case, as query() makes it. An empty query accepts
// every entry that passed the first two tests.
bool LogPageModel::matches(const LogEntry &entry, const QString &filter, const QString &app, const QString &query)
{
    if (filter != all && entry.kind != filter)
        return false;
    if (app != all && entry.client != app)
        return false;
    if (query.isEmpty())
        return true;
    // The purpose, else the first line of the instruction; the rest of the
    // instruction and the answer are not searched.
    const std::optional<QString> texts[] = {
        entry.purpose ? entry.purpose : shortErrorLine(entry.system),
        entry.label,
        entry.detail,
        entry.input,
        entry.requestID,
        entry.userAgent,
        entry.client,
    };
    // Absent texts never match; e.g. the query "abc" finds a label "XAbcY".
    return std::any_of(std::begin(texts), std::end(texts),
                       [&](const std::optional<QString> &text) { return text && text->toLower().contains(query); });
}

// Walks the log from its end, so the last appended entry comes first; the query is normalised
// once, not once per entry.
QList<LogEntry> LogPageModel::rows() const
{
    QList<LogEntry> rows;
    if (!m_store)
        return rows;
    const QString q = query(m_search);
    const QList<LogEntry> &log = m_store->log();
    for (auto it = log.crbegin(); it != log.crend(); ++it)
        if (matches(*it, m_filter, m_app, q))
            rows.append(*it);
    return rows;
}

QStringList LogPageModel::clientNames() const
{
    QStringList names;
    if (!m_store)
        return names;
    for (const LogEntry &entry : m_store->log())
        names.append(entry.client);
    // Sorting first lets unique drop every duplicate, not just neighbours: {"b", "a", "b"} becomes
    // {"a", "b"}, in QString's code-unit order.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool LogPageModel::canClear() const
{
    if (!m_store)
        return false;
    const QList<LogEntry> &log = m_store->log();
    // Status 0 marks an unfinished call (waiting or running, see statusCell), so one entry with
    // any other status enables clearing; an empty log gives false.
    return std::any_of(log.begin(), log.end(), [](const LogEntry &e) { return e.status != 0; });
}

QString LogPageModel::countText() const
{
    // Runs the whole filter again through rows(): 0 gives "0 Einträge", 1 gives "1 Eintrag", 2
    // gives "2 Einträge".
    const qsizetype count = rows().size();
    return count == 1 ? QStringLiteral("1 Eintrag") : QString::number(count) + QStringLiteral(" Einträge");
}

QString LogPageModel::timeText(const LogEntry &entry) { return WindowFormat::skeleton(entry.time, QStringLiteral("ddMMjms")); }

ViewStyle::Tint LogPageModel::titleTone(const LogEntry &entry) { return entry.status == 401 ? ViewStyle::Tint::red : ViewStyle::Tint::primary; }

QString LogPageModel::titleHelp(const LogEntry &entry)
{
    QStringList lines;
    if (const auto purpose = entry.purpose ? entry.purpose : shortErrorLine(entry.system))
        lines.append(*purpose);
    if (entry.label)
        lines.append(*entry.label);
    return lines.join(u'\n');
}

QString LogPageModel::priorityText(const LogEntry &entry)
{
    return entry.priority ? QString::number(*entry.priority) : QString();
}

LogPageModel::StatusCell LogPageModel::statusCell(const LogEntry &entry)
{
    StatusCell cell;
    // Unfinished calls: one already started shows only the busy indicator with empty text. One not
    // yet started shows an orange caption, "gedrosselt" when throttled is set and true, else
    // "wartet".
    if (entry.status == 0) {
        if (entry.startedAt) {
            cell.progress = true;
            return cell;
        }
        cell.text = entry.throttled.value_or(false) ? QStringLiteral("gedrosselt") : QStringLiteral("wartet");
        cell.tone = ViewStyle::Tint::orange;
        cell.caption = true;
        return cell;
    }
    cell.text = QString::number(entry.status);
    // Finished calls show their number: 200 to 299 green, 499 and 503 secondary, every other code
    // red, e.g. 204 green and 302 red.
    if (entry.status >= 200 && entry.status <= 299)
        cell.tone = ViewStyle::Tint::green;
    else if (entry.status == 499 || entry.status == 503)
        cell.tone = ViewStyle::Tint::secondary;
    else
        cell.tone = ViewStyle::Tint::red;
    return cell;
}

QString LogPageModel::durationText(const LogEntry &entry)
{
    return entry.duration ? WindowFormat::seconds(*entry.duration) : QString();
}

QString LogPageModel::durationHelp(const LogEntry &entry) const
{
    // Measures against the log's clock when there is a log, otherwise against the current UTC
    // time.
    const QDateTime now = m_store ? m_store->clock().now() : QDateTime::currentDateTimeUtc();
    const std::optional<double> work = entry.workSeconds(now);
    return work ? QStringLiteral("davon gerechnet: ") + WindowFormat::seconds(*work) : QString();
}

void LogPageModel::open(const QUuid &id)
{
    // No equality check here: opening the call already shown replaces it and emits shownChanged
    // again.
    m_shown = ShownCall{id};
    Q_EMIT shownChanged();
}

void LogPageModel::closeShown()
{
    if (!m_shown)
        return;
    m_shown.reset();
    Q_EMIT shownChanged();
}

void LogPageModel::askClear()
{
    if (m_confirmClear)
        return;
    m_confirmClear = true;
    Q_EMIT confirmClearChanged();
}

void LogPageModel::answerClear(bool confirmed)
{
    // Clears only when confirmed and the log still exists; the flag is reset and the signal sent
    // in every case.
    if (confirmed && m_store)
        m_store->clearLog();
    m_confirmClear = false;
    Q_EMIT confirmClearChanged();
}

QString LogPageModel::clearTitle() { return QStringLiteral("Alle fertigen Anfragen löschen?"); }

QString LogPageModel::clearMessage()
{
    return QStringLiteral("Sie verschwinden aus dem Protokoll und aus „Zuletzt fertig“. Laufende Anfragen bleiben.");
}

LogPageModel::~LogPageModel() = default;
