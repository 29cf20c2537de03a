/*
 * A trash symbol button that, when clicked, opens a confirmation dialog over its window. The
 * dialog's title quotes the model name, its message lists the given users, and its "Löschen"
 * button runs the stored action. Title, users and action are fixed at construction; a changed set
 * of users needs a new button.
 */
#include "ui/pages/engines/DeleteModelButton.h"

#include "ui/pages/engines/EngineTexts.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/Quote.h"

DeleteModelButton::DeleteModelButton(const QString &title, const QStringList &users, std::function<void()> action,
                                     QWidget *parent)
    : SymbolButton(QStringLiteral("trash"), QStringLiteral("Modell löschen"), 14, ViewStyle::Tint::secondary, parent),
      m_title(title), m_users(users), m_action(std::move(action))
{
    // The list of users is taken as it was when the button was made, not looked up again when it
    // is clicked.
    connect(this, &QToolButton::clicked, this, [this] {
        ConfirmDialog::open(window(), QStringLiteral("deleteModelDialog"), Quote::inLine(m_title) + QStringLiteral(" löschen?"),
                            EngineTexts::deleteMessage(m_users), QStringLiteral("Löschen"), m_action);
    });
}
