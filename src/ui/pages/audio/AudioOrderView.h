#pragma once

#include "core/service/store/Order.h"
#include "core/config/Occasion.h"
#include "ui/widgets/Page.h"

#include <QPointer>
#include <functional>
#include <optional>
#include <QWidget>

class AudioOrderModel;
class AudioStage;
class GeneratorScreen;
class InputBlock;
class JobStore;
class ProblemLine;
class QVBoxLayout;
class RecipeFooter;
class RecipePanel;
class StageBar;
class VersionList;
class VersionStateView;
class LoopToggle;
class EngineModelChip;
class RecipeCheck;
class RecipeRow;
class RecipeSection;

// What the speech and music order views share: the generator screen with
// the settings, the stage of the shown version, the stage bar with the
// result actions, state, request and details, the failure notice and the
// version table. The recipe is the subclass's.
class AudioOrderView : public QWidget {
    Q_OBJECT
public:
    ~AudioOrderView() override;

    AudioOrderModel *orderModel() const { return m_model; }
    QUuid orderID() const;
    void setOrder(const Order &order);

    GeneratorScreen *screen() const { return m_screen; }
    AudioStage *stage() const { return m_stage; }
    StageBar *stageBar() const { return m_bar; }
    LoopToggle *loopToggle() const { return m_loop; }
    VersionStateView *stateView() const { return m_state; }
    InputBlock *inputBlock() const { return m_input; }
    ProblemLine *problemLabel() const { return m_problem; }
    VersionList *versionList() const { return m_versions; }
    RecipePanel *recipePanel() const { return m_recipe; }
    RecipeFooter *footer() const { return m_footer; }
    EngineModelChip *chip() const { return m_chip; }
    RecipeCheck *replaceCheck() const { return m_replace; }

protected:
    AudioOrderView(JobStore *store, AudioOrderModel *model, Page page, QWidget *settings, QWidget *parent);
    // Builds the recipe for the shown version (again after every preset).
    virtual void buildRecipe() = 0;
    // Brings the recipe's marks and footer up to date.
    virtual void refreshRecipe() = 0;
    virtual QString defaultHeading() const = 0;
    virtual QString detailsText(const Job &version) const = 0;
    virtual QString noun() const = 0;
    virtual bool offersLoop() const = 0;
    void setRecipe(RecipePanel *panel, RecipeFooter *footer);
    using ChipChoice = std::function<void(const std::optional<QString> &engine, const std::optional<QString> &model)>;
    // "Wer rechnet": the version's role as text, and the engine and model chip
    // whose fallback is what the version ran with.
    RecipeSection *whoSection(const Job &base, Occasion occasion, const std::optional<QString> &engine,
                              const std::optional<QString> &model, ChipChoice chosen);
    // "Danach": "Version <n> ersetzen" and "Danach abspielen".
    RecipeSection *afterSection(const Job &base, bool replace, std::function<void(bool)> toggled);
    // The marks of the chip row and the replace check box.
    void refreshShared(const Job &base, const std::optional<QString> &engine, const std::optional<QString> &model,
                       bool replace);
    void start();

    QPointer<JobStore> m_store;
    bool m_refreshing = false;

private:
    void refresh();
    void refreshCenter();

    AudioOrderModel *m_model;
    GeneratorScreen *m_screen;
    QWidget *m_center = nullptr;
    QVBoxLayout *m_centerLayout = nullptr;
    AudioStage *m_stage = nullptr;
    StageBar *m_bar = nullptr;
    LoopToggle *m_loop = nullptr;
    VersionStateView *m_state = nullptr;
    InputBlock *m_input = nullptr;
    ProblemLine *m_problem = nullptr;
    VersionList *m_versions = nullptr;
    RecipePanel *m_recipe = nullptr;
    RecipeFooter *m_footer = nullptr;
    EngineModelChip *m_chip = nullptr;
    RecipeRow *m_chipRow = nullptr;
    RecipeCheck *m_replace = nullptr;
    QString m_barKey, m_stateKey, m_inputKey;
};
