#pragma once

#include <QPointer>
#include <QWidget>

class EmptyStage;
class EngineModelChip;
class GeneratorScreen;
class JobStore;
class LanguageMenu;
class NewSpeechModel;
class ProblemLine;
class QPushButton;
class RecipeFooter;
class RecipeOptions;
class RecipeTextBox;
class RoleMenu;
class SpeedMenu;
class VoiceMenu;

// The Speech page's form for a new order: the text to speak and the options
// of its draft (role, engine and model, language, voice, tempo), "Erstellen".
class NewSpeechView : public QWidget {
    Q_OBJECT
public:
    explicit NewSpeechView(JobStore *store, QWidget *parent = nullptr);

    NewSpeechModel *model() const { return m_model; }
    GeneratorScreen *screen() const { return m_screen; }
    EmptyStage *stage() const { return m_stage; }
    ProblemLine *problemLabel() const { return m_problem; }
    QPushButton *discardButton() const { return m_discard; }
    RecipeTextBox *textBox() const { return m_text; }
    RecipeOptions *options() const { return m_options; }
    RoleMenu *roleMenu() const { return m_role; }
    EngineModelChip *chip() const { return m_chip; }
    LanguageMenu *languageMenu() const { return m_language; }
    VoiceMenu *voiceMenu() const { return m_voice; }
    SpeedMenu *speedMenu() const { return m_speed; }
    RecipeFooter *footer() const { return m_footer; }

    void refresh();

private:
    QPointer<JobStore> m_store;
    NewSpeechModel *m_model;
    GeneratorScreen *m_screen;
    EmptyStage *m_stage = nullptr;
    ProblemLine *m_problem = nullptr;
    QPushButton *m_discard = nullptr;
    RecipeTextBox *m_text = nullptr;
    RecipeOptions *m_options = nullptr;
    RoleMenu *m_role = nullptr;
    EngineModelChip *m_chip = nullptr;
    LanguageMenu *m_language = nullptr;
    VoiceMenu *m_voice = nullptr;
    SpeedMenu *m_speed = nullptr;
    RecipeFooter *m_footer = nullptr;
    bool m_refreshing = false;
};
