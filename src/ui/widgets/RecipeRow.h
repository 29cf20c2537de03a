#pragma once

#include <QWidget>

#include "ui/widgets/ChangedDot.h"

class QLabel;

// One line of a recipe form: the label (with the changed mark when the value
// differs from the base version), then the control at the trailing edge; at
// least 30 high, over a faint rule.
class RecipeRow : public QWidget {
    Q_OBJECT
public:
    RecipeRow(const QString &label, bool changed, QWidget *control, QWidget *parent = nullptr);
    // A value the row shows as text (an occasion's name): secondary, one line,
    // ending in "…" where the row is narrower than the value (whole as its tooltip).
    static QLabel *valueLabel(const QString &text);
    QLabel *label() const { return m_label; }
    ChangedDot *dot() const { return m_dot; }
    bool changed() const { return m_dot && m_dot->isVisibleTo(this); }
    void setChanged(bool changed);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_label;
    ChangedDot *m_dot = nullptr;
};
