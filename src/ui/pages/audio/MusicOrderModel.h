#pragma once

#include "ui/pages/audio/AudioOrderModel.h"

#include <QStringList>
#include <qcoro/qcorotask.h>


// The recipe "Nächste Version" of a music order: a wish the text model
// applies to the caption, lyrics, caption, engine, model, length, steps, a new
// start value and replace, preset from the shown version; the change list;
// the next version and the regeneration.
class MusicOrderModel : public AudioOrderModel {
    Q_OBJECT
public:
    struct Recipe {
        QString caption;
        QString lyrics;
        QString wish;
        double seconds = 60.0;
        qint64 steps = 30;
        bool newSeed = false;
        std::optional<QString> engine;
        std::optional<QString> model;
        bool replace = false;
        bool operator==(const Recipe &) const = default;
    };

    MusicOrderModel(const WindowPieces &pieces, const Order &order, QObject *parent = nullptr);

    const Recipe &recipe() const { return m_recipe; }
    void setRecipe(const Recipe &recipe);
    void presetFromVersion(const Job &version) override;

    // A version without requested length counts as 60 seconds.
    static double versionSeconds(const Job &version) { return version.requestedSeconds.value_or(60.0); }
    static bool captionDiffers(const Recipe &recipe, const Job &version);
    static bool lyricsDiffer(const Recipe &recipe, const Job &version);
    static QStringList changes(const Recipe &recipe, const Job &version);
    static QStringList optionsSummary(const Recipe &recipe, const Job &version);
    static bool optionsChanged(const Recipe &recipe, const Job &version);
    static QString nextModel(const Recipe &recipe, const Job &version);
    bool primaryEnabled(const Job &version) const;

    // The main button: the next version from the version and the recipe as
    // they are at the call (the caption rewritten first when a wish is given).
    QCoro::Task<void> makeNextVersion(Job version);
    // "Neu generieren": the version's caption and lyrics with a new start value.
    void regenerateVersion(const Job &version);

private:
    Job buildJob(const Recipe &recipe, const Job &version, const QString &caption, const QString &lyrics,
                 quint64 seed) const;

    Recipe m_recipe;
};
