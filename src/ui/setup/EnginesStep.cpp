/*
 * Renders the wizard's engines step as a live page. The constructor passes the setup runner,
 * engine control, update table and setup manager to LiveStep's watch, then builds once through
 * refresh. Each rebuild calls build, which asks EnginesStepModel for fresh sections and turns each
 * into a titled box of ChoiceRow rows. A row carries a check mark or a checkbox that writes the
 * choice back through the model, an optional pill, a trailing widget picked by the entry's State,
 * and an activity line. The step keeps only the model and the engine control; every widget is
 * rebuilt from the model.
 */
#include "ui/setup/EnginesStep.h"

#include "core/engines/control/EngineControl.h"
#include "core/setup/EngineUpdates.h"
#include "core/setup/SetupManager.h"
#include "core/setup/SetupRunner.h"
#include "ui/pages/engines/ActivityView.h"
#include "ui/setup/ChoiceRow.h"
#include "ui/widgets/Spinner.h"
#include "ui/widgets/WizardBlocks.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

EnginesStep::EnginesStep(const WindowPieces &pieces, QWidget *parent)
    : LiveStep(parent), m_model(pieces), m_control(pieces.control)
{
    SetupRunner *runner = pieces.runner;
    EngineControl *control = pieces.control;
    EngineUpdates *updates = pieces.updates;
    SetupManager *manager = pieces.setup;
    setObjectName(QStringLiteral("enginesStep"));
    watch(runner);
    watch(control);
    watch(updates);
    watch(manager);
    // refresh runs build at once, so the page has content before any watched object reports a
    // change.
    refresh();
}

void EnginesStep::build(QVBoxLayout *layout)
{
    layout->addWidget(new Wizard::StepHeader(EnginesStepModel::title(), m_model.shownText()));
    // Sections are computed once per build. An empty list drops its whole section, heading
    // included, so with nothing installed only the to-install box appears.
    const EnginesStepModel::Sections sections = m_model.sections();
    if (!sections.toInstall.isEmpty())
        layout->addWidget(section(EnginesStepModel::toInstallTitle(), sections.toInstall));
    if (!sections.present.isEmpty())
        layout->addWidget(section(EnginesStepModel::presentTitle(), sections.present));
    QLabel *note = ViewStyle::label(m_model.shownFootnote(), ViewStyle::caption(), ViewStyle::Tint::secondary);
    note->setObjectName(QStringLiteral("footnote"));
    note->setWordWrap(true);
    layout->addWidget(note);
}

QWidget *EnginesStep::section(const QString &title, const QList<EnginesStepModel::Entry> &entries)
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("section:") + title);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QFont semibold = QApplication::font();
    semibold.setWeight(QFont::DemiBold);
    QLabel *heading = ViewStyle::label(title, semibold, ViewStyle::Tint::primary, section);
    heading->setObjectName(QStringLiteral("sectionTitle"));
    heading->setAccessibleName(title);
    column->addWidget(heading);
    auto *box = new Wizard::Box(section);
    // Only the last entry skips the divider: with three entries, rows 0 and 1 get one and row 2
    // does not.
    for (int i = 0; i < entries.size(); ++i)
        box->add(row(entries[i], i == entries.size() - 1));
    column->addWidget(box);
    return section;
}

QWidget *EnginesStep::row(const EnginesStepModel::Entry &entry, bool last)
{
    auto *row = new ChoiceRow(entry.engine.id, entry.engine.name, entry.taskLine);
    if (entry.checkMark) {
        row->setCheckMark();
    } else {
        const EnginesStepModel *model = &m_model;
        // The id is copied rather than the entry, because the entry belongs to the temporary
        // sections list.
        const QString id = entry.engine.id;
        // The box is ticked only when chosen and runnable here, and enabled only when idle and
        // runnable here. An engine with no program for this system therefore shows off and
        // disabled, even if the runner has it chosen.
        row->setCheckBox(entry.chosen && entry.runsHere, !entry.busy && entry.runsHere, [model, id](bool on) { model->setChosen(id, on); });
    }
    if (entry.pill)
        row->addPill(entry.pill->text, entry.pill->tint);
    // The model has already applied the first-match order to pick the state; this switch only
    // turns it into a widget.
    switch (entry.state) {
    case EnginesStepModel::State::installing: {
        auto *state = new QWidget;
        auto *line = new QHBoxLayout(state);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        QLabel *text = ViewStyle::label(entry.stateText, ViewStyle::callout(), ViewStyle::Tint::secondary, state);
        text->setObjectName(QStringLiteral("state"));
        line->addWidget(text);
        line->addWidget(new Spinner(14, state));
        row->setTrailing(state);
        break;
    }
    case EnginesStepModel::State::update: {
        auto *button = new QPushButton(entry.stateText);
        // The id in the object name lets LiveStep's rebuild find this button again and hand the
        // focus back to it.
        button->setObjectName(QStringLiteral("update:") + entry.engine.id);
        const EnginesStepModel *model = &m_model;
        const Engine engine = entry.engine;
        // The engine is copied into the lambda. runUpdate starts the update and returns without
        // waiting for it.
        connect(button, &QPushButton::clicked, this, [model, engine] { model->runUpdate(engine); });
        row->setTrailing(button);
        break;
    }
    // Both installed states show plain text; they differ only in the stateText the model wrote.
    case EnginesStepModel::State::installedVersion:
    case EnginesStepModel::State::installed: {
        QLabel *text = ViewStyle::label(entry.stateText, ViewStyle::callout(), ViewStyle::Tint::secondary);
        text->setObjectName(QStringLiteral("state"));
        row->setTrailing(text);
        break;
    }
    case EnginesStepModel::State::none: break;
    }
    // Every row, in any state, gets the activity line for its id, built on the shared engine
    // control.
    auto *activity = new ActivityView(entry.engine.id, m_control);
    activity->setObjectName(QStringLiteral("activity"));
    row->addLine(activity, 6);
    if (!last)
        row->addDivider();
    return row;
}
