#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QTimer;

// Tells which user-defaults key changed: a write through UserDefaults, and a
// change of the settings file from outside once a later read or the watch's
// once-a-second look at the file notices it. The keys are told from the main
// thread's event loop, each once per pass however often it was written, so
// no reader is ever called back from inside a write or a read. Views bound to
// a setting redraw on it.
class UserDefaultsChanges : public QObject {
    Q_OBJECT
public:
    // The one instance, living on the application's main thread.
    static UserDefaultsChanges &shared();

    // Calls `react` whenever one of `keys` changes, while `context` lives.
    static QMetaObject::Connection watch(QObject *context, const QStringList &keys, std::function<void()> react);

    // Tells the keys on the next pass of this object's event loop.
    void tell(const QStringList &keys);

Q_SIGNALS:
    void changed(const QString &key);

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    explicit UserDefaultsChanges(QObject *parent = nullptr);
    void flush();

    QTimer *m_look = nullptr;
    QMutex m_mutex;
    QStringList m_pending;  // guarded by m_mutex
};
