/*
 * Shows one built-in catalogue model for a media engine: a top line with its label, a licence
 * badge and a state area, then its note and an ActivityView keyed by the model id. Each controller
 * change calls refresh(), which throws away the state area and builds a new one. The state area
 * shows "geladen" with an optional delete button when the model's files are present, its size with
 * a "Laden" button when it is available, or "nicht verfügbar". The button actions call the
 * controller through a QPointer and a copy of the model.
 */
#include "ui/pages/engines/CatalogRow.h"
#include "ui/widgets/WindowFormat.h"

#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineCheck.h"
#include "core/engines/control/EngineControl.h"
#include "ui/pages/engines/ActivityView.h"
#include "ui/pages/engines/DeleteModelButton.h"
#include "ui/pages/engines/ModelUsers.h"
#include "ui/widgets/SymbolLabel.h"
#include "ui/widgets/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

CatalogRow::CatalogRow(const Engine &engine, const CatalogModel &model, bool allowsDelete, EngineControl *control,
                       QWidget *parent)
    : QWidget(parent), m_engine(engine), m_model(model), m_allowsDelete(allowsDelete), m_control(control)
{
    setObjectName(QStringLiteral("catalogRow:") + model.id);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(4);
    m_top = new QHBoxLayout;
    m_top->setSpacing(8);
    m_top->addWidget(ViewStyle::label(model.label, font()));
    auto *license = ViewStyle::label(model.license, ViewStyle::caption());
    license->setContentsMargins(6, 1, 6, 1);
    // The badge is green for commercially usable models and orange otherwise. It is drawn at an
    // alpha of 46 of 255 as a light tint behind the text.
    const QColor tint = model.commercial ? QColor(52, 199, 89) : QColor(255, 149, 0);
    license->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1,%2,%3,46); border-radius: 7px; }")
                               .arg(tint.red())
                               .arg(tint.green())
                               .arg(tint.blue()));
    license->setToolTip(model.commercial ? QStringLiteral("gewerblich nutzbar") : QStringLiteral("nur nichtgewerblich"));
    m_top->addWidget(license);
    m_top->addStretch(1);
    column->addLayout(m_top);
    column->addWidget(ViewStyle::label(model.note, ViewStyle::caption(), ViewStyle::Tint::secondary));
    column->addWidget(new ActivityView(model.id, control, this));
    connect(m_control, &EngineControl::changed, this, &CatalogRow::refresh);
    refresh();
}

// Formats the size with one decimal place. For example, 2.345 gives "2.3 GB" when
// WindowFormat::decimal rounds half up, with the separator that function chooses.
QString CatalogRow::sizeText(double gigabytes) { return WindowFormat::decimal(gigabytes, 1) + QStringLiteral(" GB"); }

void CatalogRow::refresh()
{
    // The old state widget is removed from the layout at once but deleted later. A click handler
    // still running on one of its buttons therefore does not lose its object mid-call.
    if (m_state) {
        m_top->removeWidget(m_state);
        m_state->deleteLater();
    }
    m_state = new QWidget(this);
    auto *row = new QHBoxLayout(m_state);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // While any operation runs under this model's id, the delete and load buttons are disabled, so
    // a second request cannot start on top of it.
    const bool busy = m_control->activity().contains(m_model.id);
    // The lambdas capture a guarded pointer and a copy of the model rather than this. A button
    // that outlives this row, or a controller that is gone, then does nothing.
    QPointer<EngineControl> control(m_control);
    const CatalogModel model = m_model;
    // File presence takes precedence: a model already loaded shows "geladen" even if the catalogue
    // marks it unavailable.
    if (EngineCheck::filesPresent(m_model)) {
        auto *loaded = new SymbolLabel(m_state);
        loaded->set(QStringLiteral("check-circle-fill"), QStringLiteral("geladen"), QColor(52, 199, 89));
        loaded->setAccessibleName(QStringLiteral("geladen"));
        row->addWidget(loaded);
        // Deletion is offered only when the caller allows it. The dialog then names the roles that
        // use this engine's model id.
        if (m_allowsDelete) {
            auto *remove = new DeleteModelButton(
                m_model.label, ModelUsers::ofCatalogModel(Settings::roles(), m_model.engine, m_model.id),
                [control, model] {
                    if (control)
                        control->deleteCatalogModel(model);
                },
                m_state);
            remove->setEnabled(!busy);
            row->addWidget(remove);
        }
    } else if (m_model.available) {
        row->addWidget(ViewStyle::label(sizeText(m_model.sizeGB), ViewStyle::caption(), ViewStyle::Tint::secondary, m_state));
        auto *load = new QPushButton(QStringLiteral("Laden"), m_state);
        // Only a definite "not installed" counts as missing. An unknown installation state leaves
        // "Laden" enabled.
        const bool missing = EngineControl::isInstalled(m_engine) == false;
        load->setEnabled(!busy && !missing);
        load->setToolTip(missing ? QStringLiteral("Zuerst die Engine ") + m_engine.name + QStringLiteral(" installieren.") : QString());
        connect(load, &QPushButton::clicked, load, [control, model] {
            if (control)
                control->installCatalogModel(model);
        });
        row->addWidget(load);
    } else {
        row->addWidget(ViewStyle::label(QStringLiteral("nicht verfügbar"), ViewStyle::caption(), ViewStyle::Tint::secondary, m_state));
    }
    m_top->addWidget(m_state);
}
