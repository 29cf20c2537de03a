#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

// The content of the window's new-image form. Never stored on disk; the one
// live draft is the window's (Workspace::imageDraft). A fresh draft has the
// values below.
struct JobDraft {
    QUuid id = QUuid::createUuid();
    QString idea;
    QString style = QStringLiteral("Frei");
    QString prompt;
    qint64 width = 1024;
    qint64 height = 1024;
    qint64 steps = 4;
    float guidance = 1.0f;
    qint64 count = 1;
    std::optional<quint64> seed;
    // The image route "/image/generate" without its leading slash, slashes as hyphens.
    QString role = QStringLiteral("image-generate");
    std::optional<QString> engine;
    std::optional<QString> model;
    QList<QUrl> references;

    bool operator==(const JobDraft &) const = default;
};
