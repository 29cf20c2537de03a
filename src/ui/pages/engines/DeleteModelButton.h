#pragma once

#include "ui/widgets/SymbolButton.h"

#include <QStringList>
#include <functional>

// A trash button that asks before deleting a model, naming the roles that
// would lose it; "Löschen" runs the action.
class DeleteModelButton : public SymbolButton {
    Q_OBJECT
public:
    DeleteModelButton(const QString &title, const QStringList &users, std::function<void()> action, QWidget *parent = nullptr);

private:
    QString m_title;
    QStringList m_users;
    std::function<void()> m_action;
};
