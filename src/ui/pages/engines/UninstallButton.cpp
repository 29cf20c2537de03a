/*
 * Push button that uninstalls one engine after a confirmation. It is enabled only while the
 * controller reports no activity for the engine's id, and it checks this again on each change the
 * controller signals. ask builds a warning box whose message names the roles that resolve to this
 * engine. The box offers two destructive buttons and a cancel button, and uninstall is called with
 * its deep flag set according to which destructive button was clicked.
 */
#include "ui/pages/engines/UninstallButton.h"

#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "ui/pages/engines/EngineTexts.h"
#include "ui/pages/engines/ModelUsers.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/Quote.h"

#include <QMessageBox>
#include <QPointer>

UninstallButton::UninstallButton(const Engine &engine, EngineControl *control, QWidget *parent)
    : QPushButton(QStringLiteral("Deinstallieren …"), parent), m_engine(engine), m_control(control)
{
    connect(this, &QPushButton::clicked, this, &UninstallButton::ask);
    connect(m_control, &EngineControl::changed, this, &UninstallButton::refresh);
    refresh();
}

// activity() is looked up by engine id, so any running work on this engine blocks the uninstall.
void UninstallButton::refresh() { setEnabled(!m_control->activity().contains(m_engine.id)); }

void UninstallButton::ask()
{
    const QString question = Quote::inLine(m_engine.name) + QStringLiteral(" deinstallieren?");
    QMessageBox *box = ConfirmDialog::warningBox(
        window(), QStringLiteral("uninstallDialog"), question,
        EngineTexts::uninstallMessage(m_engine.kind, ModelUsers::ofEngine(Settings::roles(), m_engine.id)));
    box->setWindowTitle(question);
    QPushButton *engineOnly = box->addButton(QStringLiteral("Nur die Engine"), QMessageBox::DestructiveRole);
    QPushButton *withModels = box->addButton(EngineTexts::uninstallDeepAction(m_engine.kind), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    // The engine is copied and the controller held through a QPointer because the lambda lives as
    // long as the box does; if the controller is deleted while the box is open, a click does
    // nothing.
    const Engine engine = m_engine;
    QPointer<EngineControl> control(m_control);
    connect(box, &QMessageBox::buttonClicked, box, [=](QAbstractButton *button) {
        // "Abbrechen" and any other button fall through here without uninstalling.
        if (!control || (button != engineOnly && button != withModels))
            return;
        control->uninstall(engine, button == withModels);
    });
    // open() shows the box window-modal and returns at once; the work happens in the buttonClicked
    // handler.
    box->open();
}
