// The parts of the setup manager that follow the setup plan.
#include "core/setup/SetupManager.h"

bool SetupManager::planWants(Item item) const
{
    Q_UNUSED(item);
    return true;
}

QCoro::Task<bool> SetupManager::checkTextModel() { co_return false; }

QCoro::Task<void> SetupManager::installTextModel(Token token)
{
    Q_UNUSED(token);
    throw SetupError(QStringLiteral("Die Empfehlungsliste nennt kein Textmodell für diesen Rechner."));
    co_return;
}
