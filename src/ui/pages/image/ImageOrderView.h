#pragma once

#include "ui/widgets/MediaOrderView.h"

#include <memory>

class EngineControl;
class ImageFormatMenu;
class ImageOrderModel;
class ImageTextService;
class ModelChoices;
class ImageStyleMenu;
class QCheckBox;
class RecipeDisclosure;
class RecipeOptions;
class RecipeRow;
class RecipeTextBox;
class Stage;
class WindowState;
class Workspace;

// One image order on the Image page, in the order frame: the shown
// version's picture on the stage (a click opens the viewer), the copy and
// save actions of the picture, and the recipe of the next version (wish,
// prompt, engine and model, style, format, steps, start value, reference).
class ImageOrderView : public MediaOrderView {
    Q_OBJECT
public:
    // The recipe offers the pieces' image models; their image text service revises the prompt after a wish.
    ImageOrderView(const WindowPieces &pieces, const Order &order, QWidget *parent = nullptr);

    ImageOrderModel *model() const { return m_model; }
    QUuid orderID() const override;
    void setOrder(const Order &order) override;

    Stage *stage() const { return m_stage; }
    RecipeTextBox *wishBox() const { return m_wish; }
    RecipeTextBox *promptBox() const { return m_prompt; }
    RecipeOptions *options() const { return m_options; }
    ImageStyleMenu *styleMenu() const { return m_style; }
    ImageFormatMenu *formatMenu() const { return m_format; }
    StepsMenu *stepsMenu() const { return steps(); }
    SeedMenu *seedMenu() const { return seed(); }

protected:
    const Order &order() const override;
    Job shownVersion() const override;
    void selectVersion(const QUuid &version) override;
    std::optional<QString> problem() const override;
    void showStage(const Job &shown) override;
    QString metaText(const Job &version, const QDateTime &now) const override;
    QString metaSymbol(const Job &version) const override;
    QWidget *barActions(const Job &shown) override;
    QString defaultHeading() const override { return QStringLiteral("Deine Beschreibung"); }
    QString detailsText(const Job &version) const override;
    VersionRow versionRow(const Job &version, const QDateTime &now) const override;
    void refreshRecipe() override;

private:
    void buildRecipe();
    // "Bild": style, format, steps, start value and the reference.
    RecipeSection *pictureSection(const Job &base);

    ModelChoices &m_choices;
    ImageOrderModel *m_model;
    Stage *m_stage = nullptr;
    QString m_stageKey;

    RecipeTextBox *m_wish = nullptr;
    RecipeDisclosure *m_promptGroup = nullptr;
    RecipeTextBox *m_prompt = nullptr;
    RecipeOptions *m_options = nullptr;
    ImageStyleMenu *m_style = nullptr;
    RecipeRow *m_styleRow = nullptr;
    ImageFormatMenu *m_format = nullptr;
    RecipeRow *m_formatRow = nullptr;
    QCheckBox *m_reference = nullptr;
};
