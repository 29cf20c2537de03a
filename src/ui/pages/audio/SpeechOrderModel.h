#pragma once

#include "ui/pages/audio/AudioOrderModel.h"

#include <QStringList>
#include <qcoro/qcorotask.h>


// The recipe "Nächste Version" of a speech order: the text to speak, a wish
// the text model applies to it, language, voice, tempo, engine, model and
// replace, preset from the shown version; the change list that guards the
// main button; the next version and the regeneration.
class SpeechOrderModel : public AudioOrderModel {
    Q_OBJECT
public:
    struct Recipe {
        QString text;
        QString wish;
        QString language = QStringLiteral("auto");
        QString voice = QStringLiteral("anna");
        double speed = 1.0;
        std::optional<QString> engine;
        std::optional<QString> model;
        bool replace = false;
        bool operator==(const Recipe &) const = default;
    };

    SpeechOrderModel(const WindowPieces &pieces, const Order &order, QObject *parent = nullptr);

    const Recipe &recipe() const { return m_recipe; }
    void setRecipe(const Recipe &recipe);
    void presetFromVersion(const Job &version) override;

    // The version's values where it has them: language "auto", voice "anna", tempo 1.0.
    static QString versionLanguage(const Job &version) { return version.language.value_or(QStringLiteral("auto")); }
    static QString versionVoice(const Job &version) { return version.voice.value_or(QStringLiteral("anna")); }
    static double versionSpeed(const Job &version) { return version.speed.value_or(1.0); }

    static bool textDiffers(const Recipe &recipe, const Job &version);
    static QStringList changes(const Recipe &recipe, const Job &version);
    static QStringList optionsSummary(const Recipe &recipe, const Job &version);
    static bool optionsChanged(const Recipe &recipe, const Job &version);
    // The model the next version runs with: the chosen one, else the version's, else its role's.
    static QString nextModel(const Recipe &recipe, const Job &version);
    // The language of a new job speaking `text`: detected for "auto", for a new
    // text in the version's language (`service` tells it); else the chosen language.
    static QString jobLanguage(AudioTextService &service, const Recipe &recipe, const Job &version, const QString &text);
    bool primaryEnabled(const Job &version) const;

    // The main button: the next version from the version and the recipe as
    // they are at the call (a rewrite by the text model first when a wish is
    // given). Finishes even when the view is gone meanwhile.
    QCoro::Task<void> makeNextVersion(Job version);
    // "Neu generieren": the version's text again with the recipe's parameters.
    void regenerateVersion(const Job &version);

private:
    Job buildJob(const Recipe &recipe, const Job &version, const QString &text, const QString &language) const;

    Recipe m_recipe;
};
