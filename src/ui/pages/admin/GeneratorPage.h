#pragma once

#include "ui/pages/admin/GeneratorPageModel.h"

#include <QWidget>

class CopyButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class RoleDefaults;

// The page "Generator": composes the parameter string of an occasion from
// choices, shows it with the server address to copy, and reads an existing
// string back.
class GeneratorPage : public QWidget {
    Q_OBJECT
public:
    // `control` tells the chosen engine's state under the pickers.
    explicit GeneratorPage(EngineControl *control, QWidget *parent = nullptr);

    GeneratorPageModel *model() const { return m_model; }
    QLabel *producedLabel() const { return m_produced; }
    QLabel *serverLabel() const { return m_server; }
    CopyButton *copyString() const { return m_copyString; }
    QLineEdit *pasteField() const { return m_paste; }
    QPushButton *readButton() const { return m_read; }
    QLabel *problemLabel() const { return m_problem; }
    QComboBox *taskPicker() const { return m_task; }
    QComboBox *enginePicker() const { return m_engine; }
    QComboBox *modelPicker() const { return m_modelPicker; }
    QLabel *statusLabel() const { return m_status; }
    RoleDefaults *presets() const { return m_presets; }

private:
    // One builder per section of the page's column.
    void buildResult(QVBoxLayout *layout, QWidget *column);
    void buildChange(QVBoxLayout *layout, QWidget *column);
    void buildWho(QVBoxLayout *layout, QWidget *column);
    void buildPresets(QVBoxLayout *layout, QWidget *column);
    void redraw();

    GeneratorPageModel *m_model;
    QLabel *m_produced = nullptr;
    QLabel *m_server = nullptr;
    CopyButton *m_copyString = nullptr;
    CopyButton *m_copyServer = nullptr;
    QLineEdit *m_paste = nullptr;
    QPushButton *m_read = nullptr;
    QLabel *m_problem = nullptr;
    QWidget *m_problemRow = nullptr;
    QComboBox *m_task = nullptr;
    QComboBox *m_engine = nullptr;
    QComboBox *m_modelPicker = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_who = nullptr;
    RoleDefaults *m_presets = nullptr;
};
