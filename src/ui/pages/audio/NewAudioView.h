#pragma once

#include "core/config/Occasion.h"
#include "core/config/Role.h"
#include "ui/widgets/Page.h"
#include "ui/widgets/WindowPieces.h"

#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class AudioTextService;

class EmptyStage;
class EngineControl;
class EngineModelChip;
class GeneratorScreen;
class JobActions;
struct ModelChoiceLists;
class ProblemLine;
class RecipeFooter;
class RecipeOptions;
class RecipePanel;
class RecipeRow;
class RecipeSection;
class RoleMenu;
class WindowState;
class Workspace;

// What the new-speech and new-music forms share: the generator screen with
// the page's settings and the empty stage, the recipe "Neuer Auftrag" whose
// options hold "Wer rechnet" (role and chip), the kind's section and
// "Danach" (autoplay), and "Erstellen". The kinds add their text boxes and
// section; their models answer the same questions.
class NewAudioView : public QWidget {
    Q_OBJECT
public:
    GeneratorScreen *screen() const { return m_screen; }
    EmptyStage *stage() const { return m_stage; }
    ProblemLine *problemLabel() const { return m_problem; }
    QPushButton *discardButton() const { return m_discard; }
    RecipeOptions *options() const { return m_options; }
    RoleMenu *roleMenu() const { return m_role; }
    EngineModelChip *chip() const { return m_chip; }
    RecipeFooter *footer() const { return m_footer; }

    virtual void refresh() = 0;

protected:
    // The chip offers the pieces' model lists.
    NewAudioView(const WindowPieces &pieces, Page page, QWidget *settings, const QString &symbol, const QString &idleText,
                 QWidget *parent);

    // The recipe the kind adds its text boxes to, before `finish`.
    RecipePanel *recipe() const { return m_recipe; }
    // A row of the options whose accessible name is its label.
    static RecipeRow *row(const QString &label, QWidget *control);

    // Adds the options (with the kind's section) and the footer, and follows the model.
    template <typename Model>
    void finish(Model *model, Occasion occasion, RecipeSection *kindSection, std::function<void()> submit)
    {
        addOptions(occasion, model->draft().roleName, model->role(), model->optionsSummary(), kindSection,
                   [model](const QString &name) { model->setRoleName(name); },
                   [model](const std::optional<QString> &engine, const std::optional<QString> &chosen) {
                       model->setEngineModel(engine, chosen);
                   },
                   std::move(submit));
        connect(m_discard, &QPushButton::clicked, model, &Model::discard);
        connect(model, &Model::changed, this, &NewAudioView::refresh);
    }
    // The shared marks: stage text, notice, "Verwerfen", summary, role, chip and footer.
    template <typename Model>
    void refreshShared(Model *model, const QString &stageText, const std::optional<QString> &status)
    {
        refreshForm(stageText, model->problem(), model->hasOrders(), model->optionsSummary(), model->draft().roleName,
                    model->role(), model->engineChoice(), model->modelChoice(), status, model->canSubmit());
    }

    QPointer<JobActions> m_store;
    Workspace &m_workspace;
    bool m_refreshing = false;

private:
    using ChipChoice = std::function<void(const std::optional<QString> &, const std::optional<QString> &)>;
    void addOptions(Occasion occasion, const QString &roleName, const Role &role, const QStringList &summary,
                    RecipeSection *kindSection, std::function<void(const QString &)> roleChosen, ChipChoice chipChosen,
                    std::function<void()> submit);
    void refreshForm(const QString &stageText, const std::optional<QString> &problem, bool hasOrders,
                     const QStringList &summary, const QString &roleName, const Role &role,
                     const std::optional<QString> &engine, const std::optional<QString> &model,
                     const std::optional<QString> &status, bool canSubmit);

    EngineControl *m_control;  // handed to the footer
    ModelChoiceLists &m_choices;
    GeneratorScreen *m_screen;
    EmptyStage *m_stage = nullptr;
    ProblemLine *m_problem = nullptr;
    QPushButton *m_discard = nullptr;
    RecipePanel *m_recipe = nullptr;
    RecipeOptions *m_options = nullptr;
    RoleMenu *m_role = nullptr;
    EngineModelChip *m_chip = nullptr;
    RecipeFooter *m_footer = nullptr;
};
