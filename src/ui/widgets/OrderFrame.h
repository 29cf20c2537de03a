#pragma once

#include "ui/widgets/Page.h"
#include "ui/widgets/RecipeFooter.h"
#include "ui/widgets/VersionListModel.h"
#include "ui/widgets/WindowPieces.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class EngineControl;

class GeneratorScreen;
class InputBlock;
class JobActions;
class ProblemLine;
class QVBoxLayout;
class RecipePanel;
class StageBar;
class VersionList;
class WindowState;
class Workspace;

// What every order view of the order pages is made of: the generator screen
// with the page's settings, a centre column (the stage, the stage bar, the
// blocks of the shown version, a failure line and the version table) and the
// recipe "Nächste Version" with its footer. The kinds fill in the sections;
// a section is made afresh only when the text it shows changed.
class OrderFrame : public QWidget {
    Q_OBJECT
public:
    GeneratorScreen *screen() const { return m_screen; }
    StageBar *stageBar() const { return m_bar; }
    InputBlock *inputBlock() const { return m_input; }
    ProblemLine *problemLabel() const { return m_problem; }
    VersionList *versionList() const { return m_versions; }
    RecipePanel *recipePanel() const { return m_recipe; }
    RecipeFooter *footer() const { return m_footer; }

protected:
    OrderFrame(Page page, const WindowPieces &pieces, QWidget *settings, QWidget *parent);

    QWidget *center() const { return m_center; }
    // Puts the stage at the top of the centre column, in place of the last one.
    void placeStage(QWidget *stage);
    // Puts a block below the stage bar (before the failure line), in place of `slot`'s.
    template <typename T>
    void placeBlock(T *&slot, T *fresh)
    {
        QWidget *old = slot;
        placeBlockWidget(old, fresh);
        slot = fresh;
    }
    // The stage bar, made by `make` when `key` differs from the last one's.
    void showBar(const QString &key, const std::function<StageBar *()> &make);
    // The request block ("Einzelheiten" open below it), made afresh when a text changed.
    void showInput(const QString &versionKey, const QString &heading, const QString &request,
                   const std::optional<QString> &details);
    // The version table with the shown version selected.
    void showVersions(const QList<VersionRow> &rows, const QUuid &shown, std::function<void(QUuid)> select,
                      std::function<void(QUuid)> remove);

    // "Nächste Version", "aus Version <n>".
    static RecipePanel *nextVersionPanel(qint64 base);
    // Puts the recipe beside the centre with a footer of its two actions.
    void setRecipe(RecipePanel *panel, std::function<void()> primary, std::function<void()> regenerate,
                   const QString &regenerateHelp, std::optional<qint64> base = std::nullopt);
    // The footer's changing values: the change list, the base version, the
    // status while the text model rewrites ("… wird angepasst …"), the main
    // action's title and whether each action can run.
    struct FooterState {
        QStringList changes;
        std::optional<qint64> base;
        std::optional<QString> status;
        QString primaryTitle;
        bool primaryEnabled = true;
        bool regenerateEnabled = true;
    };
    void refreshFooter(const FooterState &state);

    QPointer<JobActions> m_store;
    // Which version shows, what composes; the footer's fix link asks it for a page.
    Workspace &m_workspace;
    // Set while the view writes its own values into its controls: their
    // signals then change nothing.
    bool m_refreshing = false;

private:
    void placeBlockWidget(QWidget *&slot, QWidget *fresh);

    EngineControl *m_control;  // handed to the recipe's footer
    GeneratorScreen *m_screen;
    QWidget *m_center = nullptr;
    QVBoxLayout *m_centerLayout = nullptr;
    QWidget *m_stage = nullptr;
    StageBar *m_bar = nullptr;
    InputBlock *m_input = nullptr;
    ProblemLine *m_problem = nullptr;
    VersionList *m_versions = nullptr;
    RecipePanel *m_recipe = nullptr;
    RecipeFooter *m_footer = nullptr;
    QString m_barKey, m_inputKey;
};
