#pragma once

#include "ui/pages/admin/RoleDefaultsModel.h"

#include <QHash>
#include <QWidget>

class QFormLayout;

// The presets section ("Voreinstellungen"): the controls of the occasion's
// kind. Its holder calls refresh() whenever the occasion changed; the set of
// controls is rebuilt when the kind changed.
class RoleDefaults : public QWidget {
    Q_OBJECT
public:
    RoleDefaults(RoleDefaultsModel::Binding binding, RoleDefaultsModel::AllRoles all, QWidget *parent = nullptr);

    RoleDefaultsModel *model() const { return m_model; }
    // The control's widget (a combo box, a stepper row, a slider row, a check box or a text field).
    QWidget *control(RoleDefaultsModel::Control control) const { return m_controls.value(int(control)); }

public Q_SLOTS:
    void refresh();

private:
    void rebuild();

    RoleDefaultsModel *m_model;
    QFormLayout *m_form = nullptr;
    std::optional<Occasion> m_builtFor;
    QHash<int, QWidget *> m_controls;
    bool m_drawing = false;
};
