/*
 * Sets `copied` at once on each start and clears it when any of its waits on the shared view clock
 * runs out. Finished waits are pruned on every start, so the list holds only pending ones.
 */
#include "ui/widgets/CopyConfirmation.h"

#include "ui/widgets/ViewClock.h"

#include <algorithm>

CopyConfirmation::CopyConfirmation(QObject *parent) : QObject(parent) {}

CopyConfirmation::~CopyConfirmation()
{
    for (const auto &wait : m_waits)
        wait->cancel();
}

void CopyConfirmation::start()
{
    std::erase_if(m_waits, [](const StoreClock::TimerHandle &wait) { return !wait->isPending(); });
    m_waits.push_back(ViewClock::shared().after(seconds, this, [this] { set(false); }));
    set(true);
}

void CopyConfirmation::set(bool copied)
{
    // Repeated values emit nothing, so `copiedChanged` fires only on a real change.
    if (copied == m_copied)
        return;
    m_copied = copied;
    emit copiedChanged(copied);
}
