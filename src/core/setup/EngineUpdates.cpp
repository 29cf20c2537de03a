#include "core/setup/EngineUpdates.h"

#include <QStringList>

EngineUpdates::EngineUpdates(QObject *parent) : QObject(parent) {}

EngineUpdates &EngineUpdates::shared()
{
    static EngineUpdates *updates = new EngineUpdates;
    return *updates;
}

void EngineUpdates::setVersions(const QHash<QString, QString> &installed, const QHash<QString, QString> &latest)
{
    m_installed = installed;
    m_latest = latest;
    emit changed();
}

bool EngineUpdates::isNewer(const QString &latest, const QString &installed)
{
    auto parts = [](const QString &v) {
        QString t = v.trimmed();
        if (t.startsWith(u'v') || t.startsWith(u'V'))
            t.remove(0, 1);
        return t.split(u'.');
    };
    const QStringList a = parts(latest);
    const QStringList b = parts(installed);
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const QString x = i < a.size() ? a[i] : QStringLiteral("0");
        const QString y = i < b.size() ? b[i] : QStringLiteral("0");
        bool okX = false, okY = false;
        const qlonglong nx = x.toLongLong(&okX);
        const qlonglong ny = y.toLongLong(&okY);
        if (okX && okY) {
            if (nx != ny)
                return nx > ny;
        } else if (x != y) {
            return x > y;
        }
    }
    return false;
}

int EngineUpdates::pendingCount() const
{
    int count = 0;
    for (auto it = m_installed.cbegin(); it != m_installed.cend(); ++it) {
        const QString latest = m_latest.value(it.key());
        if (!it.value().isEmpty() && !latest.isEmpty() && isNewer(latest, it.value()))
            ++count;
    }
    return count;
}

QCoro::Task<void> EngineUpdates::checkAll()
{
    if (m_checking)
        co_return;
    m_checking = true;
    m_checking = false;
    emit changed();
}
