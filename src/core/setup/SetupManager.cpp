#include "core/setup/SetupManager.h"

#include "core/platform/UserDefaults.h"
#include "core/setup/Recommendations.h"

SetupManager::SetupManager(QObject *parent) : QObject(parent) {}

SetupManager &SetupManager::shared()
{
    static SetupManager *manager = new SetupManager;
    return *manager;
}

QCoro::Task<void> SetupManager::refresh()
{
    if (m_refreshWork) {
        auto work = m_refreshWork;
        co_await work();
    }
    emit changed();
}

bool SetupManager::needsSetup() const { return m_needsSetup ? m_needsSetup() : false; }

bool SetupManager::hasSavedRoles()
{
    const QVariant stored = UserDefaults::object(QStringLiteral("roles"));
    if (!stored.isValid())
        return false;
    if (stored.metaType().id() == QMetaType::QByteArray)
        return !stored.toByteArray().isEmpty();
    return true;
}

void SetupManager::setNeedsSetupCheck(std::function<bool()> check)
{
    m_needsSetup = std::move(check);
    emit changed();
}

void SetupManager::setRefreshWork(std::function<QCoro::Task<void>()> work) { m_refreshWork = std::move(work); }

const Hardware &SetupManager::hardware() const
{
    if (!m_hardware)
        m_hardware = Hardware::detect();
    return *m_hardware;
}

void SetupManager::setHardware(const Hardware &hardware)
{
    m_hardware = hardware;
    emit changed();
}

SetupPlan SetupManager::plan() const { return plan(Recommendations::shared()); }

SetupPlan SetupManager::plan(const Recommendations &from) const
{
    return SetupPlan::derive(hardware(), from.list(), from.chosenText(), from.sizes());
}

QCoro::Task<void> SetupManager::install(Item item)
{
    if (m_status.value(item).kind == Status::Case::working)
        co_return;
    m_status.insert(item, Status::working(std::nullopt, QStringLiteral("startet …")));
    emit changed();
    // Seam: the installs of the items come with setup and maintenance.
    m_status.insert(item, Status::failed(item == Item::python
                                             ? QStringLiteral("Die Python-Umgebung lässt sich noch nicht einrichten.")
                                             : QStringLiteral("Dieser Teil lässt sich noch nicht einrichten.")));
    emit changed();
}
