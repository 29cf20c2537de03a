#pragma once

#include "ui/pages/audio/NewAudioView.h"

class LengthMenu;
class NewMusicModel;
class RecipeTextBox;
class StepsMenu;

// The Music page's form for a new order: description and lyrics and the
// options of its draft (role, engine and model, length, steps), "Erstellen".
class NewMusicView : public NewAudioView {
    Q_OBJECT
public:
    NewMusicView(const WindowPieces &pieces, QWidget *parent = nullptr);

    NewMusicModel *model() const { return m_model; }
    RecipeTextBox *captionBox() const { return m_caption; }
    RecipeTextBox *lyricsBox() const { return m_lyrics; }
    LengthMenu *lengthMenu() const { return m_length; }
    StepsMenu *stepsMenu() const { return m_steps; }

    void refresh() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    NewMusicModel *m_model;
    RecipeTextBox *m_caption = nullptr;
    RecipeTextBox *m_lyrics = nullptr;
    LengthMenu *m_length = nullptr;
    StepsMenu *m_steps = nullptr;
};
