#pragma once

#include <QPointer>
#include <QWidget>

class EmptyStage;
class EngineModelChip;
class GeneratorScreen;
class JobStore;
class LengthMenu;
class NewMusicModel;
class ProblemLine;
class QPushButton;
class RecipeFooter;
class RecipeOptions;
class RecipeTextBox;
class RoleMenu;
class StepsMenu;

// The Music page's form for a new order: description and lyrics and the
// options of its draft (role, engine and model, length, steps), "Erstellen".
class NewMusicView : public QWidget {
    Q_OBJECT
public:
    explicit NewMusicView(JobStore *store, QWidget *parent = nullptr);

    NewMusicModel *model() const { return m_model; }
    GeneratorScreen *screen() const { return m_screen; }
    EmptyStage *stage() const { return m_stage; }
    ProblemLine *problemLabel() const { return m_problem; }
    QPushButton *discardButton() const { return m_discard; }
    RecipeTextBox *captionBox() const { return m_caption; }
    RecipeTextBox *lyricsBox() const { return m_lyrics; }
    RecipeOptions *options() const { return m_options; }
    RoleMenu *roleMenu() const { return m_role; }
    EngineModelChip *chip() const { return m_chip; }
    LengthMenu *lengthMenu() const { return m_length; }
    StepsMenu *stepsMenu() const { return m_steps; }
    RecipeFooter *footer() const { return m_footer; }

    void refresh();

private:
    QPointer<JobStore> m_store;
    NewMusicModel *m_model;
    GeneratorScreen *m_screen;
    EmptyStage *m_stage = nullptr;
    ProblemLine *m_problem = nullptr;
    QPushButton *m_discard = nullptr;
    RecipeTextBox *m_caption = nullptr;
    RecipeTextBox *m_lyrics = nullptr;
    RecipeOptions *m_options = nullptr;
    RoleMenu *m_role = nullptr;
    EngineModelChip *m_chip = nullptr;
    LengthMenu *m_length = nullptr;
    StepsMenu *m_steps = nullptr;
    RecipeFooter *m_footer = nullptr;
    bool m_refreshing = false;
};
