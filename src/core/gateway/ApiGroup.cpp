/*
 * Folds the request log into the traffic panel's lines of one client and one purpose, and regroups
 * them by client. fromLog reads each entry once, keys it by client and purpose, and adds it to a
 * line found through a hash of indices into the result list. byClient then splits the sorted lines
 * by client without changing their order.
 */
#include "core/gateway/ApiGroup.h"

#include "core/gateway/ApiTraffic.h"

#include <QHash>
#include <algorithm>
#include <limits>

namespace {

// Counts that come from the log file may be anything: they add up without overflowing.
qint64 add(qint64 total, qint64 more)
{
    // Clamps at the qint64 limits instead of overflowing: max − 1 plus 5 gives max.
    if (more > 0 && total > std::numeric_limits<qint64>::max() - more)
        return std::numeric_limits<qint64>::max();
    if (more < 0 && total < std::numeric_limits<qint64>::min() - more)
        return std::numeric_limits<qint64>::min();
    return total + more;
}

} // namespace

QList<ApiGroup> ApiGroup::fromLog(const QList<LogEntry> &log, const QDateTime &now)
{
    QList<ApiGroup> lines;
    QHash<QString, qsizetype> index;
    for (const LogEntry &entry : log) {
        const QDateTime last = entry.lastTime.value_or(entry.time);
        // An entry without a valid time counts as infinitely old, so it always falls outside the
        // window.
        const double age = last.isValid() ? double(last.msecsTo(now)) / 1000.0 : std::numeric_limits<double>::infinity();
        const bool recent = age < windowSeconds;
        // Calls in progress (status 0) are kept whatever their age; finished ones only within the
        // window.
        if (entry.status != 0 && !recent)
            continue;
        // A refusal of a key that was sent but is not known stands on a line
        // of its own: its caller did send a key.
        const bool wrongKey = entry.status == 401 && entry.detail.startsWith(wrongKeyReason);
        const std::optional<QString> purpose = wrongKey       ? std::optional<QString>(wrongKeyPurpose)
                                               : entry.purpose ? entry.purpose
                                                               : shortErrorLine(entry.system);
        // The "!" keeps wrong-key lines apart from a line whose purpose text happens to match.
        const QString key = entry.client + u'|' + (wrongKey ? QStringLiteral("!") : QString()) + purpose.value_or(QString());
        auto found = index.constFind(key);
        if (found == index.constEnd()) {
            ApiGroup line;
            line.id = key;
            line.client = entry.client;
            line.purpose = purpose;
            line.wrongKey = wrongKey;
            found = index.insert(key, lines.size());
            lines.append(line);
        }
        ApiGroup &line = lines[*found];
        // A merged entry stands for its count of repetitions; without a count it is one call.
        const qint64 repeats = entry.count.value_or(1);
        if (recent)
            line.count = add(line.count, repeats);
        if (entry.status == 401) {
            line.rejected = add(line.rejected, repeats);
        } else if (entry.status == 0) {
            // Computing once startedAt is set, otherwise waiting; these count entries, not
            // repetitions.
            if (entry.startedAt)
                ++line.running;
            else
                ++line.waiting;
            if (entry.throttled.value_or(false))
                line.throttled = true;
        } else if (entry.status >= 1 && entry.status <= 399) {
            // With a start time the seconds come from workSeconds at now, otherwise from the
            // recorded duration; an entry with neither adds nothing.
            const std::optional<double> seconds = entry.startedAt ? entry.workSeconds(now) : entry.duration;
            if (seconds) {
                line.computeTotal += *seconds;
                ++line.computeCount;
            }
        }
        // The log runs oldest first, so the last entry carrying a priority wins.
        if (entry.priority)
            line.priority = entry.priority;
    }
    // The stable sort keeps first-appearance order among lines that are equal in both busy calls
    // and count.
    std::stable_sort(lines.begin(), lines.end(), [](const ApiGroup &a, const ApiGroup &b) {
        const qint64 busyA = a.running + a.waiting;
        const qint64 busyB = b.running + b.waiting;
        if (busyA != busyB)
            return busyA > busyB;
        return a.count > b.count;
    });
    return lines;
}

QList<QList<ApiGroup>> ApiGroup::byClient(const QList<ApiGroup> &lines)
{
    QList<QList<ApiGroup>> clients;
    QHash<QString, qsizetype> index;
    for (const ApiGroup &line : lines) {
        auto found = index.constFind(line.client);
        if (found == index.constEnd()) {
            found = index.insert(line.client, clients.size());
            clients.append(QList<ApiGroup>());
        }
        clients[*found].append(line);
    }
    return clients;
}
