/*
 * Builds the occasion editor's widgets in four titled sections and keeps them in step with a
 * RoleEditorModel that it owns. Edits in the fields go straight to the model's setters. The
 * model's changed signal runs refresh, which copies every shown value back from the model. While
 * refresh draws, the m_drawing flag keeps the balance switch's toggled signal from writing back
 * what was just drawn. The presets section is a RoleDefaults built on the same binding and
 * occasion list, and it is redrawn at the end of each refresh.
 */
#include "ui/pages/admin/RoleEditor.h"

#include "core/config/EnginePlatform.h"
#include "ui/pages/admin/AdminStyle.h"
#include "ui/pages/admin/RoleDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Gives each group box an accessible name equal to its title, so assistive tools and lookups by
// name find a section by its heading.
QGroupBox *section(const QString &title, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    box->setAccessibleName(title);
    return box;
}


} // namespace

// The model is parented to the editor and lives as long as it. The binding and the list are also
// passed to RoleDefaults below, so both parts read and write the same occasion.
RoleEditor::RoleEditor(RoleEditorModel::Binding binding, RoleEditorModel::AllRoles all, EngineControl *control,
                       QWidget *parent)
    : QWidget(parent), m_model(new RoleEditorModel(binding, all, control, this))
{
    setObjectName(QStringLiteral("roleEditor"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 20);
    layout->setSpacing(14);

    QGroupBox *first = section(QStringLiteral("Anlass"), this);
    auto *f1 = new QFormLayout(first);
    m_name = new QLineEdit(first);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    m_name->setFont(AdminStyle::mono());
    // textEdited fires only for typing, not for setText, so refresh drawing the name does not feed
    // back into the model. Return commits the current text once more.
    connect(m_name, &QLineEdit::textEdited, m_model, &RoleEditorModel::setNameText);
    connect(m_name, &QLineEdit::returnPressed, m_model, &RoleEditorModel::commitName);
    f1->addRow(QStringLiteral("Name"), m_name);
    // AdminStyle::warning fills m_remark through its first argument and returns the row that holds
    // it; refresh shows or hides the whole row.
    m_remarkRow = AdminStyle::warning(m_remark, first);
    m_remark->setObjectName(QStringLiteral("remark"));
    f1->addRow(QString(), m_remarkRow);
    m_task = new QLabel(first);
    m_task->setObjectName(QStringLiteral("task"));
    f1->addRow(QStringLiteral("Aufgabe"), m_task);
    m_note = new QLineEdit(first);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setAccessibleName(QStringLiteral("Beschreibung"));
    m_note->setPlaceholderText(QStringLiteral("Wofür ist der Anlass gedacht?"));
    connect(m_note, &QLineEdit::textEdited, m_model, &RoleEditorModel::setNoteText);
    f1->addRow(QStringLiteral("Beschreibung"), m_note);
    f1->addRow(AdminStyle::caption(RoleEditorModel::nameFooter(), ViewStyle::Tint::secondary, first));
    layout->addWidget(first);

    QGroupBox *second = section(QStringLiteral("Engine und Modell"), this);
    auto *f2 = new QFormLayout(second);
    m_engine = AdminStyle::picker("engine", QStringLiteral("Engine"), second,
                                  [this](const QString &id) { m_model->chooseEngine(id); });
    // The placeholder shows while the picker has no current entry.
    m_engine->setPlaceholderText(EngineKinds::noEngineWord(true));
    f2->addRow(QStringLiteral("Engine"), m_engine);
    m_modelPicker = AdminStyle::picker("model", QStringLiteral("Modell"), second,
                                       [this](const QString &model) { m_model->chooseModel(model); });
    m_modelPicker->setPlaceholderText(QStringLiteral("–"));
    f2->addRow(QStringLiteral("Modell"), m_modelPicker);
    m_warning = AdminStyle::caption(QString(), ViewStyle::Tint::orange, second);
    m_warning->setObjectName(QStringLiteral("warning"));
    f2->addRow(QString(), m_warning);
    m_fallback = new QComboBox(second);
    m_fallback->setObjectName(QStringLiteral("fallback"));
    m_fallback->setAccessibleName(QStringLiteral("Ausweichen auf"));
    // activated fires only on a user's choice, so refresh calling setCurrentIndex does not write a
    // fallback back.
    connect(m_fallback, &QComboBox::activated, m_model, &RoleEditorModel::chooseFallback);
    f2->addRow(QStringLiteral("Ausweichen auf"), m_fallback);
    m_balance = new QCheckBox(QStringLiteral("Last verteilen"), second);
    m_balance->setObjectName(QStringLiteral("balance"));
    m_balance->setAccessibleName(m_balance->text());
    m_balance->setToolTip(RoleEditorModel::balanceHelp());
    // Unlike activated, toggled also fires when refresh calls setChecked; the m_drawing check
    // stops that from reaching setBalance.
    connect(m_balance, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_drawing)
            m_model->setBalance(on);
    });
    f2->addRow(QString(), m_balance);
    m_footer = AdminStyle::caption(QString(), ViewStyle::Tint::secondary, second);
    m_footer->setObjectName(QStringLiteral("footer"));
    f2->addRow(m_footer);
    layout->addWidget(second);
    // Labels and field widths are adjusted only after both forms hold all their rows.
    AdminStyle::alignFormLabels(f1);
    AdminStyle::alignFormLabels(f2);
    AdminStyle::limitFieldWidths(f1);
    AdminStyle::limitFieldWidths(f2);

    QGroupBox *third = section(QStringLiteral("Voreinstellungen"), this);
    auto *f3 = new QVBoxLayout(third);
    // The presets get the same binding and list as the model, so they edit the same occasion in
    // place.
    m_presets = new RoleDefaults(binding, all, third);
    f3->addWidget(m_presets);
    layout->addWidget(third);

    QGroupBox *fourth = section(QStringLiteral("So benutzt eine Anwendung diesen Anlass"), this);
    auto *f4 = new QVBoxLayout(fourth);
    m_example = new QLabel(fourth);
    m_example->setObjectName(QStringLiteral("example"));
    m_example->setTextFormat(Qt::PlainText);
    m_example->setFont(AdminStyle::mono(11));
    m_example->setWordWrap(true);
    m_example->setTextInteractionFlags(Qt::TextSelectableByMouse);
    f4->addWidget(m_example);
    f4->addWidget(AdminStyle::caption(RoleEditorModel::usageFooter(), ViewStyle::Tint::secondary, fourth));
    layout->addWidget(fourth);
    layout->addStretch(1);

    // The connection is made before show, so the changed signal that show emits already draws the
    // first state.
    connect(m_model, &RoleEditorModel::changed, this, &RoleEditor::refresh);
    m_model->show();
    // Starts asking the current engine for its models.
    m_model->followQuery();
}

// Runs on every changed signal, so it must tolerate being called while the user is typing.
void RoleEditor::refresh()
{
    m_drawing = true;
    const Role role = m_model->role();
    // Compared first so that an unchanged text is not reset, which would move the cursor while
    // typing. The model's name text is the unsaved input and can differ from the stored name.
    if (m_name->text() != m_model->nameText())
        m_name->setText(m_model->nameText());
    const std::optional<QString> remark = m_model->nameMessage();
    m_remark->setText(remark.value_or(QString()));
    // Without a remark, the whole row is hidden rather than left showing an empty label.
    m_remarkRow->setVisible(remark.has_value());
    m_task->setText(m_model->taskText());
    if (m_note->text() != m_model->noteText())
        m_note->setText(m_model->noteText());

    AdminStyle::fillEnginePicker(m_engine, m_model->engineEntries(), m_model->engineSelection());
    AdminStyle::fillModelPicker(m_modelPicker, m_model->modelOptions(),
                                [this](const QString &model) { return m_model->modelLabel(model); }, role.model);

    const std::optional<QString> warning = m_model->warningLine();
    m_warning->setText(warning.value_or(QString()));
    m_warning->setVisible(warning.has_value());

    QStringList fallbackLabels, fallbackNames;
    for (const auto &choice : m_model->fallbackChoices()) {
        fallbackLabels << choice.label;
        fallbackNames << choice.name.value_or(QString());
    }
    AdminStyle::fillPicker(m_fallback, fallbackLabels, fallbackNames);
    // An index of -1 leaves the picker empty when the stored fallback matches none of the choices.
    m_fallback->setCurrentIndex(m_model->fallbackIndex());
    m_balance->setVisible(m_model->balanceShown());
    m_balance->setChecked(m_model->balanceOn());
    m_footer->setText(m_model->footer());
    m_example->setText(m_model->usageExample());
    // The presets read the occasion through their own model, so they are redrawn here with the
    // rest.
    m_presets->refresh();
    m_drawing = false;
    // Another engine asks for its models.
    m_model->followQuery();
}

