#include "core/net/BodyShare.h"

#include <QString>
#include <QThreadPool>
#include <malloc.h>

BodyShare::~BodyShare()
{
    const qint64 bytes = m_bytes.load();
    if (bytes == 0)
        return;
    m_budget->used -= bytes;
    // After a large body the allocator keeps the freed pages (many small
    // strings scatter over the heap); hand them back to the system. On a
    // worker thread: over a heap scattered by a tree of many small values the
    // trim takes milliseconds, which the main thread, where most shares end,
    // would spend.
    if (bytes >= largeBytes)
        QThreadPool::globalInstance()->start([] { ::malloc_trim(0); });
}

BodyShare::Taken BodyShare::take(qint64 bytes)
{
    const qint64 total = m_bytes.load() + bytes;
    if (total > m_budget->limit)
        return Taken::TooLarge;
    // Small shares may use the headroom above the limit, large ones never.
    const qint64 room = m_budget->limit + (total <= m_budget->smallShare() ? m_budget->headroom() : 0);
    qint64 used = m_budget->used.load();
    while (used + bytes <= room) {
        if (m_budget->used.compare_exchange_weak(used, used + bytes)) {
            m_bytes += bytes;
            return Taken::Yes;
        }
    }
    return Taken::Busy;
}

bool BodyShare::grow(qint64 bytes)
{
    const qint64 more = bytes - m_bytes.load();
    return more <= 0 || take(more) == Taken::Yes;
}

BodyShare::Taken BodyShare::charge(qint64 bytes)
{
    return bytes <= 0 ? Taken::Yes : take(bytes);
}

QString BodyShare::refusalText()
{
    return QStringLiteral("Tessro nimmt gerade zu viele grosse Anfragen an. Bitte gleich noch einmal.");
}

QString BodyShare::tooLargeText()
{
    return QStringLiteral("Die Anfrage ist zu gross: verarbeitet braeuchte sie mehr Speicher, als Tessro dafuer "
                          "vorsieht (zu viele einzelne Werte).");
}
