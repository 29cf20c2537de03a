#pragma once

#include "ui/pages/audio/NewAudioView.h"

class LanguageMenu;
class NewSpeechModel;
class RecipeTextBox;
class SpeedMenu;
class VoiceMenu;
class VoicePreview;

// The Speech page's form for a new order: the text to speak and the options
// of its draft (role, engine and model, language, voice, tempo), "Erstellen".
class NewSpeechView : public NewAudioView {
    Q_OBJECT
public:
    // The pieces' sample player plays the voices' samples in the settings.
    NewSpeechView(const WindowPieces &pieces, QWidget *parent = nullptr);

    NewSpeechModel *model() const { return m_model; }
    RecipeTextBox *textBox() const { return m_text; }
    LanguageMenu *languageMenu() const { return m_language; }
    VoiceMenu *voiceMenu() const { return m_voice; }
    SpeedMenu *speedMenu() const { return m_speed; }

    void refresh() override;

private:
    NewSpeechModel *m_model;
    RecipeTextBox *m_text = nullptr;
    LanguageMenu *m_language = nullptr;
    VoiceMenu *m_voice = nullptr;
    SpeedMenu *m_speed = nullptr;
};
