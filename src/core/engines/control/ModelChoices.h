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
// kept as long as the lists live: an engine's id is in byEngine once its list
// arrived (an empty one too) and never fetched again. One per kind of work of
// the order pages (ModelChoiceLists); all on the main thread.
class ModelChoices : public QObject {
    Q_OBJECT
public:
    explicit ModelChoices(Occasion occasion, QObject *parent = nullptr);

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
    Occasion m_occasion;
    QHash<QString, QList<ModelChoice>> m_byEngine;
    QSet<QString> m_loading;
    quint64 m_generation = 0;
};

// The model lists of the order pages, one per kind of work: made once by
// whoever shows the pages and handed to them, so pages made again find the
// lists already fetched.
struct ModelChoiceLists {
    ModelChoices image{Occasion::image};
    ModelChoices text{Occasion::text};
    ModelChoices speech{Occasion::speech};
    ModelChoices music{Occasion::music};

    // The list a chip of the occasion reads: image, speech and music their
    // own; text, vision and transcription the text one.
    ModelChoices &forOccasion(Occasion occasion);
};
