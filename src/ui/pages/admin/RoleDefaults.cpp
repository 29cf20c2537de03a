/*
 * Builds a form of editors for one role's presets from a RoleDefaultsModel it owns as a child, and
 * keeps the editors in step with it. rebuild() empties the form and creates one widget for each
 * control that controls() lists for the role's occasion. Each widget is wired to a model setter
 * and recorded in m_controls under the control's integer. refresh() rebuilds only when the
 * occasion differs from m_builtFor. It then writes the model's values into the widgets with
 * m_drawing set, so the change signals those writes fire are not written back to the model.
 */
#include "ui/pages/admin/RoleDefaults.h"

#include "ui/pages/admin/AdminStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>

using Control = RoleDefaultsModel::Control;

namespace {

// A plain text field from 2 to 6 lines high.
class GrowingTextEdit : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    // Height is lines × line spacing + 12, where lines is the paragraph count held to 2..6. One
    // paragraph at a spacing of 16 gives 2 × 16 + 12 = 44, and a wrapped paragraph still counts as
    // one line.
    QSize sizeHint() const override
    {
        const int line = fontMetrics().lineSpacing();
        const int lines = std::clamp(int(document()->blockCount()), 2, 6);
        return {QPlainTextEdit::sizeHint().width(), lines * line + 12};
    }
};

} // namespace

RoleDefaults::RoleDefaults(RoleDefaultsModel::Binding binding, RoleDefaultsModel::AllRoles all, QWidget *parent)
    : QWidget(parent), m_model(new RoleDefaultsModel(std::move(binding), std::move(all), this))
{
    setObjectName(QStringLiteral("roleDefaults"));
    m_form = new QFormLayout(this);
    m_form->setContentsMargins(0, 0, 0, 0);
    // m_builtFor starts empty, so this first refresh always builds the form.
    refresh();
}

void RoleDefaults::rebuild()
{
    // removeRow deletes the row's widgets, which would leave the pointers in m_controls dangling;
    // hence they are cleared right after.
    while (m_form->rowCount() > 0)
        m_form->removeRow(0);
    m_controls.clear();
    const Occasion occasion = m_model->role().occasion;
    m_builtFor = occasion;
    for (const Control control : RoleDefaultsModel::controls(occasion)) {
        const QString label = RoleDefaultsModel::label(control);
        QWidget *widget = nullptr;
        if (RoleDefaultsModel::isPicker(control)) {
            auto *combo = new QComboBox(this);
            combo->setAccessibleName(label);
            // activated reports the user's picks. The index goes straight to choose(), which reads
            // it against choices(), the same list refresh() fills the items from.
            connect(combo, &QComboBox::activated, this, [this, control](int index) {
                if (!m_drawing)
                    m_model->choose(control, index);
            });
            m_form->addRow(label, combo);
            widget = combo;
        } else if (control == Control::steps) {
            auto *row = new QWidget(this);
            auto *rl = new QHBoxLayout(row);
            rl->setContentsMargins(0, 0, 0, 0);
            auto *text = new QLabel(row);
            text->setObjectName(QStringLiteral("stepsText"));
            auto *down = new QToolButton(row);
            down->setObjectName(QStringLiteral("stepDown"));
            down->setText(QStringLiteral("−"));
            down->setAccessibleName(QStringLiteral("Schritte weniger"));
            auto *up = new QToolButton(row);
            up->setObjectName(QStringLiteral("stepUp"));
            up->setText(QStringLiteral("+"));
            up->setAccessibleName(QStringLiteral("Schritte mehr"));
            // Clicks come only from the user, so these go to the model without the m_drawing
            // check; refresh() finds the label and buttons again by their object names.
            connect(down, &QToolButton::clicked, m_model, &RoleDefaultsModel::stepDown);
            connect(up, &QToolButton::clicked, m_model, &RoleDefaultsModel::stepUp);
            // The stepper right beside the number it changes.
            rl->setSpacing(6);
            rl->addWidget(text);
            rl->addWidget(down);
            rl->addWidget(up);
            rl->addStretch(1);
            m_form->addRow(row);
            widget = row;
        } else if (control == Control::speed || control == Control::duration) {
            auto *row = new QWidget(this);
            auto *rl = new QHBoxLayout(row);
            rl->setContentsMargins(0, 0, 0, 0);
            auto *slider = new QSlider(Qt::Horizontal, row);
            slider->setAccessibleName(label);
            // Speed in twentieths (0.5 to 1.5), length in steps of 5 s (10 to 240).
            if (control == Control::speed)
                slider->setRange(10, 30);
            else
                slider->setRange(2, 48);
            auto *value = new QLabel(row);
            value->setObjectName(QStringLiteral("value"));
            value->setFont(AdminStyle::mono());
            value->setFixedWidth(50);
            // Positions map back by the same factors: speed position 23 sets 1.15, and length
            // position 12 sets 60 s.
            connect(slider, &QSlider::valueChanged, this, [this, control](int position) {
                if (m_drawing)
                    return;
                if (control == Control::speed)
                    m_model->setSpeed(position / 20.0);
                else
                    m_model->setDuration(position * 5.0);
            });
            rl->addWidget(slider, 1);
            rl->addWidget(value);
            m_form->addRow(label, row);
            widget = row;
        } else if (control == Control::enhance) {
            auto *box = new QCheckBox(label, this);
            box->setAccessibleName(label);
            box->setToolTip(RoleDefaultsModel::enhanceHelp());
            connect(box, &QCheckBox::toggled, this, [this](bool on) {
                if (!m_drawing)
                    m_model->setEnhance(on);
            });
            m_form->addRow(box);
            widget = box;
        } else if (control == Control::systemPrompt) {
            auto *edit = new GrowingTextEdit(this);
            edit->setAccessibleName(label);
            edit->setPlaceholderText(QStringLiteral("Optional: wird vorangestellt, wenn die Anfrage keine eigene hat"));
            // textChanged also fires on refresh()'s own setPlainText, which m_drawing screens out.
            connect(edit, &QPlainTextEdit::textChanged, this, [this, edit] {
                if (!m_drawing)
                    m_model->setSystemPrompt(edit->toPlainText());
            });
            m_form->addRow(label, edit);
            widget = edit;
        }
        // Widgets without a name of their own, such as the slider and stepper rows, are named
        // after their label.
        widget->setObjectName(widget->objectName().isEmpty() ? label : widget->objectName());
        m_controls.insert(int(control), widget);
    }
    AdminStyle::alignFormLabels(m_form);
    AdminStyle::limitFieldWidths(m_form);
}

void RoleDefaults::refresh()
{
    if (m_builtFor != m_model->role().occasion)
        rebuild();
    m_drawing = true;
    for (auto it = m_controls.begin(); it != m_controls.end(); ++it) {
        const Control control = Control(it.key());
        QWidget *widget = it.value();
        if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            const QList<RoleDefaultsModel::Choice> choices = m_model->choices(control);
            QStringList labels;
            for (const auto &choice : choices)
                labels << choice.label;
            QStringList shown;
            for (int i = 0; i < combo->count(); ++i)
                shown << combo->itemText(i);
            // Items are replaced only when the labels differ, so a refresh with the same choices
            // leaves the list as it is.
            if (shown != labels) {
                combo->clear();
                combo->addItems(labels);
            }
            // chosen() may give -1 for a stored value that is not among the choices, e.g. a
            // temperature of 0.3, which leaves the combo showing no item.
            combo->setCurrentIndex(m_model->chosen(control));
        } else if (control == Control::steps) {
            widget->findChild<QLabel *>(QStringLiteral("stepsText"))->setText(m_model->stepsText());
            widget->findChild<QToolButton *>(QStringLiteral("stepDown"))->setEnabled(m_model->canStepDown());
            widget->findChild<QToolButton *>(QStringLiteral("stepUp"))->setEnabled(m_model->canStepUp());
        } else if (control == Control::speed || control == Control::duration) {
            auto *slider = widget->findChild<QSlider *>();
            auto *value = widget->findChild<QLabel *>(QStringLiteral("value"));
            if (control == Control::speed) {
                // The model's value is clamped to the slider's range and rounded: speed 1.07 gives
                // position 21, a duration of 7 s gives 2, and a non-finite duration gives 12 (60
                // s).
                slider->setValue(int(std::lround(std::clamp(m_model->speed(), 0.5, 1.5) * 20)));
                value->setText(m_model->speedText());
            } else {
                const double seconds = m_model->duration();
                slider->setValue(std::isfinite(seconds) ? int(std::lround(std::clamp(seconds, 10.0, 240.0) / 5)) : 12);
                value->setText(m_model->durationText());
            }
            value->setAccessibleName(value->text());
        } else if (auto *box = qobject_cast<QCheckBox *>(widget)) {
            box->setChecked(m_model->enhance());
        } else if (auto *edit = qobject_cast<QPlainTextEdit *>(widget)) {
            // Compared first, so a refresh while typing does not reset the text and its cursor.
            if (edit->toPlainText() != m_model->systemPrompt())
                edit->setPlainText(m_model->systemPrompt());
        }
    }
    m_drawing = false;
}
