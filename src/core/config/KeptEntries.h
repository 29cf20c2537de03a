#pragma once

#include "core/platform/JsonForms.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

// A stored list of records read entry by entry. An entry that does not decode
// (written by a newer version, or broken by a hand edit) is left out of what
// the list reads as, and kept as stored together with the ids of the readable
// entries before it, nearest first, so that a save puts it back in its place:
// one bad entry neither hides the good ones nor gets lost.
namespace KeptEntries {

struct Kept {
    QStringList before;             // ids of the readable entries before it, nearest first
    nlohmann::ordered_json entry;   // as stored
    int position = 0;               // its place in the stored list, from 1
};

template <typename T>
struct Read {
    QList<T> records;
    QList<Kept> unreadable;
};

// The records of a stored JSON array, each through `fromJson` (entry) ->
// std::optional<T>, and `idOf` (record) -> QString. None when the bytes hold
// no JSON array at all.
template <typename T, typename FromJson, typename IdOf>
std::optional<Read<T>> read(const QByteArray &bytes, FromJson fromJson, IdOf idOf)
{
    const auto doc = JsonForms::parse(bytes);
    if (!doc || !doc->is_array())
        return std::nullopt;
    Read<T> read;
    QStringList before;
    int position = 0;
    for (const auto &entry : *doc) {
        ++position;
        if (std::optional<T> record = fromJson(entry)) {
            before.prepend(idOf(*record));
            read.records.append(std::move(*record));
        } else {
            read.unreadable.append({before, entry, position});
        }
    }
    return read;
}

// The array to store: the entries (id and encoded record) in their order, each
// kept entry after the nearest readable entry that preceded it and is still
// there (at the start when none is).
nlohmann::ordered_json merge(const QList<std::pair<QString, nlohmann::ordered_json>> &entries,
                             const QList<Kept> &unreadable);

// merge() for records that encode themselves with toJson().
template <typename T, typename IdOf>
nlohmann::ordered_json merge(const QList<T> &records, const QList<Kept> &unreadable, IdOf idOf)
{
    QList<std::pair<QString, nlohmann::ordered_json>> entries;
    entries.reserve(records.size());
    for (const T &record : records)
        entries.append({idOf(record), record.toJson()});
    return merge(entries, unreadable);
}

} // namespace KeptEntries
