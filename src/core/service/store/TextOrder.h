#pragma once

#include "core/service/store/TextRequest.h"

#include <QList>
#include <QString>
#include <QUuid>

// One text order: the requests of one family, ascending by version number.
struct TextOrder {
    QUuid id;
    QList<TextRequest> versions;  // never empty

    // The first line of the first version's prompt, else the whole prompt.
    QString title() const
    {
        const QString &prompt = versions.first().prompt;
        const QStringList lines = prompt.split(u'\n', Qt::SkipEmptyParts);
        return lines.isEmpty() ? prompt : lines.first();
    }
};
