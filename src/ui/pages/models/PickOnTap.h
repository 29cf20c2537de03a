#pragma once

#include "ui/pages/models/ModelChooserModel.h"

#include <QObject>

class QWidget;

// Makes a whole row tick or untick its model with one click, in the collecting
// mode and only while the pick is open and usable. Over such a row the pointer
// is a pointing hand and the row's background takes the accent colour at 8 %.
// The cursor is restored when the pointer leaves and when the row goes away
// under it. Installed on the row, which owns it.
class PickOnTap : public QObject {
    Q_OBJECT
public:
    PickOnTap(QWidget *row, ModelChooserModel::Pick pick, bool active);
    ~PickOnTap() override;

    const ModelChooserModel::Pick &pick() const { return m_pick; }
    bool active() const { return m_active; }
    bool hovering() const { return m_hovering; }
    // Whether the row reacts at all.
    bool reacts() const { return m_active && m_pick.flips(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setHovering(bool hovering);

    QWidget *m_row;
    ModelChooserModel::Pick m_pick;
    bool m_active;
    bool m_hovering = false;
    bool m_pressed = false;
};
