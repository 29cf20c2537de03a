/*
 * Builds one recipe form line. A label is tinted to 85% of its primary text colour, with the
 * changed dot beside it. A stretch pushes the optional control to the trailing edge, and
 * paintEvent draws a one-pixel rule along the bottom.
 */
#include "ui/widgets/RecipeRow.h"

#include "ui/widgets/ChangedDot.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

RecipeRow::RecipeRow(const QString &label, bool changed, QWidget *control, QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(30);
    setAccessibleName(label);
    auto *row = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the children off the last pixel row, where paintEvent draws the
    // rule.
    row->setContentsMargins(0, 0, 0, 1);
    row->setSpacing(8);
    m_label = ViewStyle::label(label, ViewStyle::system(12), ViewStyle::Tint::primary, this);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, ViewStyle::withAlpha(palette.color(QPalette::WindowText), 0.85));
    m_label->setPalette(palette);
    auto *labelled = new QHBoxLayout;
    labelled->setSpacing(5);
    labelled->addWidget(m_label);
    m_dot = new ChangedDot(this);
    m_dot->setVisible(changed);
    labelled->addWidget(m_dot);
    row->addLayout(labelled);
    row->addSpacing(8);
    row->addStretch(1);
    // A null control leaves only the label and dot; otherwise the row reparents the control and
    // owns it from then on.
    if (control) {
        control->setParent(this);
        row->addWidget(control);
    }
}

QLabel *RecipeRow::valueLabel(const QString &text)
{
    // Created without a parent: the caller must place it in a layout or widget that takes
    // ownership.
    auto *value = new ClampedLabel(text, 1);
    ViewStyle::styleLabel(value, ViewStyle::caption(), ViewStyle::Tint::secondary);
    return value;
}

void RecipeRow::setChanged(bool changed) { m_dot->setVisible(changed); }

void RecipeRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor rule = palette().color(QPalette::Mid);
    // The rule is the palette's Mid colour at 60% opacity, spanning the full width at y = height()
    // - 1.
    rule.setAlphaF(0.6f);
    p.fillRect(QRect(0, height() - 1, width(), 1), rule);
}
