/*
 * Builds the frame that every order view shares. The generator screen holds the page's settings,
 * the centre column and the recipe. The centre column starts with the failure line and the version
 * table. The stage, the stage bar and the request block are later put above them through
 * Layouts::replace. The show* methods compare a text key with the last one and make a section only
 * when it differs. The recipe must be set with setRecipe before refreshFooter has a footer to
 * update.
 */
#include "ui/widgets/OrderFrame.h"

#include "core/service/JobActions.h"
#include "ui/widgets/GeneratorScreen.h"
#include "ui/widgets/InputBlock.h"
#include "ui/widgets/Layouts.h"
#include "ui/widgets/OccasionReady.h"
#include "ui/widgets/ProblemLine.h"
#include "ui/widgets/RecipePanel.h"
#include "ui/widgets/StageBar.h"
#include "ui/widgets/VersionList.h"
#include "ui/widgets/Workspace.h"

#include <QApplication>
#include <QVBoxLayout>

OrderFrame::OrderFrame(Page page, const WindowPieces &pieces, QWidget *settings, QWidget *parent)
    : QWidget(parent), m_store(pieces.store), m_workspace(*pieces.workspace), m_control(pieces.control),
      m_screen(new GeneratorScreen(page, pieces, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_screen);
    m_screen->setSettings(settings);

    m_center = new QWidget;
    m_centerLayout = new QVBoxLayout(m_center);
    m_centerLayout->setContentsMargins(0, 0, 0, 0);
    m_centerLayout->setSpacing(12);
    m_problem = new ProblemLine(m_center);
    m_problem->setProblem(std::nullopt);
    m_centerLayout->addWidget(m_problem);
    m_versions = new VersionList(m_center);
    m_versions->setContentsMargins(0, 6, 0, 0);
    m_centerLayout->addWidget(m_versions);
    m_screen->setCenter(m_center);
}

void OrderFrame::placeStage(QWidget *stage)
{
    // Placing the same stage again moves nothing.
    if (m_stage == stage)
        return;
    // The new stage goes before whatever widget is first in the column, which on a fresh frame is
    // the failure line. With an empty column there is no anchor, and nullptr is passed.
    Layouts::replace(m_centerLayout, m_stage, stage, m_centerLayout->itemAt(0) ? m_centerLayout->itemAt(0)->widget() : nullptr);
}

// Blocks are put before the failure line, so the stage bar and the request block always sit above
// it and the version table.
void OrderFrame::placeBlockWidget(QWidget *&slot, QWidget *fresh) { Layouts::replace(m_centerLayout, slot, fresh, m_problem); }

void OrderFrame::showBar(const QString &key, const std::function<StageBar *()> &make)
{
    // make is not called at all when the key is unchanged and a bar exists, so a repeated call
    // costs one string comparison.
    if (key == m_barKey && m_bar)
        return;
    m_barKey = key;
    placeBlock(m_bar, make());
}

void OrderFrame::showInput(const QString &versionKey, const QString &heading, const QString &request,
                           const std::optional<QString> &details)
{
    // All four texts go into the key, joined by '|'. Version "v2", heading "A", request "B" and no
    // details give "v2|A|B|", and a change in any of them makes a new block.
    const QString key = versionKey + u'|' + heading + u'|' + request + u'|' + details.value_or(QString());
    if (key == m_inputKey && m_input)
        return;
    m_inputKey = key;
    placeBlock(m_input, new InputBlock(heading, request, std::nullopt, QStringLiteral("Einzelheiten"), details, m_center));
}

void OrderFrame::showVersions(const QList<VersionRow> &rows, const QUuid &shown, std::function<void(QUuid)> select,
                              std::function<void(QUuid)> remove)
{
    // The callbacks are replaced on every call, so the table always calls the handlers of the
    // latest call.
    VersionListModel *table = m_versions->model();
    table->onSelect = std::move(select);
    table->onDelete = std::move(remove);
    table->setRows(rows);
    table->setSelection(shown);
}

RecipePanel *OrderFrame::nextVersionPanel(qint64 base)
{
    return new RecipePanel(QStringLiteral("Nächste Version"), QStringLiteral("aus Version ") + QString::number(base));
}

void OrderFrame::setRecipe(RecipePanel *panel, std::function<void()> primary, std::function<void()> regenerate,
                           const QString &regenerateHelp, std::optional<qint64> base)
{
    RecipeFooter::Inputs inputs;
    inputs.base = base;
    inputs.primary = std::move(primary);
    inputs.regenerate = std::move(regenerate);
    inputs.regenerateHelp = regenerateHelp;
    // The keyboard stays in the recipe when a new version's recipe takes the
    // old one's place; it does not wander into another column.
    QWidget *focused = QApplication::focusWidget();
    // Focus is kept only when it lies in the old recipe or in one of its children. A focus
    // elsewhere in the window is left alone.
    const bool keepFocus = m_recipe && focused && (focused == m_recipe || m_recipe->isAncestorOf(focused));
    if (keepFocus)
        focused->clearFocus();
    m_recipe = panel;
    m_footer = new RecipeFooter(inputs, m_control, panel);
    // The footer's fix link asks the workspace for the page that removes the problem.
    connect(m_footer, &RecipeFooter::fixRequested, &m_workspace, &Workspace::requestPage);
    panel->setFooter(m_footer);
    m_screen->setRecipe(panel);
    // The footer gets the readiness of the page widget: the parent when there is one, else this
    // frame. of() gives true where nobody set the property.
    OccasionReady::propagate(this, OccasionReady::of(parentWidget() ? parentWidget() : this));
    // Qt gives focus to a hidden widget only once it is shown, so the panel is shown first and
    // focus is returned only while the frame is visible.
    if (keepFocus && isVisible()) {
        panel->show();
        panel->setFocus(Qt::OtherFocusReason);
    }
}

void OrderFrame::refreshFooter(const FooterState &state)
{
    // Before setRecipe there is no footer, and a refresh does nothing.
    if (!m_footer)
        return;
    // Starting from the footer's current inputs keeps the actions and the help text given to
    // setRecipe; only the changing values are overwritten.
    RecipeFooter::Inputs inputs = m_footer->inputs();
    inputs.changes = state.changes;
    inputs.base = state.base;
    inputs.status = state.status;
    // Any status text marks the footer busy, and its absence clears busy.
    inputs.busy = state.status.has_value();
    inputs.primaryTitle = state.primaryTitle;
    inputs.primaryEnabled = state.primaryEnabled;
    inputs.regenerateEnabled = state.regenerateEnabled;
    m_footer->setInputs(inputs);
}
