#pragma once

#include "core/config/Engine.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// The store's client of remote services, registered at start-up (the store
// cannot reach the engine clients itself). Failures are thrown; what() is the
// message text (UTF-8).
struct RemoteClient {
    // One picture in the engine's dialect (references only via chat); the bytes as delivered.
    std::function<QCoro::Task<QByteArray>(Engine, QString model, QString prompt, qint64 width, qint64 height,
                                          QList<QUrl> references)>
        generateImage;
    // Decodes the bytes and writes them as PNG (its folder created).
    std::function<void(QByteArray, QUrl)> saveImage;
    // Has the text spoken into the target file; the audio's seconds (0 when unknown).
    std::function<QCoro::Task<double>(Engine, QString model, QString text, std::optional<QString> voice, QUrl target)>
        speak;
};
