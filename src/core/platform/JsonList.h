#pragma once

#include "core/platform/JsonForms.h"

#include <QByteArray>
#include <QList>
#include <QString>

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

} // namespace JsonList
