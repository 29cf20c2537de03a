#pragma once

#include "core/config/Occasion.h"
#include "core/config/Role.h"
#include "core/service/store/Order.h"
#include "ui/widgets/OrderFrame.h"

#include <QDateTime>
#include <functional>
#include <optional>

class EngineModelChip;
struct ModelChoiceLists;
class QTimer;
class RecipeCheck;
class RecipeRow;
class RecipeSection;
class SeedMenu;
class StepsMenu;
class VersionStateView;

// The frame of an order whose versions are jobs of the store (image, speech,
// music): the order's title with its deletion, the stage of the shown
// version, the stage bar with the result actions (its running time ticking
// while the version runs, as the stage's does), the version's state, request
// and details, the failure line and the version table. The recipe's shared
// sections ("Wer rechnet", steps and start value, "Danach") are built here;
// the kinds add their own.
class MediaOrderView : public OrderFrame {
    Q_OBJECT
public:
    virtual QUuid orderID() const = 0;
    // A new state of the same order.
    virtual void setOrder(const Order &order) = 0;
    VersionStateView *stateView() const { return m_state; }

    // A job's row of the version table: number, request, state ("läuft",
    // "wartet", "gescheitert", the date when finished, "wird neu generiert"),
    // start and running time. The kind adds model, symbol and settings.
    static VersionRow jobRow(const Order &order, const Job &job, bool regenerating, const QDateTime &now);
    EngineModelChip *chip() const { return m_chip; }
    RecipeCheck *replaceCheck() const { return m_replace; }

protected:
    // The pieces' model lists are what the recipe's engine and model chip offers.
    MediaOrderView(Page page, const WindowPieces &pieces, QWidget *settings, QWidget *parent);

    // ---- The kind's sections ----
    virtual const Order &order() const = 0;
    virtual Job shownVersion() const = 0;
    virtual void selectVersion(const QUuid &version) = 0;
    virtual std::optional<QString> problem() const = 0;
    // Shows the version on the stage (the stage keeps its identity where it can).
    virtual void showStage(const Job &shown) = 0;
    // The stage bar's fact chip: model and running time, and its symbol.
    virtual QString metaText(const Job &version, const QDateTime &now) const = 0;
    virtual QString metaSymbol(const Job &version) const = 0;
    // The result actions (and what else the bar holds) of the shown version.
    virtual QWidget *barActions(const Job &shown) = 0;
    virtual QString defaultHeading() const = 0;
    virtual QString detailsText(const Job &version) const = 0;
    virtual VersionRow versionRow(const Job &version, const QDateTime &now) const = 0;

    // Draws the centre and the recipe's marks; nothing while already drawing.
    void refresh();
    virtual void refreshRecipe() = 0;
    // The name the copied or saved file gets.
    QString exportName(const Job &shown) const;

    // Edits the kind's recipe through its model, unless the view is drawing.
    template <typename Model>
    auto recipeEditor(Model *model)
    {
        return [this, model](const std::function<void(typename Model::Recipe &)> &change) {
            if (m_refreshing)
                return;
            typename Model::Recipe next = model->recipe();
            change(next);
            model->setRecipe(next);
        };
    }

    // A text box of the recipe bound to one text of the kind's recipe.
    template <typename Model, typename Box>
    Box *boundText(Model *model, Box *box, QString Model::Recipe::*field)
    {
        box->setText(model->recipe().*field);
        connect(box, &Box::textChanged, this, [edit = recipeEditor(model), field](const QString &text) {
            edit([&](typename Model::Recipe &r) { r.*field = text; });
        });
        return box;
    }
    // Marks the view as drawing for a scope (nested scopes keep the outer mark).
    class Drawing {
    public:
        explicit Drawing(MediaOrderView *view) : m_flag(view->m_refreshing), m_was(m_flag) { m_flag = true; }
        ~Drawing() { m_flag = m_was; }
        Drawing(const Drawing &) = delete;
        Drawing &operator=(const Drawing &) = delete;

    private:
        bool &m_flag;
        bool m_was;
    };

    using ChipChoice = std::function<void(const std::optional<QString> &engine, const std::optional<QString> &model)>;
    // "Wer rechnet": the version's role as text, and the engine and model chip
    // whose fallback ("wie Version <n>") is what the version ran with.
    RecipeSection *whoSection(const Job &base, const Role &role, Occasion occasion, const QString &baseEngine,
                              const std::optional<QString> &engine, const std::optional<QString> &model,
                              ChipChoice chosen);
    // "Schritte" and "Startwert" in `section`.
    void addStepsAndSeed(RecipeSection *section, qint64 steps, const QList<qint64> &stepOptions, bool newSeed,
                         const Job &base, std::function<void(qint64)> stepsChosen, std::function<void(bool)> seedChanged);
    // The marks of the steps and start value rows.
    void refreshStepsAndSeed(qint64 steps, bool changed, bool newSeed);
    StepsMenu *steps() const { return m_steps; }
    SeedMenu *seed() const { return m_seed; }
    // "Danach": "Version <n> ersetzen" (and what the kind adds below it).
    RecipeSection *afterSection(const Job &base, bool replace, std::function<void(bool)> toggled);
    // The marks of the chip row and the replace check box.
    void refreshShared(const Job &base, const std::optional<QString> &engine, const std::optional<QString> &model,
                       bool replace);

private:
    void refreshCenter();
    void tick();

    ModelChoiceLists &m_choices;
    VersionStateView *m_state = nullptr;
    QString m_stateKey;
    QTimer *m_clock = nullptr;
    EngineModelChip *m_chip = nullptr;
    RecipeRow *m_chipRow = nullptr;
    StepsMenu *m_steps = nullptr;
    RecipeRow *m_stepsRow = nullptr;
    SeedMenu *m_seed = nullptr;
    RecipeRow *m_seedRow = nullptr;
    RecipeCheck *m_replace = nullptr;
};
