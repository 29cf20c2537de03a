#pragma once

#include "ui/pages/audio/AudioOrderView.h"

class LengthMenu;
class MusicOrderModel;
class RecipeDisclosure;
class RecipeOptions;
class RecipeRow;
class RecipeTextBox;
class SeedMenu;
class StepsMenu;

// One music order on the Music page: the shown version on the stage (with
// loop) with its facts and the version table, and the recipe "Nächste
// Version" (wish, lyrics, caption, engine and model, length, steps, start
// value, replace).
class MusicOrderView : public AudioOrderView {
    Q_OBJECT
public:
    MusicOrderView(const WindowPieces &pieces, const Order &order, QWidget *parent = nullptr);

    MusicOrderModel *model() const { return m_model; }
    RecipeTextBox *wishBox() const { return m_wish; }
    RecipeTextBox *lyricsBox() const { return m_lyrics; }
    RecipeTextBox *captionBox() const { return m_caption; }
    RecipeOptions *options() const { return m_options; }
    LengthMenu *lengthMenu() const { return m_length; }
    StepsMenu *stepsMenu() const { return steps(); }
    SeedMenu *seedMenu() const { return seed(); }

protected:
    void buildRecipe() override;
    void refreshRecipe() override;
    QString defaultHeading() const override { return QStringLiteral("Deine Beschreibung"); }
    QString detailsText(const Job &version) const override;
    QString noun() const override { return QStringLiteral("Musik"); }
    bool offersLoop() const override { return true; }

private:
    MusicOrderModel *m_model;
    RecipeTextBox *m_wish = nullptr;
    RecipeTextBox *m_lyrics = nullptr;
    RecipeTextBox *m_caption = nullptr;
    RecipeDisclosure *m_captionGroup = nullptr;
    RecipeOptions *m_options = nullptr;
    LengthMenu *m_length = nullptr;
    RecipeRow *m_lengthRow = nullptr;
};
