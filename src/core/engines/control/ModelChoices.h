#pragma once

#include "core/config/Engine.h"
#include "core/config/Occasion.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

// One model an engine offers for a kind of work.
struct ModelChoice {
    QString id;
    bool acceptsImages = false;       // takes reference images (image kind) or image input
    std::optional<qint64> maxImages;  // the most reference images; none: the service does not say

    bool operator==(const ModelChoice &) const = default;
};

// The models every engine of one kind of work offers, fetched on demand and
// kept for the application's life: an engine's id is in byEngine once its
// list arrived (an empty one too) and never fetched again. Four shared
// instances, one per kind of work of the order pages; all on the main thread.
class ModelChoices : public QObject {
    Q_OBJECT
public:
    static ModelChoices &image();
    static ModelChoices &text();
    static ModelChoices &speech();
    static ModelChoices &music();
    // The instance a chip of the occasion reads: image, speech and music their
    // own; text, vision and transcription the text one.
    static ModelChoices &forOccasion(Occasion occasion);

    Occasion occasion() const { return m_occasion; }
    const QHash<QString, QList<ModelChoice>> &byEngine() const { return m_byEngine; }
    const QSet<QString> &loading() const { return m_loading; }

    // Fetches, one engine after the other, the lists of the engines serving the
    // occasion that are neither fetched nor being fetched. Never fails.
    QCoro::Task<void> load();
    // The entry of that model in the engine's list; none when the list is not
    // there or lacks the model.
    std::optional<ModelChoice> choice(const QString &engine, const QString &model) const;

    // What one engine offers for an occasion: a cloud service's model list
    // filtered by what each model does, a text engine's installed models, or
    // the catalogue models of a local engine whose files are present.
    static QCoro::Task<QList<ModelChoice>> fetch(Engine engine, Occasion occasion);

    // Forgets every list (tests, and a list fetched while an engine was down
    // when the user asks again). Lists arriving from earlier loads are dropped.
    void reset();

signals:
    void changed();

private:
    explicit ModelChoices(Occasion occasion);

    Occasion m_occasion;
    QHash<QString, QList<ModelChoice>> m_byEngine;
    QSet<QString> m_loading;
    quint64 m_generation = 0;
};
