#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>

// One text request of the Text page: a version of a text order. Only what the
// order lists read of it.
struct TextRequest {
    enum class State { running, finished, cancelled, failed };

    QUuid id = QUuid::createUuid();
    QString prompt;
    std::optional<qint64> orderNumber;
    QDateTime receivedAt;
    std::optional<QString> engine;  // an engine id
    std::optional<QString> model;
    std::optional<qint64> version;
    State state = State::running;
};
