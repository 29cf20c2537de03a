#pragma once

#include "core/platform/JsonForms.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <atomic>
#include <numeric>
#include <utility>

// Reads a stored file's JSON array of records, each through `fromJson`
// (record, QString *why) -> std::optional<T>. One bad record makes the whole
// list unreadable: the result is empty and `problem` names the first fault
// ("Eintrag 3: …"); a readable list leaves `problem` empty.
namespace JsonList {

template <typename T, typename FromJson>
QList<T> decode(const QByteArray &bytes, FromJson fromJson, QString &problem,
                qint64 maxBytes = JsonForms::maxDocumentBytes)
{
    QList<T> loaded;
    const auto doc = JsonForms::parse(bytes, maxBytes);
    if (!doc) {
        problem = QStringLiteral("Die Datei ist kein gültiges JSON.");
        return {};
    }
    if (!doc->is_array()) {
        problem = QStringLiteral("Die Datei enthält keine Liste.");
        return {};
    }
    int position = 0;
    for (const auto &item : *doc) {
        ++position;
        QString why;
        auto record = fromJson(item, &why);
        if (!record) {
            problem = QStringLiteral("Eintrag %1: %2").arg(position).arg(why);
            return {};
        }
        loaded.append(std::move(*record));
    }
    return loaded;
}


// Cuts a JSON array into about `pieces` runs of whole records: each pair is
// the start and end of a run's text without its brackets, ready to be read
// as "[" + run + "]". Empty when the text is no array that ends where the
// bytes do, so a caller falls back to reading it whole.
QList<std::pair<qsizetype, qsizetype>> cutRecords(const QByteArray &bytes, int pieces);

// decode() for a large file: the records are read on several threads, one
// run of them each. A file that is no clean array, or any fault, goes
// through decode() again, so the result and the problem read the same.
template <typename T, typename FromJson>
QList<T> decodeInParallel(const QByteArray &bytes, FromJson fromJson, QString &problem,
                          qint64 maxBytes = JsonForms::maxDocumentBytes)
{
    const auto runs = bytes.size() <= maxBytes ? cutRecords(bytes, QThread::idealThreadCount())
                                               : QList<std::pair<qsizetype, qsizetype>>();
    if (runs.size() < 2)
        return decode<T>(bytes, fromJson, problem, maxBytes);
    QList<QList<T>> parts(runs.size());
    std::atomic<bool> failed = false;
    QList<int> indices(runs.size());
    std::iota(indices.begin(), indices.end(), 0);
    QtConcurrent::blockingMap(indices, [&](int index) {
        const auto [begin, end] = runs.at(index);
        QByteArray text;
        text.reserve(end - begin + 2);
        text.append('[').append(bytes.constData() + begin, end - begin).append(']');
        QString why;
        parts[index] = decode<T>(text, fromJson, why, maxBytes);
        if (!why.isEmpty())
            failed = true;
    });
    if (failed)
        return decode<T>(bytes, fromJson, problem, maxBytes);
    QList<T> loaded;
    loaded.reserve(std::accumulate(parts.cbegin(), parts.cend(), qsizetype(0),
                                   [](qsizetype sum, const QList<T> &part) { return sum + part.size(); }));
    for (QList<T> &part : parts) {
        for (T &record : part)
            loaded.append(std::move(record));
        part = {};
    }
    return loaded;
}
} // namespace JsonList

