#include "core/platform/UserDefaultsChanges.h"

#include "core/platform/UserDefaults.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QThread>
#include <QTimer>

UserDefaultsChanges::UserDefaultsChanges(QObject *parent) : QObject(parent)
{
    m_look = new QTimer(this);
    m_look->setInterval(1000);
    // A read lets the store notice an outside change of the file; the keys it
    // finds come back through tell().
    connect(m_look, &QTimer::timeout, this, [] { UserDefaults::contains(QString()); });
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

UserDefaultsChanges &UserDefaultsChanges::shared()
{
    static UserDefaultsChanges *changes = new UserDefaultsChanges;
    return *changes;
}

void UserDefaultsChanges::connectNotify(const QMetaMethod &signal)
{
    // Someone listens: look at the file now and then, so outside changes
    // reach a view that reads nothing by itself.
    if (signal == QMetaMethod::fromSignal(&UserDefaultsChanges::changed) && !m_look->isActive()) {
        if (QThread::currentThread() == thread())
            m_look->start();
        else
            QMetaObject::invokeMethod(m_look, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    }
}

QMetaObject::Connection UserDefaultsChanges::watch(QObject *context, const QStringList &keys, std::function<void()> react)
{
    return connect(&shared(), &UserDefaultsChanges::changed, context, [keys, react = std::move(react)](const QString &key) {
        if (keys.contains(key))
            react();
    });
}

void UserDefaultsChanges::tell(const QStringList &keys)
{
    if (keys.isEmpty())
        return;
    bool schedule = false;
    {
        QMutexLocker lock(&m_mutex);
        schedule = m_pending.isEmpty();
        for (const QString &key : keys)
            if (!m_pending.contains(key))
                m_pending.append(key);
    }
    if (schedule)
        QMetaObject::invokeMethod(this, &UserDefaultsChanges::flush, Qt::QueuedConnection);
}

void UserDefaultsChanges::flush()
{
    QStringList keys;
    {
        QMutexLocker lock(&m_mutex);
        keys.swap(m_pending);
    }
    for (const QString &key : keys)
        Q_EMIT changed(key);
}
