#include "ui/widgets/ConfirmDialog.h"

#include "ui/widgets/DialogFit.h"
#include "ui/widgets/Quote.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace ConfirmDialog {

QMessageBox *warningBox(QWidget *parent, const QString &objectName, const QString &question, const QString &message)
{
    // The question stands in the box; the title bar, which a window manager
    // cuts to the box's width, carries the application's short name.
    // A name or title quoted in the question is cut where it is made; a
    // question of megabytes would still be laid out whole by the box.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tessro"), Quote::block(question), QMessageBox::NoButton,
                                parent);
    box->setObjectName(objectName);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(message);
    plainLabels(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    DialogFit::keep(box);
    return box;
}

void plainLabels(QMessageBox *box)
{
    for (QLabel *label : box->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
}

QMessageBox *open(QWidget *parent, const QString &objectName, const QString &title, const QString &message,
                  const QString &action, std::function<void()> onConfirm, std::function<void()> onDismiss)
{
    QMessageBox *box = warningBox(parent, objectName, title, message);
    QPushButton *confirm = box->addButton(action, QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirm"));
    confirm->setAccessibleName(action);
    QPushButton *cancel = box->addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAccessibleName(cancel->text());
    box->setDefaultButton(cancel);
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, confirm, onConfirm = std::move(onConfirm), onDismiss = std::move(onDismiss)] {
                         if (box->clickedButton() == confirm) {
                             if (onConfirm)
                                 onConfirm();
                         } else if (onDismiss) {
                             onDismiss();
                         }
                     });
    box->open();
    return box;
}

} // namespace ConfirmDialog
