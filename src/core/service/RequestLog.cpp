// The request log: lines per request, merged refusals, content logging, the
// delayed save and the one serial writer of api-log.json.

#include "core/service/RequestLog.h"
#include "core/platform/DataFolder.h"
#include "core/platform/JsonForms.h"
#include "core/platform/UnreadableFile.h"
#include "core/config/Settings.h"

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QMutex>
#include <QSaveFile>
#include <QStringBuilder>
#include <QThreadPool>
#include <numeric>

using json = nlohmann::ordered_json;

namespace {
// One pending save carries every change made within this many seconds of the first, since
// scheduleLogSave starts no second timer while one waits.
constexpr double logSaveDelaySeconds = 10.0;
// A repeated refusal merges into the newest matching line only while fewer seconds than this have
// passed since that line's lastTime, or its time when it has none.
constexpr double refusalMergeSeconds = 60.0;
// The kind isRefusal tests for, so lines of this kind count against refusalLimit instead of
// logLimit.
const QString rejectedKind = QStringLiteral("Abgewiesen");
const QString noteSeparator = QStringLiteral(" · ");
const QString unreadableWhy = QStringLiteral("api-log.json lässt sich nicht lesen");
} // namespace

// The one writer of api-log.json. Background writes run one at a time on a
// pool of one thread; every write carries a generation and a write older than
// the newest one already written is skipped, so the synchronous save at quit
// can never be overtaken by an older background write.
class RequestLog::LogWriter {
public:
    // A pool of one thread runs the queued background writes one after another.
    LogWriter() { m_pool.setMaxThreadCount(1); }
    // Queued writes end before the writer goes, so none runs against a destroyed object.
    ~LogWriter() { m_pool.waitForDone(); }

    void write(QList<LogEntry> snapshot, bool sync);
    void waitForDone() { m_pool.waitForDone(); }
    int writes() const
    {
        QMutexLocker lock(&m_mutex);
        return m_writes;
    }

private:
    void writeNow(const QList<LogEntry> &snapshot, quint64 generation);

    // Held across a whole writeNow, so a synchronous write on the caller's thread and a pool write
    // never run at once.
    mutable QMutex m_mutex;
    quint64 m_generation = 0;  // guarded by m_mutex
    quint64 m_written = 0;     // newest generation on disk
    // Counts only writes that committed to disk.
    int m_writes = 0;
    QThreadPool m_pool;
};

// Without a clock the system clock is used; the log file is read before the constructor returns.
RequestLog::RequestLog(std::shared_ptr<StoreClock> clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : StoreClock::system())
    , m_logWriter(std::make_shared<LogWriter>())
{
    loadLog();
}

RequestLog::~RequestLog()
{
    // The delayed save is cancelled, not run; writes already queued still finish before the writer
    // is released.
    if (m_logSaveTask)
        m_logSaveTask->cancel();
    m_logWriter->waitForDone();
}

QString RequestLog::logFilePath() { return DataFolder::path(QStringLiteral("api-log.json")); }

void RequestLog::LogWriter::write(QList<LogEntry> snapshot, bool sync)
{
    // The generation is taken at call time, so the order of calls decides which snapshot wins.
    // Example: a background write gets 4 and waits, saveLog(true) gets 5 and writes at once; when
    // 4 runs, 4 <= 5 and it is skipped.
    quint64 generation;
    {
        QMutexLocker lock(&m_mutex);
        generation = ++m_generation;
    }
    if (sync) {
        writeNow(snapshot, generation);
        return;
    }
    // The snapshot moves into the task, so the pool thread writes its own list while the main
    // thread keeps changing m_log.
    m_pool.start([this, snapshot = std::move(snapshot), generation] { writeNow(snapshot, generation); });
}

void RequestLog::LogWriter::writeNow(const QList<LogEntry> &snapshot, quint64 generation)
{
    QMutexLocker lock(&m_mutex);
    if (generation <= m_written)
        return;  // a newer snapshot is already on disk
    json list = json::array();
    for (const LogEntry &entry : snapshot)
        list.push_back(entry.toJson());
    const QByteArray bytes = JsonForms::dump(list);
    QDir().mkpath(DataFolder::root());
    QSaveFile file(RequestLog::logFilePath());
    // QSaveFile replaces api-log.json only on commit, so a failed write leaves the previous file
    // whole, and nothing is counted.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return;  // the next save writes the whole log again
    m_written = generation;
    ++m_writes;
}

LogEntry *RequestLog::findLogEntry(const QUuid &id)
{
    if (const auto open = m_inProgress.constFind(id); open != m_inProgress.cend()) {
        // m_numbers rises along m_log, so a binary search finds the line's current index even
        // after older lines were dropped and the rest moved up.
        const auto at = std::lower_bound(m_numbers.cbegin(), m_numbers.cend(), *open);
        const qsizetype index = at - m_numbers.cbegin();
        // The id check confirms the number still sits at this line; otherwise the scan below
        // decides.
        if (at != m_numbers.cend() && *at == *open && m_log.at(index).id == id)
            return &m_log[index];
    }
    // A line ended already, or one from the file.
    for (auto it = m_log.rbegin(); it != m_log.rend(); ++it) {
        // Newest first; lines read from the file are never in m_inProgress and are found only by
        // this scan.
        if (it->id == id)
            return &*it;
    }
    return nullptr;
}

bool RequestLog::isRefusal(const LogEntry &entry) { return entry.kind == rejectedKind; }

void RequestLog::trimLines(QList<LogEntry> &lines)
{
    const qsizetype refusals = std::count_if(lines.cbegin(), lines.cend(), isRefusal);
    // Each kind is measured against its own bound. Example: 1003 served lines and 102 refusals
    // give servedOver 3 and refusalsOver 2.
    qsizetype refusalsOver = std::max<qsizetype>(0, refusals - refusalLimit);
    qsizetype servedOver = std::max<qsizetype>(0, lines.size() - refusals - logLimit);
    if (refusalsOver == 0 && servedOver == 0)
        return;
    // removeIf visits lines from the oldest, so each kind loses its oldest lines until its counter
    // reaches zero; the other kind is untouched.
    lines.removeIf([&](const LogEntry &entry) {
        qsizetype &over = isRefusal(entry) ? refusalsOver : servedOver;
        if (over == 0)
            return false;
        --over;
        return true;
    });
}

void RequestLog::appendLogEntry(LogEntry entry)
{
    // The lines were within their bounds: only the new line's kind can pass
    // its own, by one line. Its oldest line goes; the lines before it move up
    // by one, and the first place is dropped without moving the rest.
    const bool refusal = isRefusal(entry);
    m_log.append(std::move(entry));
    // The line's number is m_nextNumber before it rises, the same value beginRequest put into
    // m_inProgress.
    m_numbers.append(m_nextNumber++);
    m_refusalLines += refusal ? 1 : 0;
    const qsizetype count = refusal ? m_refusalLines : m_log.size() - m_refusalLines;
    if (count > (refusal ? refusalLimit : logLimit)) {
        const auto oldest = std::find_if(m_log.begin(), m_log.end(),
                                         [refusal](const LogEntry &line) { return isRefusal(line) == refusal; });
        const qsizetype at = oldest - m_log.begin();
        // The dropped line leaves m_inProgress while its id is still readable, before it is
        // overwritten.
        closeLine(*oldest);
        // Every line before the oldest of the kind moves one place later, over the dropped line;
        // the moved-from first element is then removed, keeping the order.
        std::move_backward(m_log.begin(), oldest, oldest + 1);
        m_log.removeFirst();
        // The numbers move the same way, so each line keeps its number and m_numbers stays rising.
        std::move_backward(m_numbers.begin(), m_numbers.begin() + at, m_numbers.begin() + at + 1);
        m_numbers.removeFirst();
        m_refusalLines -= refusal ? 1 : 0;
    }
}

void RequestLog::renumberLines()
{
    m_inProgress.clear();
    m_numbers.resize(m_log.size());
    // Numbers continue from m_nextNumber: three lines with m_nextNumber 0 get 0, 1 and 2, and the
    // next line gets 3.
    std::iota(m_numbers.begin(), m_numbers.end(), m_nextNumber);
    m_nextNumber += quint64(m_log.size());
}

void RequestLog::countRefusals()
{
    m_refusalLines = std::count_if(m_log.cbegin(), m_log.cend(), isRefusal);
}

QUuid RequestLog::logRequest(const QString &client, const QString &kind, const QString &detail, int status,
                           const std::optional<LogMeta> &meta)
{
    LogEntry line;
    line.client = client;
    line.kind = kind;
    line.detail = detail;
    line.status = status;
    // Without meta the metadata fields stay empty, priority included.
    if (meta) {
        line.requestID = meta->requestID;
        line.address = meta->address;
        line.purpose = meta->purpose;
        line.label = meta->label;
        line.priority = meta->priority;
        line.userAgent = meta->userAgent;
    }
    return beginRequest(std::move(line));
}

QUuid RequestLog::beginRequest(LogEntry entry, bool allowsContent)
{
    // A fresh id and the clock's time replace whatever the caller set.
    entry.id = JsonForms::newUuid();
    entry.time = m_clock->now();
    // The client name is cut here, so m_lastSeen is keyed by the logged name.
    entry.client = loggedClientName(entry.client);
    entry.kind = capLogText(entry.kind, LogCaps::purpose);
    entry.detail = capLogText(withoutKeys(entry.detail), LogCaps::detail);
    entry.requestID = capLogCharacters(withoutKeys(entry.requestID), LogCaps::requestID);
    entry.address = capLogText(entry.address, LogCaps::purpose);
    entry.purpose = capLogCharacters(withoutKeys(entry.purpose), LogCaps::purposeText);
    entry.label = capLogCharacters(withoutKeys(entry.label), LogCaps::label);
    entry.userAgent = capLogCharacters(withoutKeys(entry.userAgent), LogCaps::userAgentText);
    entry.occasion = capLogText(entry.occasion, LogCaps::model);
    entry.model = capLogText(entry.model, LogCaps::model);
    // Content texts go both when the setting is off and when the request asked for metadata only.
    if (!contentLoggingAllowed(allowsContent)) {
        entry.system.reset();
        entry.input.reset();
        entry.answer.reset();
    }
    const QUuid id = entry.id;
    m_lastSeen[entry.client] = entry.time;
    // Inserted before appendLogEntry raises m_nextNumber, so the index and m_numbers hold the same
    // value.
    m_inProgress.insert(id, m_nextNumber);
    appendLogEntry(std::move(entry));
    Q_EMIT logChanged();
    Q_EMIT lastSeenChanged();
    scheduleLogSave();
    return id;
}

void RequestLog::commitRequest(const QUuid &id, int status, const std::optional<QString> &note,
                             const std::optional<QString> &answer, const std::optional<QString> &error,
                             bool allowsContent)
{
    LogEntry *entry = findLogEntry(id);
    // An unknown id, such as a line already dropped by the bound, is ignored.
    if (!entry)
        return;
    if (answer && contentLoggingAllowed(allowsContent))
        entry->answer = *answer;
    if (error)
        entry->error = cutErrorText(withoutKeys(*error));
    // The note is joined after " · " and cut at 2304 characters (the detail cap plus 256), so it
    // still fits after a detail at its full cap.
    if (note)
        entry->detail = capLogText(QString(entry->detail % noteSeparator % withoutKeys(*note)), LogCaps::detail + 256);
    entry->status = status;
    // Seconds since the line's time: 1500 ms give 1.5.
    entry->duration = double(entry->time.msecsTo(m_clock->now())) / 1000.0;
    closeLine(*entry);
    Q_EMIT logChanged();
    scheduleLogSave();
}

void RequestLog::finishRequest(const QUuid &id, int status, const std::optional<QString> &note)
{
    commitRequest(id, status, note, std::nullopt, std::nullopt);
}

bool RequestLog::contentLoggingAllowed(bool metaAllowsContent) const
{
    return Settings::logContent() && metaAllowsContent;
}

void RequestLog::recordErrorText(const QString &requestID, const HttpResponse &response)
{
    // Only non-streamed error answers have a body to read an error message from.
    if (response.status < 400 || response.stream)
        return;
    const auto text = errorMessageFromJSON(response.body);
    if (!text)
        return;
    const QString cut = cutErrorText(withoutKeys(*text));
    bool changed = false;
    // Every failed line of this request id without an error text gets it, not just the newest;
    // lines with one keep theirs.
    for (auto it = m_log.rbegin(); it != m_log.rend(); ++it) {
        if (it->requestID == requestID && it->status >= 400 && !it->error) {
            it->error = cut;
            changed = true;
        }
    }
    if (changed)
        Q_EMIT logChanged();
    // The save is scheduled even when no line changed.
    scheduleLogSave();
}

void RequestLog::endLines(const QList<QUuid> &lines, const HttpResponse &response)
{
    if (response.status < 400 || response.stream)
        return;
    const std::optional<QString> text = errorMessageFromJSON(response.body);
    const std::optional<QString> cut = text ? std::optional<QString>(cutErrorText(withoutKeys(*text))) : std::nullopt;
    bool changed = false;
    for (const QUuid &id : lines) {
        LogEntry *line = findLogEntry(id);
        if (!line)
            continue;
        // Only a line still open takes the answer's status; an ended line keeps its status but may
        // still take the error text below.
        if (line->status == 0) {
            line->status = response.status;
            line->duration = double(line->time.msecsTo(m_clock->now())) / 1000.0;
            closeLine(*line);
            changed = true;
        }
        if (line->status >= 400 && !line->error && cut) {
            line->error = cut;
            changed = true;
        }
    }
    if (!changed)
        return;
    Q_EMIT logChanged();
    scheduleLogSave();
}

QUuid RequestLog::logAnswered(LogEntry line, const HttpResponse &response)
{
    line.status = response.status;
    // Begun and ended in one change, so its duration is zero.
    line.duration = 0.0;
    if (!response.stream)
        if (const std::optional<QString> text = errorMessageFromJSON(response.body))
            line.error = cutErrorText(withoutKeys(*text));
    const QUuid id = beginRequest(std::move(line));
    // beginRequest indexed it as in progress; it has ended already, so it leaves the index at
    // once.
    m_inProgress.remove(id);
    return id;
}

void RequestLog::markRequestStarted(const QUuid &id)
{
    LogEntry *entry = findLogEntry(id);
    if (!entry)
        return;
    entry->startedAt = m_clock->now();
    // The slot was granted, so a throttled mark set while it waited no longer holds.
    entry->throttled.reset();
    Q_EMIT logChanged();
    scheduleLogSave();
}

void RequestLog::markThrottled(const QUuid &id)
{
    LogEntry *line = findLogEntry(id);
    if (!line)
        return;
    line->throttled = true;
    Q_EMIT logChanged();
    scheduleLogSave();
}

void RequestLog::logRejection(const QString &client, const QString &reason, const QString &requestText,
                              const std::optional<QString> &userAgent, int status, const std::optional<QString> &error)
{
    QStringList parts;
    if (!reason.isEmpty())
        parts << capLogText(reason, LogCaps::purpose);
    if (!requestText.isEmpty())
        parts << capLogText(withoutKeys(requestText), LogCaps::path);
    const QString detail = parts.join(noteSeparator);
    const QString caller = capLogText(client, LogCaps::purpose);
    const std::optional<QString> errorText = error ? std::optional<QString>(cutErrorText(withoutKeys(*error))) : std::nullopt;
    const QDateTime now = m_clock->now();
    // Only the newest line with equal kind, client, detail, status and error is compared; the loop
    // ends at it whether it merges or not.
    for (auto it = m_log.rbegin(); it != m_log.rend(); ++it) {
        if (it->kind != rejectedKind || it->client != caller || it->detail != detail || it->status != status
            || it->error != errorText)
            continue;
        // Only the newest matching line may take the refusal.
        const QDateTime last = it->lastTime.value_or(it->time);
        if (double(last.msecsTo(now)) / 1000.0 < refusalMergeSeconds) {
            // A line without count stands for one refusal. Example: a line at second 0 and repeats
            // at 45 and 90 merge as 2 and 3, since each is measured from lastTime.
            it->count = it->count.value_or(1) + 1;
            it->lastTime = now;
            Q_EMIT logChanged();
            scheduleLogSave();
            return;
        }
        break;
    }
    LogEntry entry;
    entry.time = now;
    entry.client = caller;
    entry.kind = rejectedKind;
    entry.detail = detail;
    entry.status = status;
    entry.duration = 0.0;
    entry.address = caller;
    entry.userAgent = capLogText(withoutKeys(userAgent), LogCaps::userAgent);
    entry.error = errorText;
    appendLogEntry(std::move(entry));
    Q_EMIT logChanged();
    scheduleLogSave();
}

void RequestLog::clearLog()
{
    // The lines in progress stay, with their numbers.
    qsizetype kept = 0;
    // Kept lines move forward in place with their numbers, so m_numbers stays rising and their
    // m_inProgress entries stay valid.
    for (qsizetype i = 0; i < m_log.size(); ++i) {
        if (m_log.at(i).status != 0) {
            closeLine(m_log.at(i));
            continue;
        }
        if (kept != i) {
            m_log[kept] = std::move(m_log[i]);
            m_numbers[kept] = m_numbers[i];
        }
        ++kept;
    }
    m_log.resize(kept);
    m_numbers.resize(kept);
    // Refusal lines are counted again after the compaction.
    countRefusals();
    Q_EMIT logChanged();
    scheduleLogSave();
}

void RequestLog::scheduleLogSave()
{
    if (m_logSaveTask)
        return;  // the pending save carries this change too
    m_logSaveTask = m_clock->after(logSaveDelaySeconds, this, [this] {
        // Cleared before the save, so a change made afterwards schedules a new one.
        m_logSaveTask.reset();
        saveLog(false);
    });
}

// The write works on the list as it is at this call; with sync it runs on the caller's thread
// before returning.
void RequestLog::saveLog(bool sync) { m_logWriter->write(m_log, sync); }

void RequestLog::waitForLogWrites() { m_logWriter->waitForDone(); }

int RequestLog::logWriteCount() const { return m_logWriter->writes(); }

void RequestLog::loadLog()
{
    QFile file(logFilePath());
    // A missing file leaves the log empty; one that exists but cannot be opened is set aside.
    if (!file.open(QIODevice::ReadOnly)) {
        // There but not readable: kept aside, since the next save would replace it.
        if (file.exists())
            UnreadableFile::setAside(logFilePath(), m_clock->now(), unreadableWhy);
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    QList<LogEntry> loaded;
    bool readable = false;
    // One item fromJson rejects makes the whole file unreadable; no partial list is kept.
    if (const auto doc = JsonForms::parse(bytes); doc && doc->is_array()) {
        readable = true;
        for (const json &item : *doc) {
            auto entry = LogEntry::fromJson(item);
            if (!entry) {
                readable = false;
                break;
            }
            loaded.append(*entry);
        }
    }
    if (!readable) {
        // The log starts empty, but the unreadable file is kept aside for the user.
        UnreadableFile::setAside(logFilePath(), m_clock->now(), unreadableWhy);
        return;
    }
    for (LogEntry &entry : loaded) {
        // A line still open in the file belonged to a request of the previous run, so it ends as
        // 499 with a note.
        if (entry.status == 0) {
            entry.status = 499;
            entry.detail += QStringLiteral(" · Tessro neu gestartet");
        }
    }
    // Trimmed before renumbering, so numbers go only to the lines kept.
    trimLines(loaded);
    m_log = loaded;
    renumberLines();
    countRefusals();
    // Each client's last seen time becomes the newest of its lines' times and any time already
    // held.
    for (const LogEntry &entry : std::as_const(m_log)) {
        auto it = m_lastSeen.find(entry.client);
        if (it == m_lastSeen.end())
            m_lastSeen.insert(entry.client, entry.time);
        else if (entry.time > *it)
            *it = entry.time;
    }
    Q_EMIT logChanged();
    Q_EMIT lastSeenChanged();
}
