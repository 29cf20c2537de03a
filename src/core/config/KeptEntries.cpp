/*
 * Rebuilds the stored JSON array from the current records and the entries that failed to decode
 * when the list was read. Each kept entry goes after the nearest of its remembered predecessors
 * that is still present, or at the start when none is.
 */
#include "core/config/KeptEntries.h"

#include <QHash>
#include <QSet>
#include <algorithm>

using json = nlohmann::ordered_json;

namespace KeptEntries {

json merge(const QList<std::pair<QString, json>> &entries, const QList<Kept> &unreadable)
{
    QSet<QString> present;
    for (const auto &[id, encoded] : entries)
        present.insert(id);
    QHash<QString, QList<json>> after;
    QList<json> atStart;
    for (const Kept &kept : unreadable) {
        // `before` is nearest first, so the first id still present is the closest surviving
        // predecessor. If before is {"b", "a"} and b was deleted, the entry goes after a.
        const auto anchor = std::find_if(kept.before.begin(), kept.before.end(),
                                         [&](const QString &id) { return present.contains(id); });
        // When no predecessor remains, the entry goes to the start. Several such entries, and
        // several behind one anchor, keep their order from `unreadable`.
        if (anchor == kept.before.end())
            atStart << kept.entry;
        else
            after[*anchor] << kept.entry;
    }
    json array = json::array();
    for (const json &entry : atStart)
        array.push_back(entry);
    for (const auto &[id, encoded] : entries) {
        array.push_back(encoded);
        // Only after the first record of that id, so nothing is written twice.
        for (const json &entry : after.take(id))
            array.push_back(entry);
    }
    return array;
}

} // namespace KeptEntries
