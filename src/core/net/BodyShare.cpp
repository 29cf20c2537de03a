#include "core/net/BodyShare.h"

#include <QString>
#include <malloc.h>

BodyShare::~BodyShare()
{
    const qint64 bytes = m_bytes.load();
    if (m_passed)
        m_budget->passed = false;
    if (bytes == 0)
        return;
    m_budget->used -= bytes;
    // After a large body the allocator keeps the freed pages (many small
    // strings scatter over the heap); hand them back to the system.
    if (bytes >= largeBytes)
        ::malloc_trim(0);
}

bool BodyShare::take(qint64 bytes, bool mayPass)
{
    qint64 used = m_budget->used.load();
    while (used + bytes <= m_budget->limit) {
        if (m_budget->used.compare_exchange_weak(used, used + bytes)) {
            m_bytes += bytes;
            return true;
        }
    }
    // Past the limit: only as the one share that may be.
    bool none = false;
    if (!mayPass || (!m_passed && !m_budget->passed.compare_exchange_strong(none, true)))
        return false;
    m_passed = true;
    m_budget->used += bytes;
    m_bytes += bytes;
    return true;
}

bool BodyShare::grow(qint64 bytes)
{
    const qint64 more = bytes - m_bytes.load();
    return more <= 0 || take(more, false);
}

bool BodyShare::charge(qint64 bytes)
{
    return bytes <= 0 || take(bytes, true);
}

QString BodyShare::refusalText()
{
    return QStringLiteral("Tessro nimmt gerade zu viele grosse Anfragen an. Bitte gleich noch einmal.");
}
