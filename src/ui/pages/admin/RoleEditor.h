#pragma once

#include "ui/pages/admin/RoleEditorModel.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class RoleDefaults;

// The occasion editor: name, task and description; engine, model, fallback
// and balance; the presets; and the example request. It works in place on
// the occasion its holder binds.
class RoleEditor : public QWidget {
    Q_OBJECT
public:
    RoleEditor(RoleEditorModel::Binding binding, RoleEditorModel::AllRoles all, EngineControl *control,
               QWidget *parent = nullptr);

    RoleEditorModel *model() const { return m_model; }
    QLineEdit *nameField() const { return m_name; }
    QLabel *nameRemark() const { return m_remark; }
    QComboBox *enginePicker() const { return m_engine; }
    QComboBox *modelPicker() const { return m_modelPicker; }
    QLabel *warningLabel() const { return m_warning; }
    QComboBox *fallbackPicker() const { return m_fallback; }
    QCheckBox *balanceSwitch() const { return m_balance; }
    QLabel *exampleLabel() const { return m_example; }
    RoleDefaults *presets() const { return m_presets; }

public Q_SLOTS:
    // Draws the occasion again (after the holder's list changed).
    void refresh();

private:
    RoleEditorModel *m_model;
    QLineEdit *m_name = nullptr;
    QLabel *m_remark = nullptr;
    QWidget *m_remarkRow = nullptr;
    QLabel *m_task = nullptr;
    QLineEdit *m_note = nullptr;
    QComboBox *m_engine = nullptr;
    QComboBox *m_modelPicker = nullptr;
    QLabel *m_warning = nullptr;
    QComboBox *m_fallback = nullptr;
    QCheckBox *m_balance = nullptr;
    QLabel *m_footer = nullptr;
    RoleDefaults *m_presets = nullptr;
    QLabel *m_example = nullptr;
    bool m_drawing = false;
};
