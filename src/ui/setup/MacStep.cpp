/*
 * Builds the step that shows this computer's hardware rows and the field for its name, leaving
 * every decision to a MacStepModel it owns. Edits in the field go to the model, which stores a new
 * name and calls back to restart the host's server. The model's errorChanged signal drives the red
 * caption under the field and the field's accessible description. The hardware rows are built from
 * the setup manager's figures once here and again on every changed() of the manager, each time
 * replacing the previous rows in the box.
 */
#include "ui/setup/MacStep.h"

#include "ui/setup/MacStepModel.h"
#include "ui/widgets/ViewStyle.h"
#include "ui/widgets/WizardBlocks.h"
#include "core/service/ServiceHost.h"
#include "core/setup/SetupManager.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

MacStep::MacStep(const WindowPieces &pieces, const QString &name, QWidget *parent)
    : QWidget(parent), m_setup(pieces.setup)
{
    setObjectName(QStringLiteral("macStep"));
    // The callback holds a guarded pointer, so storing a name does nothing further if the host was
    // null or has been destroyed by then.
    const QPointer<ServiceHost> held(pieces.host);
    m_model = new MacStepModel(
        [held] {
            if (held)
                held->startServer();
        },
        this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(new Wizard::StepHeader(
        QStringLiteral("Das kann dieser Rechner"),
        QStringLiteral("Tessro hat nachgesehen, was dieser Rechner mitbringt. Danach richtest du Engines und Modelle ein."),
        this));

    auto *box = new Wizard::Box(this);
    box->setObjectName(QStringLiteral("hardware"));
    // Kept as a plain QWidget pointer; refreshRows casts it back to the Box it was created as.
    m_box = box;
    layout->addWidget(box);

    auto *section = new QVBoxLayout;
    section->setSpacing(6);
    QFont semibold = font();
    semibold.setWeight(QFont::DemiBold);
    QLabel *heading = ViewStyle::label(QStringLiteral("Name dieses Rechners"), semibold, ViewStyle::Tint::primary, this);
    section->addWidget(heading);
    m_name = new QLineEdit(name, this);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    m_name->setPlaceholderText(QStringLiteral("etwa Rechner Büro"));
    m_name->setMaximumWidth(360);
    heading->setBuddy(m_name);
    section->addWidget(m_name);
    // Starts empty and hidden; only the errorChanged handler below fills and shows it.
    m_error = ViewStyle::label(QString(), ViewStyle::caption(), ViewStyle::Tint::red, this);
    m_error->setObjectName(QStringLiteral("nameError"));
    m_error->setWordWrap(true);
    m_error->hide();
    section->addWidget(m_error);
    QLabel *hint = ViewStyle::label(QStringLiteral("So sehen andere Rechner mit Tessro diesen hier, wenn sie sich koppeln."),
                                    ViewStyle::caption(), ViewStyle::Tint::secondary, this);
    hint->setWordWrap(true);
    section->addWidget(hint);
    layout->addLayout(section);
    layout->addStretch(1);

    // Every change of the text counts, not the name put in place above.
    connect(m_name, &QLineEdit::textChanged, m_model, [this](const QString &text) { m_model->commitName(text); });
    // After textChanged has already stored the same text, Return finds the name unchanged, so the
    // server is not restarted a second time.
    connect(m_name, &QLineEdit::returnPressed, m_model, [this] { m_model->commitName(m_name->text()); });
    connect(m_model, &MacStepModel::errorChanged, this, [this] {
        m_error->setText(m_model->error());
        // The caption is visible exactly while the model's error is non-empty; clearing the error
        // hides it again.
        m_error->setVisible(!m_model->error().isEmpty());
        m_name->setAccessibleDescription(m_model->error());
    });
    if (SetupManager *setup = pieces.setup)
        connect(setup, &SetupManager::changed, this, &MacStep::refreshRows);
    // Without a setup manager this leaves the box empty, since refreshRows then builds from an
    // empty list.
    refreshRows();
}

void MacStep::refreshRows()
{
    // The old rows are deleted before new ones are added, so a refresh never leaves two sets in
    // the box.
    qDeleteAll(m_rows);
    m_rows.clear();
    auto *box = static_cast<Wizard::Box *>(m_box);
    const QList<MacStepModel::HardwareRow> rows = m_setup ? MacStepModel::rows(*m_setup) : QList<MacStepModel::HardwareRow>();
    for (int i = 0; i < rows.size(); ++i) {
        const MacStepModel::HardwareRow &r = rows.at(i);
        auto *pill = new Wizard::Pill(r.verdict.text, ViewStyle::color(this, r.verdict.tint));
        // The flag is true only for the last row; with the model's three rows that is index 2.
        auto *row = new Wizard::Row(r.symbol, r.title, r.subtitle, pill, i == rows.size() - 1, box);
        row->setAccessibleName(r.title);
        box->add(row);
        m_rows << row;
    }
}
