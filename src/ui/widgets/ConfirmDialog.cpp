#include "ui/widgets/ConfirmDialog.h"

#include <QMessageBox>
#include <QPushButton>

namespace ConfirmDialog {

QMessageBox *open(QWidget *parent, const QString &title, const QString &message, const QString &action,
                  std::function<void(bool confirmed)> answer)
{
    auto *dialog = new QMessageBox(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setIcon(QMessageBox::Warning);
    dialog->setText(title);
    dialog->setInformativeText(message);
    QPushButton *confirm = dialog->addButton(action, QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirm"));
    confirm->setAccessibleName(action);
    QPushButton *cancel = dialog->addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAccessibleName(QStringLiteral("Abbrechen"));
    dialog->setDefaultButton(cancel);
    QObject::connect(dialog, &QMessageBox::finished, dialog, [dialog, confirm, answer = std::move(answer)] {
        answer(dialog->clickedButton() == confirm);
    });
    dialog->open();
    return dialog;
}

} // namespace ConfirmDialog
