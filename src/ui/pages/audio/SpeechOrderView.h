#pragma once

#include "ui/pages/audio/AudioOrderView.h"
#include "ui/pages/audio/SpeechOrderModel.h"

class LanguageMenu;
class RecipeOptions;
class RecipeRow;
class RecipeTextBox;
class SpeechOrderModel;
class SpeedMenu;
class VoiceMenu;
class VoicePreview;

// One speech order on the Speech page: the shown version on the stage with
// its facts and the version table, and the recipe "Nächste Version" (text,
// wish, language, voice, tempo, engine and model, replace).
class SpeechOrderView : public AudioOrderView {
    Q_OBJECT
public:
    // The pieces' sample player plays the voices' samples in the settings.
    SpeechOrderView(const WindowPieces &pieces, const Order &order, QWidget *parent = nullptr);

    SpeechOrderModel *model() const { return m_model; }
    RecipeTextBox *textBox() const { return m_text; }
    RecipeTextBox *wishBox() const { return m_wish; }
    RecipeOptions *options() const { return m_options; }
    LanguageMenu *languageMenu() const { return m_language; }
    VoiceMenu *voiceMenu() const { return m_voice; }
    SpeedMenu *speedMenu() const { return m_speed; }

protected:
    void buildRecipe() override;
    void refreshRecipe() override;
    QString defaultHeading() const override { return QStringLiteral("Dein Text"); }
    QString detailsText(const Job &version) const override;
    QString noun() const override { return QStringLiteral("Aufnahme"); }
    bool offersLoop() const override { return false; }

private:
    // "Sprache": language, voice (offered by the model) and tempo.
    RecipeSection *speechSection(const Job &base, const SpeechOrderModel::Recipe &recipe);

    SpeechOrderModel *m_model;
    RecipeTextBox *m_text = nullptr;
    RecipeTextBox *m_wish = nullptr;
    RecipeOptions *m_options = nullptr;
    LanguageMenu *m_language = nullptr;
    RecipeRow *m_languageRow = nullptr;
    VoiceMenu *m_voice = nullptr;
    RecipeRow *m_voiceRow = nullptr;
    SpeedMenu *m_speed = nullptr;
    RecipeRow *m_speedRow = nullptr;
    std::optional<QString> m_voiceModel;
};
