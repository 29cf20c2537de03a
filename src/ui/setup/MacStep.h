#pragma once

#include <QList>
#include <QWidget>

#include "ui/widgets/WindowPieces.h"

class ServiceHost;
class MacStepModel;
class QLabel;
class QLineEdit;
class SetupManager;
namespace Wizard {
class Row;
}

// The wizard's step "Dieser Mac": processor, memory and free disk with a
// verdict each, and the name other computers see this one under.
class MacStep : public QWidget {
    Q_OBJECT
public:
    // `name` fills the field; a new name is stored and the pieces' service
    // host restarts its server; the pieces' setup manager tells the hardware.
    MacStep(const WindowPieces &pieces, const QString &name, QWidget *parent = nullptr);

    MacStepModel *model() const { return m_model; }
    QLineEdit *nameField() const { return m_name; }
    QLabel *errorLabel() const { return m_error; }
    const QList<Wizard::Row *> &rows() const { return m_rows; }

private:
    void refreshRows();

    SetupManager *m_setup;
    MacStepModel *m_model;
    QWidget *m_box;
    QList<Wizard::Row *> m_rows;
    QLineEdit *m_name;
    QLabel *m_error;
};
