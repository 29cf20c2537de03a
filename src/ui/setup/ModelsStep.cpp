/*
 * A LiveStep that lays out the models step from a ModelsStepModel: a header, a box with one widget
 * per model row, a footer with the selected size and the button to the chooser, then optional
 * notes. It watches the runner, engine control, setup manager and recommendations, so a changed()
 * from any of them schedules a rebuild, and build reads everything fresh from the model each time.
 * The chooser sheet is held by a guarded pointer, so choosing() turns false once the sheet is
 * destroyed and a second click raises the open sheet instead of opening another.
 */
#include "ui/setup/ModelsStep.h"

#include "core/engines/control/EngineControl.h"
#include "core/setup/Recommendations.h"
#include "core/setup/SetupManager.h"
#include "core/setup/SetupRunner.h"
#include "ui/pages/models/ModelChooser.h"
#include "ui/setup/ChoiceRow.h"
#include "ui/widgets/SymbolLabel.h"
#include "ui/widgets/WizardBlocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

// A thin bar: filled to the share when known, moving otherwise.
QProgressBar *progressBar(std::optional<double> share)
{
    auto *bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("progress"));
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    bar->setAccessibleName(QStringLiteral("Fortschritt"));
    // A NaN or infinite share gets the moving bar, just as a missing one does.
    if (share && std::isfinite(*share)) {
        bar->setRange(0, 1000);
        // Per-mille range: 0.4567 becomes 457, and 1.3 is clamped to 1000.
        bar->setValue(int(std::lround(std::clamp(*share, 0.0, 1.0) * 1000)));
    } else {
        // A range of 0 to 0 makes QProgressBar show its busy indicator.
        bar->setRange(0, 0);
    }
    return bar;
}

} // namespace

ModelsStep::ModelsStep(const WindowPieces &pieces, QWidget *parent)
    : LiveStep(parent), m_model(pieces), m_chooserSources{pieces.recommendations, pieces.setup, pieces.runner, pieces.control}
{
    SetupRunner *runner = pieces.runner;
    EngineControl *control = pieces.control;
    SetupManager *manager = pieces.setup;
    Recommendations *recommendations = pieces.recommendations;
    setObjectName(QStringLiteral("modelsStep"));
    // watch skips null objects, so missing pieces simply cause no rebuilds.
    watch(runner);
    watch(control);
    watch(manager);
    watch(recommendations);
    // Builds once right away, so the step has content before the first turn of the event loop.
    refresh();
}

ModelChooser *ModelsStep::chooser() const { return m_chooser.data(); }

bool ModelsStep::choosing() const { return !m_chooser.isNull(); }

void ModelsStep::openChooser()
{
    // The guarded pointer is null again once the sheet is gone, and the next click opens a new
    // sheet.
    if (m_chooser) {
        m_chooser->raise();
        return;
    }
    m_chooser = ModelChooser::open(true, window(), m_chooserSources);
}

void ModelsStep::build(QVBoxLayout *layout)
{
    layout->addWidget(new Wizard::StepHeader(ModelsStepModel::title(), m_model.shownText()));

    auto *box = new Wizard::Box;
    box->setObjectName(QStringLiteral("models"));
    for (const ModelsStepModel::Row &r : m_model.rows())
        box->add(row(r));
    layout->addWidget(box);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    QLabel *selected = ViewStyle::label(m_model.selectedText(), ViewStyle::caption(), ViewStyle::Tint::secondary);
    selected->setObjectName(QStringLiteral("selected"));
    bottom->addWidget(selected);
    bottom->addStretch(1);
    auto *more = new QPushButton(ModelsStepModel::moreModelsLabel());
    more->setObjectName(QStringLiteral("moreModels"));
    connect(more, &QPushButton::clicked, this, &ModelsStep::openChooser);
    bottom->addWidget(more);
    layout->addLayout(bottom);

    const QString note = m_model.missingEngineNote();
    // Each note is added only when the model returns text, so most builds end with the footer.
    if (!note.isEmpty()) {
        QLabel *label = ViewStyle::label(note, ViewStyle::caption(), ViewStyle::Tint::secondary);
        label->setObjectName(QStringLiteral("missingEngines"));
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    const QString nothing = m_model.nothingHereNote();
    if (!nothing.isEmpty()) {
        QLabel *label = ViewStyle::label(nothing, ViewStyle::caption(), ViewStyle::Tint::secondary);
        label->setObjectName(QStringLiteral("nothingHere"));
        label->setWordWrap(true);
        layout->addWidget(label);
    }
}

QWidget *ModelsStep::row(const ModelsStepModel::Row &r)
{
    auto *row = new ChoiceRow(r.key, r.title, r.subtitle);
    // Installed rows show a check mark and no check box, so they cannot be unticked here.
    if (r.installed) {
        row->setCheckMark();
    } else {
        const ModelsStepModel *model = &m_model;
        // The model is a member and lives as long as this step; the row is captured by value, so
        // the callback outlives the rebuild that made it.
        row->setCheckBox(r.checked, r.checkEnabled, [model, r](bool on) { model->toggle(r, on); });
    }

    auto *trailing = new QWidget;
    auto *line = new QHBoxLayout(trailing);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // Status text uses monospaced digits, keeping its width steady as the numbers in it change.
    QFont font = r.trailingIsStatus ? ViewStyle::monospacedDigits(ViewStyle::caption()) : ViewStyle::callout();
    QLabel *text = ViewStyle::label(r.trailing, font, ViewStyle::Tint::secondary, trailing);
    text->setObjectName(QStringLiteral("state"));
    line->addWidget(text);
    if (r.trailingProgress) {
        QProgressBar *bar = progressBar(r.trailingProgress);
        bar->setFixedWidth(90);
        line->addWidget(bar);
    }
    if (r.pill) {
        auto *pill = new Wizard::Pill(r.pill->text, ViewStyle::color(this, r.pill->tint), trailing);
        pill->setObjectName(QStringLiteral("pill"));
        pill->setAccessibleName(r.pill->text);
        pill->setToolTip(r.pill->help);
        pill->setAccessibleDescription(r.pill->help);
        line->addWidget(pill);
    }
    row->setTrailing(trailing);

    // The line under the row shows the download progress; with no known share it moves instead of
    // filling.
    if (r.progressLine)
        row->addLine(progressBar(r.progress), 8);
    // A failure shows as a red line with a warning symbol under the row.
    if (!r.error.isEmpty()) {
        auto *error = new SymbolLabel;
        error->setObjectName(QStringLiteral("error"));
        error->setTextFont(ViewStyle::caption());
        error->setWordWrap(true);
        error->set(QStringLiteral("exclamation-triangle"), r.error, ViewStyle::color(this, ViewStyle::Tint::red));
        error->setAccessibleName(r.error);
        row->addLine(error, 6);
    }
    if (r.divider)
        row->addDivider();
    return row;
}
