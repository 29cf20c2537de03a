/*
 * Declares the new-image form widget, which owns a NewImageModel and a GeneratorScreen and holds
 * every control it fills from the draft.
 */
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "ui/widgets/WindowPieces.h"

class EmptyStage;
class EngineControl;
class EngineModelChip;
class GeneratorScreen;
class ImageFormatMenu;
class ImageStyleMenu;
class ImageTextService;
class JobActions;
class ModelChoices;
struct ModelChoiceLists;
class NewImageModel;
class QPushButton;
class RecipeFooter;
class RecipeMenu;
class RecipeOptions;
class RecipeTextBox;
class ReferencesRow;
class RoleMenu;
class StepsMenu;
class ProblemLine;
class WindowState;
class Workspace;

// The Image page's form for a new order: the stage (a drop target for
// reference images), the description, references and options of the store's
// draft, and "Erstellen".
class NewImageView : public QWidget {
    Q_OBJECT
public:
    // The chip and the references offer the pieces' image models; their image text service writes the prompt.
    NewImageView(const WindowPieces &pieces, QWidget *parent = nullptr);

    // Accessors expose the model, the screen and each control; the widgets are created in the
    // constructor and belong to the form's widget tree.
    NewImageModel *model() const { return m_model; }
    GeneratorScreen *screen() const { return m_screen; }
    EmptyStage *stage() const { return m_stage; }
    ProblemLine *problemLabel() const { return m_problem; }
    QPushButton *discardButton() const { return m_discard; }
    RecipeTextBox *ideaBox() const { return m_idea; }
    ReferencesRow *referencesRow() const { return m_references; }
    RecipeOptions *options() const { return m_options; }
    RoleMenu *roleMenu() const { return m_role; }
    EngineModelChip *chip() const { return m_chip; }
    ImageStyleMenu *styleMenu() const { return m_style; }
    ImageFormatMenu *formatMenu() const { return m_format; }
    RecipeMenu *countMenu() const { return m_count; }
    StepsMenu *stepsMenu() const { return m_steps; }
    RecipeFooter *footer() const { return m_footer; }

    // Public so callers can force the form to show the current draft and model state.
    void refresh();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Applies one change to the workspace's image draft; it does nothing during a refresh or
    // without a store.
    void edit(const std::function<void(struct JobDraft &)> &change);

    // Guarded pointer: a destroyed store reads as null, and every draft access checks it first.
    QPointer<JobActions> m_store;
    // The workspace must outlive the view; it holds the draft this form edits.
    Workspace &m_workspace;
    ModelChoices &m_choices;
    // Child of the view, so it is deleted with the view.
    NewImageModel *m_model;
    GeneratorScreen *m_screen;
    EmptyStage *m_stage = nullptr;
    ProblemLine *m_problem = nullptr;
    QPushButton *m_discard = nullptr;
    RecipeTextBox *m_idea = nullptr;
    ReferencesRow *m_references = nullptr;
    RecipeOptions *m_options = nullptr;
    RoleMenu *m_role = nullptr;
    EngineModelChip *m_chip = nullptr;
    ImageStyleMenu *m_style = nullptr;
    ImageFormatMenu *m_format = nullptr;
    RecipeMenu *m_count = nullptr;
    StepsMenu *m_steps = nullptr;
    RecipeFooter *m_footer = nullptr;
    // Set only while refresh runs; it makes both edit and a nested refresh return at once.
    bool m_refreshing = false;
};
