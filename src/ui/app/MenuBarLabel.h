#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>

class JobStore;
class QTimer;

// The status item's face: the robot face at 18 points, with pupils while the
// store works on a job, in the foreground colour of the tray.
class MenuBarLabel : public QObject {
    Q_OBJECT
public:
    explicit MenuBarLabel(JobStore *store, QObject *parent = nullptr);

    bool busy() const { return m_busy; }
    QIcon icon() const;

public slots:
    // Reads the store's working flag again (also done on every job change).
    void refresh();

public:

signals:
    void changed();

private:
    QPointer<JobStore> m_store;
    QTimer *m_poll = nullptr;
    bool m_busy = false;
};
