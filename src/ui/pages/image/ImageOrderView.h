#pragma once

#include "core/service/store/Order.h"

#include <QPointer>
#include <QWidget>

class EngineModelChip;
class GeneratorScreen;
class ImageFormatMenu;
class ImageOrderModel;
class ImageStyleMenu;
class InputBlock;
class JobStore;
class QCheckBox;
class QVBoxLayout;
class RecipeCheck;
class RecipeDisclosure;
class RecipeFooter;
class RecipeOptions;
class RecipePanel;
class RecipeRow;
class RecipeTextBox;
class SeedMenu;
class Stage;
class StageBar;
class StepsMenu;
class ProblemLine;
class VersionList;
class VersionStateView;

// One image order on the Image page: the shown version's picture on the
// stage (a click opens the viewer), the stage bar with the result actions,
// its state, request and details, the version table, and the recipe of the
// next version with its two actions.
class ImageOrderView : public QWidget {
    Q_OBJECT
public:
    ImageOrderView(JobStore *store, const Order &order, QWidget *parent = nullptr);

    ImageOrderModel *model() const { return m_model; }
    QUuid orderID() const;
    void setOrder(const Order &order);

    GeneratorScreen *screen() const { return m_screen; }
    Stage *stage() const { return m_stage; }
    StageBar *stageBar() const { return m_bar; }
    VersionStateView *stateView() const { return m_state; }
    InputBlock *inputBlock() const { return m_input; }
    ProblemLine *problemLabel() const { return m_problem; }
    VersionList *versionList() const { return m_versions; }
    RecipePanel *recipePanel() const { return m_recipe; }
    RecipeTextBox *wishBox() const { return m_wish; }
    RecipeTextBox *promptBox() const { return m_prompt; }
    RecipeOptions *options() const { return m_options; }
    EngineModelChip *chip() const { return m_chip; }
    ImageStyleMenu *styleMenu() const { return m_style; }
    ImageFormatMenu *formatMenu() const { return m_format; }
    StepsMenu *stepsMenu() const { return m_steps; }
    SeedMenu *seedMenu() const { return m_seed; }
    RecipeCheck *replaceCheck() const { return m_replace; }
    RecipeFooter *footer() const { return m_footer; }

    void refresh();

private:
    void refreshCenter();
    void buildRecipe();
    void refreshRecipe();

    QPointer<JobStore> m_store;
    ImageOrderModel *m_model;
    GeneratorScreen *m_screen;
    QWidget *m_center = nullptr;
    QVBoxLayout *m_centerLayout = nullptr;
    Stage *m_stage = nullptr;
    StageBar *m_bar = nullptr;
    VersionStateView *m_state = nullptr;
    InputBlock *m_input = nullptr;
    ProblemLine *m_problem = nullptr;
    VersionList *m_versions = nullptr;
    QString m_stageKey, m_barKey, m_stateKey, m_inputKey;

    RecipePanel *m_recipe = nullptr;
    RecipeTextBox *m_wish = nullptr;
    RecipeDisclosure *m_promptGroup = nullptr;
    RecipeTextBox *m_prompt = nullptr;
    RecipeOptions *m_options = nullptr;
    EngineModelChip *m_chip = nullptr;
    RecipeRow *m_chipRow = nullptr;
    ImageStyleMenu *m_style = nullptr;
    RecipeRow *m_styleRow = nullptr;
    ImageFormatMenu *m_format = nullptr;
    RecipeRow *m_formatRow = nullptr;
    StepsMenu *m_steps = nullptr;
    RecipeRow *m_stepsRow = nullptr;
    SeedMenu *m_seed = nullptr;
    RecipeRow *m_seedRow = nullptr;
    QCheckBox *m_reference = nullptr;
    RecipeCheck *m_replace = nullptr;
    RecipeFooter *m_footer = nullptr;
    bool m_refreshing = false;
};
